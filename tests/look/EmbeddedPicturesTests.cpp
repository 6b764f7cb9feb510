/*
 * Checks that the picture loaders answer unusable input, be it other markup, a null pointer or an
 * unknown number, with an empty result instead of failing.
 */
#include "look/EmbeddedPictures.h"

#include <gtest/gtest.h>

TEST (EmbeddedPictures, SvgTextBecomesADrawableAndOtherTextDoesNot)
{
    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                            "<rect width=\"10\" height=\"10\" fill=\"#000000\"/></svg>");
    const juce::String other ("<html><body/></html>");

    EXPECT_NE (cmn::loadSvgDrawable (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), nullptr);
    EXPECT_EQ (cmn::loadSvgDrawable (other.toRawUTF8(), other.getNumBytesAsUTF8()), nullptr);
    // The length is not believed when the pointer is null.
    EXPECT_EQ (cmn::loadSvgDrawable (nullptr, 10), nullptr);
    EXPECT_FALSE (cmn::loadEmbeddedImage (-1).isValid());
    EXPECT_TRUE (cmn::loadEmbeddedImage (12).isValid());

    // An embedded icon tints every state; a missing one gives a button without images.
    const auto red = juce::Colours::red;
    auto icon = cmn::createIconButton (64008, red, red, red, red, red);
    ASSERT_NE (icon->getNormalImage(), nullptr);
    EXPECT_NE (icon->getDownImage(), nullptr);
    // The button itself is still created, since the result is dereferenced unchecked; only its
    // images are null.
    EXPECT_EQ (cmn::createIconButton (63000, red, red, red, red, red)->getNormalImage(), nullptr);
}
