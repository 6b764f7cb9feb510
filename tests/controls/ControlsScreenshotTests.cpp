/*
 * Paints the pedal's controls and the knob's value popup into sheets of pictures and checks a few
 * facts about them. Each test builds a PedalRig, puts its face into an EditorFrame with space
 * above for the popup, sets parameters or presses the volume knob, and takes a snapshot of the
 * frame. The checks run on each run; the PNG files are written only when the environment variable
 * names a folder. The second test changes the shared look's theme and returns it to "Default" at
 * the end.
 */
#include "ControlTestRig.h"

#include "look/ImageResampling.h"
#include "look/LookWithCurrentTheme.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace
{

/** The pedal face picture behind the controls, at the face component's size. */
class FacePicture final : public juce::Component
{
public:
    FacePicture()
    {
        juce::MemoryBlock data;
        cmn::getResource (EmbeddedResourceIds::pedalFace, data);
        picture = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
        // The picture covers the entire face, so it must let clicks through to what lies around
        // and beneath it.
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        // The high-quality resize runs only when the size has changed, not on each paint. The
        // first paint gets here too, because sized is still an empty image.
        if (sized.getBounds() != getLocalBounds())
            sized = cmn::resizeImageHighQuality (picture, getWidth(), getHeight());
        g.drawImageAt (sized, 0, 0);
    }

    juce::Image picture, sized;
};

/** Stands in for the editor around the face: the knobs' popup opens in it,
    so a bubble above a top knob is not cut off at the face's edge. */
class EditorFrame final : public juce::AudioProcessorEditor
{
public:
    // Takes the face over as a child but does not own it. The face moves down by margin: with a
    // height of 378 and a margin of 40 the frame is 418 high and the face starts at y 40.
    EditorFrame (juce::AudioProcessor& p, juce::Component& face, int margin) : juce::AudioProcessorEditor (p)
    {
        setSize (face.getWidth(), face.getHeight() + margin);
        face.setTopLeftPosition (0, margin);
        addAndMakeVisible (face);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1d20)); }
};

struct Setting
{
    // Normalised values from 0 to 1, as setValueNotifyingHost expects, not the units shown to the
    // user.
    float volume, tone, sustain;
    bool bypassed;
    // Holds the volume knob down during the snapshot, so that its popup is in the picture.
    bool pressVolume;
};

} // namespace

// The pedal's controls over the face picture at several settings, at the
// panel's natural size and at twice that. With MUDHOWL_SCREENSHOT_DIR set the
// pictures are saved there to be looked at.
TEST (ControlsScreenshots, PedalFaceAtSeveralSettings)
{
    const Setting settings[] = {
        { 0.0f, 0.5f, 1.0f, false, false },
        { 0.75f, 0.25f, 0.6f, true, false },
        { 0.3f, 1.0f, 0.0f, false, true },
    };

    // Empty when the variable is not set, which turns off saving further down.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_SCREENSHOT_DIR", {});

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        PedalRig rig;
        // Scales position and size together: { 39, 39, 83, 83 } becomes { 78, 78, 166, 166 } at
        // scale 2.
        const auto size = [scale] (juce::Rectangle<int> r) { return (r.toFloat() * scale).toNearestInt(); };
        rig.face.setSize ((int) (364 * scale), (int) (378 * scale));

        FacePicture picture;
        // Added before the controls, because later children are painted on top of earlier ones.
        rig.place (picture, rig.face.getLocalBounds());
        auto volume = rig.knob ("volumeParam", size ({ 39, 39, 83, 83 }));
        auto tone = rig.knob ("toneParam", size ({ 142, 39, 83, 83 }));
        auto sustain = rig.knob ("sustainParam", size ({ 245, 39, 84, 83 }));
        auto lever = rig.bypassSwitch (size ({ 40, 222, 45, 83 }));
        auto lamp = rig.lamp (size ({ 288, 248, 31, 31 }));

        // Declared after the rig and the controls and so destroyed before them, while the
        // processor it refers to still exists.
        EditorFrame editor (rig.processor, rig.face, (int) (40 * scale));
        // One column for each setting: at scale 1 that is 3 * 364 = 1092 wide and 378 + 40 = 418
        // high.
        juce::Image sheet (juce::Image::ARGB, editor.getWidth() * (int) std::size (settings), editor.getHeight(), true);
        juce::Graphics g (sheet);
        juce::Image lampLit, lampDark;

        for (size_t i = 0; i < std::size (settings); ++i)
        {
            const auto& s = settings[i];
            rig.parameter ("volumeParam").setValueNotifyingHost (s.volume);
            rig.parameter ("toneParam").setValueNotifyingHost (s.tone);
            rig.parameter ("sustainParam").setValueNotifyingHost (s.sustain);
            rig.parameter ("bypass").setValueNotifyingHost (s.bypassed ? 1.0f : 0.0f);
            // The lamp follows no parameter, so its frame is set by hand to match the bypass
            // value: 0 while bypassed, 1 otherwise.
            lamp->setFrameIndex (s.bypassed ? 0 : 1);

            if (s.pressVolume)
            {
                const auto centre = volume->getLocalBounds().getCentre().toFloat();
                volume->getSlider().mouseDown (mouseEvent (volume->getSlider(), centre, centre));
            }

            // Taken while the knob is still pressed. The lamp is then cut out at its bounds plus
            // the face's offset, at scale 1 from y 248 + 40 = 288, and copied so that the cutting
            // no longer shares pixels with the whole shot.
            const auto shot = snapshot (editor);
            g.drawImageAt (shot, editor.getWidth() * (int) i, 0);
            (s.bypassed ? lampDark : lampLit) = shot.getClippedImage (lamp->getBounds() + rig.face.getPosition()).createCopy();

            // The release must wait until the snapshot is done, since it ends the press that shows
            // the popup.
            if (s.pressVolume)
                volume->getSlider().mouseUp (mouseEvent (volume->getSlider(), {}, {}, 1, {}));
        }

        // The settings must include at least one bypassed and one active case, or one of the two
        // images would still be empty.
        EXPECT_FALSE (samePixels (lampLit, lampDark));

        if (folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile ("pedal-controls-x" + juce::String ((int) scale) + ".png");
            file.getParentDirectory().createDirectory();
            // A JUCE file stream appends to an existing file, so an old picture has to be removed
            // first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (sheet, out);
        }
    }
}

