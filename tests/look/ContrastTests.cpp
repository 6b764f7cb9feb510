/*
 * Checks that text, lines and highlight fills keep enough contrast with what lies behind them. The
 * first two tests feed fixed colours to the functions of cmn::contrast and compare the results
 * with known ratios or bounds. The other two draw widgets into images in the Default, Dark and
 * Light themes, take one pixel as the background and let contrastprobe::strongest find the ink.
 * Both of these change shared state (the look's colours, or the theme_name setting and the
 * published audio problem) and put it back at their end.
 */
#include "look/ContrastProbe.h"

#include "constants/ParamIDs.h"
#include "constants/ThemeColourTable.h"
#include "controls/NoAudioSign.h"
#include "controls/StatusBarButton.h"
#include "controls/panels/PluginControlPanelCompact.h"
#include "editor/EditorTestHelpers.h"
#include "look/LookWithCurrentTheme.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

namespace contrast = cmn::contrast;
namespace Theme = cmn::ThemeColours;

TEST (Contrast, RatiosFollowTheGuidelinesFormula)
{
    const struct
    {
        juce::uint32 a, b;
        float expected;
    } cases[] = {
        { 0xff000000, 0xffffffff, 21.0f },
        { 0xffffffff, 0xff000000, 21.0f }, // order does not matter
        { 0xff777777, 0xff777777, 1.0f },
        { 0xff767676, 0xffffffff, 4.54f }, // the lightest grey that passes for text on white
        { 0xffe4e4e4, 0xff72aedf, 1.87f }, // the default theme's menu text on its highlight
        { 0x00000000, 0xffffffff, 21.0f }, // alpha is not looked at
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.a) + " on " + juce::String::toHexString ((int) c.b));
        // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter luminance on top, so white and
        // black give 1.05 / 0.05 = 21. The tolerance still tells neighbouring greys apart:
        // 0xff777777 on white gives 4.48, not 4.54.
        EXPECT_NEAR (contrast::ratio (juce::Colour (c.a), juce::Colour (c.b)), c.expected, 0.01f);
    }
}

TEST (Contrast, InkKeepsThePreferredColourOnlyWhereItReadsAndFadesLinesNoFurtherThanNeeded)
{
    const struct
    {
        const char* what;
        juce::uint32 background, preferred, expected;
    } inks[] = {
        { "light text on a dark fill stays", 0xff333333, 0xffe4e4e4, 0xffe4e4e4 },
        { "light text on a light blue turns black", 0xff72aedf, 0xffe4e4e4, 0xff000000 },
        { "dark text on a dark blue turns white", 0xff003366, 0xff373737, 0xffffffff },
    };
    // In the second case the preferred grey reaches 1.87 on the blue, black about 8.8 and white
    // about 2.4, so black is expected. The comparison is exact, alpha included.
    for (const auto& c : inks)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (contrast::legibleInk (juce::Colour (c.background), juce::Colour (c.preferred)).getARGB(), c.expected);
    }

    // Light inks on dark grounds and a dark ink on a light one, so fading has to work in both
    // directions. The first ink starts at about 8.4 to 1 and must come back weaker, yet not below
    // the wanted ratio.
    for (const auto& [ink, background] : { std::pair<juce::uint32, juce::uint32> { 0xffe4e4e4, 0xff3e3e3e },
                                           { 0xffe1e1e1, 0xff191919 }, { 0xff373737, 0xffefefef } })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) ink));
        const auto line = contrast::inkReaching (juce::Colour (ink), juce::Colour (background), contrast::forState);
        EXPECT_GE (contrast::ratio (line, juce::Colour (background)), contrast::forState);
        EXPECT_LT (contrast::ratio (line, juce::Colour (background)), contrast::forState + 0.4f) << "no stronger than needed";
        EXPECT_EQ (line.getAlpha(), 255);
    }

    // An ink that cannot reach the ratio at all comes back opaque.
    EXPECT_EQ (contrast::inkReaching (juce::Colour (0x80404040), juce::Colour (0xff444444), 3.0f).getARGB(), 0xff404040u);

    // A red accent on the three themes' toolbars: lightened on the dark ones,
    // darkened on the light one, just far enough, and still red.
    for (const auto background : { 0xff333333u, 0xff191919u, 0xffebebebu })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) background));
        const auto ink = contrast::shadedInk (juce::Colour (0xffff0000), juce::Colour (background));
        EXPECT_GE (contrast::ratio (ink, juce::Colour (background)), contrast::forText);
        EXPECT_LT (contrast::ratio (ink, juce::Colour (background)), contrast::forText + 0.5f) << "no further than needed";
        // Lightening raises green and blue. With red at 255 neither may pass 127, which rules out
        // a pale pink or grey that would meet the ratio but lose the accent's hue.
        EXPECT_GT (ink.getRed(), 2 * std::max (ink.getGreen(), ink.getBlue()));
    }
    EXPECT_EQ (contrast::shadedInk (juce::Colour (0xffe4e4e4), juce::Colour (0xff333333)).getARGB(), 0xffe4e4e4u)
        << "an ink that reads stays";
}

