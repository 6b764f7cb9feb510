/*
 * Renders the program's look into pictures for judging by eye, with a few automatic checks along
 * the way. One test shows a panel of JUCE widgets on the desktop, applies three themes to it in
 * turn, opens a menu and a tooltip over it and takes a snapshot each time. The other needs no
 * window: it draws frames from the embedded control strips onto the pedal face at their relative
 * bounds. Both write PNG files only if MUDHOWL_SCREENSHOT_DIR names a folder; without it they
 * still run their checks.
 */
#include "TestHelpers.h"
#include "constants/ThemeColourTable.h"
#include "look/LookWithCurrentTheme.h"
#include "processor/DummyProcessor.h"
#include "processor/SettingsFile.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

/** JUCE's stock widgets as the program's dialogs use them, in one editor, so
    that a theme can be judged at a glance. */
class WidgetPanel final : public juce::AudioProcessorEditor
{
public:
    explicit WidgetPanel (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        for (auto* b : { &plain, &bold, &toggled })
            addAndMakeVisible (b);

        // Variants of a widget are chosen by properties set on the component under keys from
        // CvLook, here and for the boxes and slider below, so no subclasses are needed.
        bold.getProperties().set (cmn::CvLook::boldTextProperty, true);
        toggled.setClickingTogglesState (true);
        toggled.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        addAndMakeVisible (disabled);

        for (auto* t : { &toggleOn, &toggleOff })
            addAndMakeVisible (t);
        toggleOn.setToggleState (true, juce::dontSendNotification);

        // Item ids count up from 1, since JUCE keeps 0 for no selection. Id 1 is therefore
        // "Stereo" here, and id 2 in the preset box is "Thick Fuzz".
        combo.addItemList ({ "Stereo", "Left", "Right", "Mono" }, 1);
        combo.setSelectedId (1);
        addAndMakeVisible (combo);
        presetBox.addItemList ({ "Default", "Thick Fuzz" }, 1);
        presetBox.setSelectedId (2);
        presetBox.getProperties().set (cmn::CvLook::styleProperty, cmn::CvLook::presetSelectorStyle);
        addAndMakeVisible (presetBox);

        // The ranges come before the values because setValue limits a value to the range in force
        // at that moment.
        flatSlider.setRange (0.0, 1.0);
        stockSlider.setRange (0.0, 1.0);
        flatSlider.setValue (0.35);
        stockSlider.setValue (0.7);
        stockSlider.getProperties().set (cmn::CvLook::styleProperty, cmn::CvLook::sliderObjectStyle);
        for (auto* s : { &flatSlider, &stockSlider })
        {
            s->setSliderStyle (juce::Slider::LinearHorizontal);
            s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            addAndMakeVisible (s);
        }

        editor.setText ("Thick Fuzz");
        addAndMakeVisible (editor);
        title.setText ("Output gain", juce::dontSendNotification);
        value.setText ("-3.2 dB", juce::dontSendNotification);
        value.setJustificationType (juce::Justification::centredRight);
        for (auto* l : { &title, &value })
            addAndMakeVisible (l);

        scrollBar.setRangeLimits (0.0, 100.0);
        scrollBar.setCurrentRange (20.0, 30.0);
        addAndMakeVisible (scrollBar);

        // The property components are made with plain new because the panel takes ownership of
        // them in addSection; they must not be deleted here.
        juce::Array<juce::PropertyComponent*> audio, view;
        audio.add (new juce::BooleanPropertyComponent (onOff, "Bypass", "On"));
        auto* mode = new juce::ChoicePropertyComponent (inputMode, "Input mode", { "Stereo", "Left", "Right", "Mono" },
                                                        { "Stereo", "Left", "Right", "Mono" });
        // The box is reached as the first child of the property component. If that child is
        // missing or of another type, the cast gives null and the row just keeps its ordinary
        // style.
        if (auto* box = dynamic_cast<juce::ComboBox*> (mode->getChildComponent (0)))
            box->getProperties().set (cmn::CvLook::styleProperty, cmn::CvLook::inspectorStyle);
        audio.add (mode);
        view.add (new juce::TextPropertyComponent (name, "Preset name", 64, false));
        properties.addSection ("Audio", audio);
        properties.addSection ("View", view);
        addAndMakeVisible (properties);

        // The transparent colour is a placeholder: lookAndFeelChanged() gives each tab the theme's
        // colour. An index of -1 appends the tab at the end.
        for (const auto* tab : { "Audio", "MIDI", "View" })
            tabs.addTab (tab, juce::Colours::transparentBlack, -1);
        addAndMakeVisible (tabs);

        // The alert is an ordinary child of the panel and is never run modally, so it appears in
        // the snapshot without blocking the test.
        alert.addButton ("OK", 1);
        addAndMakeVisible (alert);

        // Last, because setSize calls resized() at once, which should lay out children that are
        // already filled and added.
        setSize (780, 560);
    }

