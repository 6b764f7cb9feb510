/*
 * Draws with the shared CvLook into transparent images and checks single pixels, fonts, bounds and
 * tooltip layouts, mostly without a window on screen. The LookTest fixture puts the look into the
 * Default theme and makes it JUCE's default for the length of a test. Several tests set or remove
 * a named property on a component and draw again, since those properties choose the drawing style.
 * Two tests attach the look to a window or an editor and detach it before they end; the last one
 * needs a display and a running message loop.
 */
#include "TestHelpers.h"
#include "constants/ThemeColourTable.h"
#include "look/AppDocumentWindowButton.h"
#include "look/LookWithCurrentTheme.h"
#include "processor/DummyProcessor.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using cmn::CvLook;
namespace Theme = cmn::ThemeColours;

namespace
{

// Gives each test the shared look in a known state. The look is fetched when the fixture is built,
// so SetUp can use it, and the shared pointer keeps it alive past TearDown.
class LookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The look is shared, so an earlier test may have left another theme in it.
        look->applyTheme (cmn::getThemeTree (*cmn::SettingsFile::getInstance(), "Default"));
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    }

    // With null JUCE goes back to its own default look, so nothing outside these tests keeps
    // drawing with this one.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Runs the drawing code on a cleared image, so alpha 0 in the result means that nothing was
    // drawn there. An Image is a handle to shared pixels, and the returned one therefore holds
    // everything drawn through g.
    template <typename Paint>
    juce::Image paint (int w, int h, Paint&& p)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        p (g);
        return image;
    }

    std::shared_ptr<CvLook> look = CvLook::getSharedInstance();
};

} // namespace