// The value popup in every theme, shown and while its value is typed in: its
// text must stay legible on its own fill.
TEST (ControlsScreenshots, ValuePopupInEveryTheme)
{
    auto look = cmn::CvLook::getSharedInstance();
    auto settings = cmn::SettingsFile::getInstance();
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_SCREENSHOT_DIR", {});
    const juce::StringArray themes { "Default", "Dark", "Light" };

    // Two columns of 160, the popup as shown and as edited, and a row of 90 for each theme: 320 by
    // 270 for three themes.
    juce::Image sheet (juce::Image::ARGB, 2 * 160, 90 * themes.size(), true);
    juce::Graphics g (sheet);

    for (int t = 0; t < themes.size(); ++t)
    {
        SCOPED_TRACE (themes[t]);
        // Applied before the rig exists, so the controls and the popup are made with this theme's
        // colours.
        look->applyTheme (cmn::getThemeTree (*settings, themes[t]));

        PedalRig rig;
        EditorFrame editor (rig.processor, rig.face, 60);
        auto volume = rig.knob ("volumeParam", { 39, 39, 83, 83 });
        const auto centre = volume->getLocalBounds().getCentre().toFloat();
        // The press brings up the popup that is fetched next, and it is not released here, so the
        // popup stays up for both pictures.
        volume->getSlider().mouseDown (mouseEvent (volume->getSlider(), centre, centre));

        auto* popup = cmn::ParamRotaryKnob::getSharedPopup();
        ASSERT_NE (popup, nullptr);
        // A fixed 160 by 90 area around the popup's centre fills one cell of the sheet whatever
        // size the popup has.
        const auto area = popup->getBounds().withSizeKeepingCentre (160, 90);
        // Brightness runs from 0 to 1, and each text colour must be at least 0.4 away from the
        // fill, lighter or darker. Text at 0.9 on a fill of 0.2 passes with 0.7, while text at 0.5
        // fails with 0.3.
        const auto& popupLook = popup->getPopupLook();
        for (const int id : std::initializer_list<int> { juce::Label::textColourId, juce::Label::textWhenEditingColourId,
                                                    juce::TextEditor::textColourId, juce::TextEditor::highlightedTextColourId })
            EXPECT_GE (std::abs (popupLook.findColour (id).getPerceivedBrightness()
                                 - popupLook.fillColour.getPerceivedBrightness()), 0.4f) << id;

        g.drawImageAt (snapshot (editor).getClippedImage (area), 0, 90 * t);
        popup->getLabel().showEditor();
        g.drawImageAt (snapshot (editor).getClippedImage (area), 160, 90 * t);
        // Passing true discards what is in the text editor, so closing it does not enter a new
        // value.
        popup->getLabel().hideEditor (true);
    }

    // The look is shared, so without this later tests would be painted in the last theme of the
    // list.
    look->applyTheme (cmn::getThemeTree (*settings, "Default"));

    if (folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("knob-popup-themes.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (sheet, out);
    }
}