// A highlighted menu row in every theme: its fill stands out from the menu and
// its text from the fill, measured on the drawn pixels.
TEST (Contrast, HighlightedMenuRowsReadInEveryTheme)
{
    auto look = cmn::CvLook::getSharedInstance();
    auto settings = cmn::SettingsFile::getInstance();

    for (const auto& theme : contrastprobe::themes)
    {
        SCOPED_TRACE (theme);
        look->applyTheme (cmn::getThemeTree (*settings, theme));
        const auto menu = look->findColour (Theme::popupMenuBackground);

        juce::Image image (juce::Image::ARGB, 200, 24, true);
        {
            // The inner scope ends the Graphics before any pixel is read. The menu colour goes
            // down first so that the highlight lies on the ground it is measured against.
            juce::Graphics g (image);
            g.fillAll (menu);
            // The flags describe an active, highlighted row that is no separator, has no tick and
            // opens no submenu. The last null gives no text colour of its own, which leaves the
            // choice of ink to the look.
            look->drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, false, false, "Factory preset", {}, nullptr,
                                     nullptr);
        }

        const auto fill = image.getPixelAt (185, 12); // right of the text, inside the rounded fill
        EXPECT_EQ (fill, look->popupMenuHighlight());
        EXPECT_GE (contrast::ratio (fill, menu), contrast::forState);
        // The area keeps clear of the row's edges because strongest counts any pixel: menu colour
        // showing beside the fill could otherwise pass for text.
        EXPECT_GE (contrastprobe::strongest (image, { 20, 2, 140, 20 }, fill), contrast::forText);
    }

    look->applyTheme (cmn::getThemeTree (*settings, "Default"));
}

// The main menu's hovered row, "No audio" in the status row and the selected
// oversampling choice, drawn by the product editor in every theme: the row's
// fill stands out from the menu and every text reads on what lies under it.
TEST (Contrast, MainMenuNoAudioAndTheSelectedOversamplingChoiceReadInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    editortest::WrapperScope scope (true);
    auto& published = cmn::getAppAdapter()->audioProblem;
    // Set before the editor is created, so that the sign has a reason to show, and emptied again
    // after the last theme.
    published = "No audio device is open";
    MudHowlProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        // The window borrows the editor by reference, so this block ends its life before
        // closeEditor is called.
        editortest::TestWindow window (*editor);
        auto* panel = dynamic_cast<cmn::PluginControlPanelCompact*> (editor->getCompactPanel());
        ASSERT_NE (panel, nullptr);
        auto& sign = panel->getNoAudioSign();
        // The sign has no usable picture until it and its parents are visible, so the message loop
        // runs until then.
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return sign.isShowing(); }));
        auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();

        for (const auto& theme : contrastprobe::themes)
        {
            SCOPED_TRACE (theme);
            // No message loop runs between this and the drawing below, so the new theme must take
            // effect within the call; otherwise the previous theme's colours would be measured.
            settings.setProperty ("theme_name", theme, nullptr);

            {
                SCOPED_TRACE ("the main menu's hovered row");
                const auto menu = editor->findColour (Theme::toolbarBackground);
                juce::Image row (juce::Image::ARGB, 250, 38, true);
                {
                    juce::Graphics g (row);
                    g.fillAll (menu);
                    editor->paintMainMenuRow (0, g, row.getWidth(), row.getHeight(), false, true);
                }
                const auto fill = row.getPixelAt (240, 19); // right of the text
                EXPECT_GE (contrast::ratio (fill, menu), contrast::forState);
                EXPECT_GE (contrastprobe::strongest (row, { 12, 4, 150, 30 }, fill), contrast::forText);
            }
            {
                SCOPED_TRACE ("No audio");
                // The snapshot is taken from the editor, with the sign's bounds mapped into it, so
                // that it includes what the editor paints underneath the sign.
                const auto shot = editor->createComponentSnapshot (editor->getLocalArea (&sign, sign.getLocalBounds()));
                const auto background = shot.getPixelAt (shot.getWidth() - 2, shot.getHeight() / 2);
                // Starts right of the icon, whose own ink could otherwise hide text that is too
                // faint.
                const juce::Rectangle<int> text (cmn::StatusBarButton::iconWidth, 0, 60, shot.getHeight());
                EXPECT_GE (contrastprobe::strongest (shot, text, background), contrast::forText);
            }
            {
                SCOPED_TRACE ("the selected oversampling choice");
                cmn::StatusBarButton::ParameterChoiceSelector selector (*editor, cmn::ParamIDs::osFactor);
                selector.setBounds (0, 0, 170, cmn::StatusBarButton::selectorHeight);
                const auto& buttons = selector.getButtons();
                // The button that is toggled on stands for the parameter's current value; a
                // selector without one ends the test before the iterator is dereferenced.
                const auto selected = std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getToggleState(); });
                ASSERT_NE (selected, buttons.end());
                const auto shot = (*selected)->createComponentSnapshot ((*selected)->getLocalBounds());
                const auto fill = shot.getPixelAt (shot.getWidth() / 2, 2); // above the text
                // Four pixels are trimmed from each side so that the button's border or corners do
                // not count as text.
                EXPECT_GE (contrastprobe::strongest (shot, shot.getBounds().reduced (4, 4), fill), contrast::forText);
            }
        }
        settings.setProperty ("theme_name", "Default", nullptr);
    }
    published = juce::String();
    editortest::closeEditor (p);
}