    void resized() override
    {
        // Of the 780 x 560 panel, 748 x 528 remain inside the margin: a left column of 360, a gap
        // of 24 and a right column of 364.
        auto area = getLocalBounds().reduced (16);
        auto left = area.removeFromLeft (360);

        // Cuts a strip of the given height off the top of the left column and drops the 10 pixels
        // under it. It changes left by reference, so the order of the calls is the order on
        // screen.
        auto row = [&left] (int h) { auto r = left.removeFromTop (h); left.removeFromTop (10); return r; };

        auto buttons = row (30);
        // Four steps of 84 use 336 of the 360 pixels; the trim leaves each button 78 wide with a
        // gap of 6.
        for (auto* b : { &plain, &bold, &toggled, &disabled })
            b->setBounds (buttons.removeFromLeft (84).withTrimmedRight (6));

        auto toggles = row (24);
        toggleOn.setBounds (toggles.removeFromLeft (170));
        toggleOff.setBounds (toggles);

        auto combos = row (26);
        combo.setBounds (combos.removeFromLeft (170));
        presetBox.setBounds (combos.withTrimmedLeft (10));

        // The open menu hangs below the combo box.
        row (130);

        flatSlider.setBounds (row (20));
        stockSlider.setBounds (row (24));
        editor.setBounds (row (32));

        auto labels = row (22);
        title.setBounds (labels.removeFromLeft (180));
        value.setBounds (labels);
        scrollBar.setBounds (row (10));

        area.removeFromLeft (24);
        tabs.setBounds (area.removeFromTop (30));
        area.removeFromTop (10);
        properties.setBounds (area.removeFromTop (170));
        area.removeFromTop (20);
        alert.setBounds (area.getX(), area.getY(), area.getWidth(), 190);
    }

    void lookAndFeelChanged() override
    {
        // Text typed before a theme switch keeps the colour it was typed in.
        editor.applyColourToAllText (editor.findColour (juce::TextEditor::textColourId), false);

        // A tab bar stores a colour for each tab and does not look it up when painting, so the
        // colours have to be set again when the look changes.
        for (int i = 0; i < tabs.getNumTabs(); ++i)
            tabs.setTabBackgroundColour (i, findColour (cmn::ThemeColours::panelForeground));
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    }

    juce::TextButton plain { "Save" }, bold { "Load" }, toggled { "A/B" }, disabled { "Sync" };
    juce::ToggleButton toggleOn { "Oversampling" }, toggleOff { "Linear phase" };
    juce::ComboBox combo, presetBox;
    juce::Slider flatSlider, stockSlider;
    juce::TextEditor editor;
    juce::Label title, value;
    juce::ScrollBar scrollBar { false };
    // The values behind the property rows. "Mono" has to be one of the choice row's values for
    // that row to show a selection.
    juce::Value onOff { true }, inputMode { "Mono" }, name { "Thick Fuzz" };
    juce::PropertyPanel properties;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::AlertWindow alert { "Preset Load Failure", "Unable to load preset!", juce::MessageBoxIconType::WarningIcon };
    // Having the panel as its parent makes the tip a child component instead of a desktop window,
    // so the snapshot includes it.
    juce::TooltipWindow tooltip { this, 700 };
};

} // namespace