TEST_F (LookTest, ComboBoxStylesSwitchTheBox)
{
    juce::ComboBox box;
    box.setSize (120, 24);

    // Leaves the style on the box after drawing, which later checks in this test rely on. A void
    // style removes the property, so the plain case is tested with no property at all.
    const auto draw = [&] (const juce::var& style)
    {
        if (style.isVoid())
            box.getProperties().remove (CvLook::styleProperty);
        else
            box.getProperties().set (CvLook::styleProperty, style);

        // The button rectangle is passed as zeros, yet the chevron is expected 15 pixels from the
        // right edge, at x = 105: its place has to follow from the box's width.
        return paint (120, 24, [&] (auto& g) { look->drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
    };

    const auto fill = look->findColour (juce::ComboBox::backgroundColourId);
    const auto chevronAt = juce::Point<int> (120 - 15, 14); // the chevron's lowest point

    const auto normal = draw ({});
    EXPECT_EQ (normal.getPixelAt (40, 12), fill);
    EXPECT_GT (normal.getPixelAt (chevronAt.x, chevronAt.y).getAlpha(), 0);

    // Exact comparison: "inspector" is not "Inspector".
    EXPECT_EQ (draw ("inspector").getPixelAt (40, 12), fill);

    const auto inspector = draw ("Inspector");
    EXPECT_EQ (inspector.getPixelAt (40, 12).getAlpha(), 0);
    EXPECT_EQ (inspector.getPixelAt (0, 12).getAlpha(), 0); // no outline either
    EXPECT_GT (inspector.getPixelAt (chevronAt.x, chevronAt.y).getAlpha(), 0);

    // A selector away from the mouse: an outline and the chevron, no fill.
    const auto selector = draw ("PresetSelector");
    EXPECT_EQ (selector.getPixelAt (40, 12).getAlpha(), 0);
    EXPECT_GT (selector.getPixelAt (0, 12).getAlpha(), 0);

    // Its label lets the pointer through to the box; a plain box's label does not.
    const auto interceptsClicks = [&]
    {
        // The look hands over a new label that the caller owns, so the unique_ptr deletes it.
        std::unique_ptr<juce::Label> label (look->createComboBoxTextBox (box));
        bool self = false, children = false;
        label->getInterceptsMouseClicks (self, children);
        return self || children;
    };
    // The box still carries "PresetSelector" from the last draw, so this is the selector's label;
    // removing the property gives the plain box's label.
    EXPECT_FALSE (interceptsClicks());
    box.getProperties().remove (CvLook::styleProperty);
    EXPECT_TRUE (interceptsClicks());
}

TEST_F (LookTest, TextEditorAndSliderPropertiesSwitchTheirDrawing)
{
    juce::TextEditor editor;
    editor.setSize (100, 30);
    const auto background = look->findColour (juce::TextEditor::backgroundColourId);

    // Background first and outline second: in the other order the background would cover the
    // outline.
    const auto drawEditor = [&]
    {
        return paint (100, 30, [&] (auto& g)
        {
            look->fillTextEditorBackground (g, 100, 30, editor);
            look->drawTextEditorOutline (g, 100, 30, editor);
        });
    };

    EXPECT_EQ (drawEditor().getPixelAt (50, 15), background);
    EXPECT_GT (drawEditor().getPixelAt (50, 3).getAlpha(), 0);

    // Present with any value, false included, the property switches.
    editor.getProperties().set (CvLook::noBackgroundProperty, false);
    EXPECT_EQ (drawEditor().getPixelAt (50, 15).getAlpha(), 0);
    // With the background gone, ink at row 3 can come only from the outline.
    EXPECT_GT (drawEditor().getPixelAt (50, 3).getAlpha(), 0);

    editor.getProperties().remove (CvLook::noBackgroundProperty);
    editor.getProperties().set (CvLook::noOutlineProperty, true);
    EXPECT_EQ (drawEditor().getPixelAt (50, 15), background);
    EXPECT_EQ (drawEditor().getPixelAt (50, 3), background); // no outline over the background

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (100, 20);
    const auto drawSlider = [&]
    {
        return paint (100, 20, [&] (auto& g)
        {
            // The position is given in pixels, so 100 in a 100 pixel wide slider is the far right
            // end.
            look->drawLinearSlider (g, 0, 0, 100, 20, 100.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
        });
    };

    // Flat: the canvas fill, and the thumb at 96 for the end position.
    const auto flat = drawSlider();
    EXPECT_EQ (flat.getPixelAt (50, 10), look->findColour (juce::Slider::backgroundColourId));
    EXPECT_EQ (flat.getPixelAt (97, 10), look->findColour (juce::Slider::trackColourId));

    slider.getProperties().set (CvLook::styleProperty, CvLook::sliderObjectStyle);
    const auto stock = drawSlider();
    // The qualified call bypasses CvLook's override and draws JUCE's stock slider with the same
    // look and colours, which gives the reference for the comparison.
    const auto expected = paint (100, 20, [&] (auto& g)
    {
        look->LookAndFeel_V4::drawLinearSlider (g, 0, 0, 100, 20, 100.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
    });
    // Samples every third pixel along the middle row, from 0 to 99, and stops at the first
    // difference.
    for (int x = 0; x < 100; x += 3)
        ASSERT_EQ (stock.getPixelAt (x, 10), expected.getPixelAt (x, 10)) << x;
}

TEST_F (LookTest, BoldTextButtonsDrawInSemiBold)
{
    juce::TextButton button ("Fuzz");
    button.setSize (80, 34);

    const auto draw = [&] { return paint (80, 34, [&] (auto& g) { look->drawButtonText (g, button, false, false); }); };
    // Adds up the alpha of all pixels as a measure of how much the text covers. The sum fits an
    // int: 80 * 34 * 255 is 693600.
    const auto ink = [] (const juce::Image& image)
    {
        int sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };

    EXPECT_FLOAT_EQ (look->getTextButtonFont (button, 34).getHeight(), 20.0f);

    const auto plain = ink (draw());
    button.getProperties().set (CvLook::boldTextProperty, true);
    // Asks for over a tenth more ink, so that small differences in edge smoothing cannot pass for
    // a heavier font: a plain sum of 1000 would need at least 1101.
    EXPECT_GT (ink (draw()), plain + plain / 10);
}

TEST_F (LookTest, TitleBarButtonsStandAtTheLeftUnlessTheNativeTitleBarIsUsed)
{
    auto settings = cmn::SettingsFile::getInstance();
    // Starts without the setting, whatever an earlier test stored, since the first half covers the
    // look's own title bar.
    settings->getSettingsTree().removeProperty ("native_window", nullptr);
    look->useSettings (settings);

    EXPECT_EQ (look->createDocumentWindowButton (juce::DocumentWindow::closeButton), nullptr);
    EXPECT_EQ (look->createDocumentWindowButton (juce::DocumentWindow::minimiseButton), nullptr);
    // JUCE's own button types are 1, 2 and 4, so -1 clashes with none of them. For JUCE's close
    // and minimise types the look returns null instead.
    std::unique_ptr<juce::Button> own (look->createDocumentWindowButton (-1));
    EXPECT_NE (dynamic_cast<cmn::AppDocumentWindowButton*> (own.get()), nullptr);

    juce::DocumentWindow window ("off screen", juce::Colours::black, 0, false);
    window.setLookAndFeel (look.get());
    juce::TextButton close, minimise, maximise;

    // The last argument asks for buttons on the right, yet the look puts them at the left: close,
    // minimise, maximise, 21 pixels apart. At 22 pixels wide, neighbours overlap by one column.
    look->positionDocumentWindowButtons (window, 0, 7, 300, 23, &minimise, &maximise, &close, false);
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (10, 10, 22, 19));
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (31, 10, 22, 19));
    EXPECT_EQ (maximise.getBounds(), juce::Rectangle<int> (52, 10, 22, 19));

    juce::TextButton lone;
    // A missing button leaves no gap: the only one present takes the first place, where close
    // stood before.
    look->positionDocumentWindowButtons (window, 0, 7, 300, 23, nullptr, &lone, nullptr, false);
    EXPECT_EQ (lone.getBounds(), juce::Rectangle<int> (10, 10, 22, 19));

    // The look's own close button, disabled: a faint disc and a faded cross.
    auto& button = *own;
    button.setSize (22, 19);
    button.setEnabled (false);
    // Paints the button straight into the image, so it needs no window and no parent.
    const auto drawn = paint (22, 19, [&] (auto& g) { button.paintEntireComponent (g, false); });
    EXPECT_EQ (drawn.getPixelAt (6, 9).getAlpha(), 0x40);   // disc (4, 2, 14, 14), off the cross
    EXPECT_EQ (drawn.getPixelAt (20, 9).getAlpha(), 0);     // right of the disc
    EXPECT_GT (drawn.getPixelAt (8, 7).getAlpha(), 0x40);   // the cross's corner at (7.65, 6.65)

    settings->getSettingsTree().setProperty ("native_window", true, nullptr);
    look->positionDocumentWindowButtons (window, 0, 7, 300, 40, &minimise, nullptr, &close, false);
    // Close keeps the bounds of the first layout, although the title bar is now passed as 40
    // pixels high instead of 23.
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (10, 10, 22, 19));
    settings->getSettingsTree().removeProperty ("native_window", nullptr);
    // The look is shared, so the settings given to it above are taken away again for later tests.
    look->useSettings (nullptr);
    window.setLookAndFeel (nullptr);
}

TEST_F (LookTest, TooltipTitlesLinesAndCharacterCodes)
{
    // Plain lines stand on lines of their own; a "(title)" adds a bold label.
    const auto oneLine = look->layoutTooltip ("Switch the effect on or off");
    const auto twoLines = look->layoutTooltip ("Switch the effect\non or off");
    EXPECT_EQ (oneLine.getNumLines(), 1);
    EXPECT_EQ (twoLines.getNumLines(), 2);
    EXPECT_GT (twoLines.getHeight(), 1.8f * oneLine.getHeight());

    // The words before the bracket are dropped and the bracketed word becomes the bold label,
    // which is the first run of the line.
    const auto titled = look->layoutTooltip ("dropped (Bypass) switch the effect off");
    EXPECT_EQ (titled.getNumLines(), 1);
    ASSERT_GT (titled.getLine (0).runs.size(), 1);
    EXPECT_EQ (titled.getLine (0).runs[0]->font.getTypefacePtr(),
               cmn::Fonts::instance->getTypeface (cmn::Fonts::interSemiBold));
    // The comparison text has no bracket, so it keeps the word "dropped" and comes out wider. This
    // shows that the word really left the titled tooltip.
    EXPECT_LT (titled.getWidth(), look->layoutTooltip ("dropped Bypass: switch the effect off").getWidth());

    // A code is # followed by a hexadecimal Unicode value, so 41 gives "A"; the second case also
    // loses its trailing space. Text stays as it is where the digits are missing or not
    // hexadecimal, or where the value is zero, a surrogate (D800) or beyond 10FFFF, the last code
    // point.
    const std::pair<const char*, juce::String> codes[] = {
        { "#41", "A" },
        { "go #41 now ", "go A now" },
        { "#4G", "#4G" },
        { "#", "#" },
        { "#0", "#0" },
        { "#D800", "#D800" },
        { "#1234567", "#1234567" },
        { "#1F3B8", juce::String::charToString ((juce::juce_wchar) 0x1F3B8) },
        { "#110000", "#110000" },
    };
    for (const auto& [text, expected] : codes)
        EXPECT_EQ (CvLook::expandTooltipCharacterCodes (text), expected) << text;

    // The window goes left of a mouse right of the centre, above one below it.
    const juce::Rectangle<int> parent (0, 0, 800, 600);
    const auto left = look->getTooltipBounds ("Tip", { 100, 100 }, parent);
    const auto right = look->getTooltipBounds ("Tip", { 700, 500 }, parent);
    EXPECT_EQ (left.getX(), 118);
    EXPECT_EQ (left.getY(), 100);
    // The right edge lands at 694, six pixels left of the mouse. Checking the right and bottom
    // edges keeps the test independent of the tip's size, which depends on the font.
    EXPECT_EQ (right.getRight(), 700 - 18 + 12);
    EXPECT_EQ (right.getBottom(), 500);
}

namespace
{

// A bare editor of fixed size, enough to give the combo box an AudioProcessorEditor among its
// parents.
struct TestEditor : juce::AudioProcessorEditor
{
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
};

} // namespace

TEST_F (LookTest, AComboBoxInsideAnEditorOpensItsMenuAsTheEditorsChild)
{
    MUDHOWL_REQUIRE_DISPLAY();

    cvb::DummyProcessor processor;
    TestEditor editor (processor);
    editor.setLookAndFeel (look.get());

    // The box sits inside a holder, not directly in the editor, so the look has to search further
    // up than the box's own parent. It also inherits the look from the editor this way.
    juce::Component holder;
    juce::ComboBox box;
    box.addItemList ({ "Stereo", "Left", "Right", "Mono" }, 1);
    box.setSelectedId (2);
    holder.addAndMakeVisible (box);
    holder.setBounds (20, 20, 200, 60);
    box.setBounds (10, 10, 150, 24);
    editor.addAndMakeVisible (holder);
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Counted before opening, because the menu shows itself as one more child of the editor once
    // the message loop has run.
    const auto childCount = editor.getNumChildComponents();
    box.showPopup();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor.getNumChildComponents() > childCount; }));

    // A newly added child goes to the front, which is the end of the child list.
    auto* menu = editor.getChildComponent (editor.getNumChildComponents() - 1);
    EXPECT_FALSE (menu->isOnDesktop());
    EXPECT_FALSE (menu->isOpaque()); // its corners and shadow show the editor
    EXPECT_GE (menu->getWidth(), box.getWidth());

    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissing takes effect through the message loop, so the menu is given time to leave before
    // the editor loses its look and is destroyed.
    testhelpers::runMessageLoopUntil ([&] { return editor.getNumChildComponents() == childCount; });
    editor.setLookAndFeel (nullptr);
}
