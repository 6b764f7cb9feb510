// The caret follows the real input focus: this runs with the tests that type
// real keys, alone (see CMakeLists.txt), so that no other window takes it.

#include "look/CvLook.h"

#include "RealKeys.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
cmn::FocusedCaret* caretOf (juce::Component& box)
{
    if (auto* caret = dynamic_cast<cmn::FocusedCaret*> (&box))
        return caret;

    for (auto* child : box.getChildren())
        if (auto* caret = caretOf (*child))
            return caret;

    return nullptr;
}

struct TwoFields : juce::Component
{
    TwoFields()
    {
        for (auto* f : { &first, &second })
        {
            f->setLookAndFeel (look.get());
            addAndMakeVisible (*f);
        }

        first.setBounds (10, 10, 200, 24);
        second.setBounds (10, 44, 200, 24);
        setBounds (80, 80, 220, 80);
        addToDesktop (0);
        setVisible (true);
    }

    ~TwoFields() override
    {
        for (auto* f : { &first, &second })
            f->setLookAndFeel (nullptr);
        removeFromDesktop();
    }

    std::shared_ptr<cmn::CvLook> look = cmn::CvLook::getSharedInstance();
    juce::TextEditor first, second;
};
} // namespace

// Only the field with the focus keeps a blinking caret; typing goes there, and
// the caret of the field that lost the focus stops and hides.
TEST (RealKeys, OnlyTheFocusedTextFieldKeepsABlinkingCaret)
{
    MUDHOWL_REQUIRE_DISPLAY();
    TwoFields fields;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return fields.isShowing(); }));

    auto* first = caretOf (fields.first);
    auto* second = caretOf (fields.second);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());

    fields.toFront (true);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { auto* p = fields.getPeer(); return p != nullptr && p->isFocused(); }));
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);

    fields.first.grabKeyboardFocus();
    ASSERT_TRUE (fields.first.hasKeyboardFocus (false));
    ASSERT_TRUE (realkeys::press (0x61));  // the a key
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return fields.first.getText() == "a"; }));
    EXPECT_TRUE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());

    fields.second.grabKeyboardFocus();
    EXPECT_TRUE (second->isBlinking());
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (first->isVisible());
}