// Draws the panel in every theme; with MUDHOWL_SCREENSHOT_DIR set it saves one
// picture per theme there to be looked at.
TEST (LookScreenshots, StandardWidgetsInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();

    auto look = cmn::CvLook::getSharedInstance();
    // Covers components that have no look of their own set, such as the panel and its children.
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    auto settings = cmn::SettingsFile::getInstance();

    const auto folder = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_SCREENSHOT_DIR", {});

    {
        // Declared before the panel so that it is destroyed after it: an editor keeps a reference
        // to its processor.
        cvb::DummyProcessor processor;
        WidgetPanel panel (processor);
        panel.tooltip.setOpaque (false); // its margins show the drawn shadow over the panel
        panel.addToDesktop (0);
        panel.setVisible (true);

        for (const auto* themeName : { "Default", "Dark", "Light" })
        {
            SCOPED_TRACE (themeName);
            juce::String name (themeName);
            cmn::applyThemeAndFont (*look, *settings, panel, name, true);

            // Counted before the menu opens. The menu is expected to appear as a child of the
            // panel, so a higher count means that it is open and will be in the snapshot.
            const auto children = panel.getNumChildComponents();
            panel.combo.showPopup();
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return panel.getNumChildComponents() > children; }));

            // displayTip takes a screen position. The point lies in the left column below the
            // scroll bar, which ends at y 414, so the tip starts clear of the widgets.
            panel.tooltip.displayTip (panel.localPointToGlobal (juce::Point<int> (80, 470)),
                                      "(Bypass) Switch the effect on or off\nThe lamp shows it");
            // The condition is never true, so this simply keeps messages running until the time
            // limit, giving the menu and the tip a chance to settle.
            testhelpers::runMessageLoopUntil ([] { return false; }, 100);

            const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
            // The point (2, 2) is in the 16 pixel margin that resized() leaves empty, so it shows
            // only what paint() filled. A mismatch means the theme's background did not reach the
            // panel.
            EXPECT_EQ (shot.getPixelAt (2, 2), look->findColour (juce::ResizableWindow::backgroundColourId));

            if (folder.isNotEmpty())
            {
                const auto file = juce::File (folder).getChildFile (juce::String ("look-") + themeName + ".png");
                file.getParentDirectory().createDirectory();
                // FileOutputStream appends to a file that exists, so a picture from an earlier run
                // has to go first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (shot, out);
            }

            panel.tooltip.hideTip();
            juce::PopupMenu::dismissAllActiveMenus();
            // The menu may close only once messages run. Waiting for the old count keeps it from
            // being counted at the start of the next theme.
            testhelpers::runMessageLoopUntil ([&] { return panel.getNumChildComponents() == children; });
        }
    }

    // Done after the block above has destroyed the panel; it puts JUCE's own default look back for
    // whatever runs next.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

namespace
{

// Data that cannot be decoded gives an invalid image rather than an error, so callers check
// isValid() before drawing.
juce::Image embeddedImage (int id)
{
    juce::MemoryBlock data;
    cmn::getResource (id, data);
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

} // namespace

// The pedal face with each control's first frame at its place and its bounds
// outlined: the knob wells, toggle slot and lamp bezel must sit under them.
TEST (LookScreenshots, PedalFaceWithTheControlsAtTheirBounds)
{
    const auto face = embeddedImage (EmbeddedResourceIds::pedalFace);
    ASSERT_TRUE (face.isValid());
    ASSERT_EQ (face.getBounds(), juce::Rectangle<int> (670, 695));

    struct Control
    {
        int strip;
        int frameSize;  // square frames, or the toggle's 82 x 117
        int frame;      // which frame to show
        // Position and size as fractions of the face. The first knob's 0.225275 x 0.216931 of 670
        // x 695 comes to about 151 x 151 pixels, so its 140 pixel frame is slightly enlarged.
        juce::Rectangle<float> relative;
    };
    const Control controls[] = {
        { EmbeddedResourceIds::knobStrip, 140, 52, { 0.107143f, 0.10582f, 0.225275f, 0.216931f } },
        { EmbeddedResourceIds::knobStrip, 140, 0, { 0.39011f, 0.10582f, 0.225275f, 0.216931f } },
        { EmbeddedResourceIds::knobStrip, 140, 104, { 0.675824f, 0.10582f, 0.225275f, 0.216931f } },
        { EmbeddedResourceIds::bypassSwitchStrip, 82, 0, { 0.112637f, 0.589947f, 0.120879f, 0.214286f } },
        { EmbeddedResourceIds::lampStrip, 51, 1, { 0.791209f, 0.656085f, 0.0824176f, 0.0793651f } },
    };

    juce::Image shot (juce::Image::ARGB, face.getWidth(), face.getHeight(), true);
    juce::Graphics g (shot);
    g.drawImageAt (face, 0, 0);

    for (const auto& c : controls)
    {
        const auto strip = embeddedImage (c.strip);
        ASSERT_TRUE (strip.isValid()) << c.strip;

        // Only the toggle's frames are not square, so its height cannot be taken from frameSize.
        const auto frameHeight = c.strip == EmbeddedResourceIds::bypassSwitchStrip ? 117 : c.frameSize;
        const auto area = c.relative.transformedBy (juce::AffineTransform::scale ((float) face.getWidth(),
                                                                                   (float) face.getHeight()));
        // Frames are stacked downwards in a strip: frame 52 of the knob starts at row 52 * 140 =
        // 7280. The frame is stretched to fill the bounds whatever its proportions, so the
        // toggle's 82 x 117 becomes about 81 x 149.
        g.drawImage (strip.getClippedImage ({ 0, c.frame * frameHeight, c.frameSize, frameHeight }), area,
                     juce::RectanglePlacement::stretchToFit);
        // Drawn after the frame so that the outline stays visible on top of it.
        g.setColour (juce::Colours::magenta.withAlpha (0.8f));
        g.drawRect (area, 1.0f);
    }

    const auto folder = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_SCREENSHOT_DIR", {});

    if (folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("pedal-face-controls.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }
}
