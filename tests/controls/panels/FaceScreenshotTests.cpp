#include "editor/EditorTestHelpers.h"

#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/OsControl.h"
#include "controls/panels/MudHowlControlPanelCompact.h"
#include "presets/UIState.h"
#include "processor/SettingsFile.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

#include <array>

using namespace editortest;

namespace
{
bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** A sine of the given peak through the processor's audio path, in blocks. */
void playSine (juce::AudioProcessor& p, float peak, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    static double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = peak * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        p.processBlock (buffer, midi);
    }
}

/** Puts the faders and the meters' bars exactly on marks of the printed scales: the input fader
    at -20 dB and its meter's bars at 0 and -20 dB, the output fader at -6 dB and its bars at -6
    and -40 dB. The bars keep these levels until their meter's next tick. */
void putOnMarks (cmn::PluginControlPanelCompact& panel)
{
    using Law = cvb::VolumeFaderParameter;
    panel.getInputFader().setValue (Law::dbToPosition (-20.0));
    panel.getOutputFader().setValue (Law::dbToPosition (-6.0));

    const std::pair<cmn::PluginControlPanelCompact::LevelMeter*, std::array<double, 2>> meters[] {
        { &panel.getInputMeter(), { 0.0, -20.0 } }, { &panel.getOutputMeter(), { -6.0, -40.0 } }
    };
    for (auto& [meter, levels] : meters)
    {
        meter->update();
        ASSERT_EQ (meter->getNumBars(), 2);
        for (int i = 0; i < 2; ++i)
        {
            // The meters' own law: the same as the faders'.
            meter->getBar (i)->level = (float) Law::dbToPosition (levels[(size_t) i]);
            meter->getBar (i)->clip = 0.0f;
            meter->getBar (i)->repaint();
        }
    }
}
} // namespace

// Pictures for a person to look at: the whole product editor with the pedal
// face, meters showing a signal, in each built-in theme at 75, 100 and 150 %
// (drawn at the screen's pixel size, so the face's and the plate's print is
// seen as a user sees it), the oversampling and CPU call-outs open over it at
// 100 %, and at each scale the faders and meter bars of the product's plate and
// of the framework's default plate put exactly on printed marks, to see that
// the marks stand where the controls do; under build/screenshots/.
// tools/art/label_heights.py measures their print: the product's plate stands
// at (0, 32) in the editor, the default plate at (0, 0), both times the scale.
TEST (FaceScreenshots, TheProductEditorInEveryThemeAtEachScale)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const float scale : { 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f));
        WrapperScope scope (true);
        MudHowlProcessor p;
        cmn::setUIStateProperty (p.getUIState(), "view_scale", scale);
        p.setPlayConfigDetails (2, 2, 48000.0, 480);
        p.prepareToPlay (48000.0, 480);
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (*editor);
        auto* panel = dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel());
        ASSERT_NE (panel, nullptr);
        auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();

        for (const juce::String theme : { "Default", "Dark", "Light" })
        {
            SCOPED_TRACE (theme);
            settings.setProperty ("theme_name", theme, nullptr);

            playSine (p, 0.5f, 10);
            panel->getInputMeter().update();
            panel->getOutputMeter().update();
            // A load that wanders between about 10 and 40 %, so the graphs show a curve.
            auto& load = const_cast<juce::AudioProcessLoadMeasurer&> (p.getLoadMeasurer());
            load.reset (48000.0, 480);
            for (int i = 0; i < 240; ++i)
            {
                for (int b = 0; b < 20; ++b)
                    load.registerRenderTime (2.5 + 1.5 * std::sin (i * 0.13) + 0.6 * std::sin (i * 0.71), 480);
                panel->getCPUMeter().sampleLoad();
                if (i % 2 == 0)
                    panel->getCPUMeter().updateLongHistory();
            }
            testhelpers::runMessageLoopUntil ([] { return false; }, 100);
            EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, scale),
                                  "face-editor-" + theme + "-" + percent + ".png"));

            if (scale < 1.0f)
                continue;

            const std::pair<cmn::StatusBarButton*, const char*> buttons[] { { &panel->getDryWetControl(), "drywet" },
                                                                            { &panel->getOsControl(), "oversampling" },
                                                                            { &panel->getCPUMeter(), "cpu" } };
            for (auto [button, name] : buttons)
            {
                auto event = [button] (juce::ModifierKeys mods)
                {
                    const auto now = juce::Time::getCurrentTime();
                    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, button, button, now, {}, now, 1, false);
                };
                button->mouseDown (event (juce::ModifierKeys::leftButtonModifier));
                button->mouseUp (event ({}));
                auto* box = button->getCallOutBox();
                ASSERT_NE (box, nullptr);
                testhelpers::runMessageLoopUntil ([] { return false; }, 100);
                EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, scale),
                                      juce::String ("face-callout-") + name + "-" + theme + "-" + percent + ".png"));

                if (auto* popup = dynamic_cast<cmn::DryWetControl::ButtonPopup*> (box->getChildComponent (0)))
                {
                    SCOPED_TRACE ("the value bubble of a drag stands beside the slider");
                    auto& slider = popup->getSelector();
                    const auto thumb = slider.getThumbBounds().getCentre();
                    auto drag = [&] (juce::Point<float> at, juce::ModifierKeys mods)
                    {
                        const auto now = juce::Time::getCurrentTime();
                        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f,
                                                 0.0f, 0.0f, 0.0f, &slider, &slider, now, thumb, now, 1, false);
                    };
                    slider.mouseDown (drag (thumb, juce::ModifierKeys::leftButtonModifier));
                    slider.mouseDrag (drag (thumb + juce::Point<float> (-30.0f, 0.0f), juce::ModifierKeys::leftButtonModifier));
                    auto* bubble = slider.getCurrentPopupDisplay();
                    ASSERT_NE (bubble, nullptr);
                    testhelpers::runMessageLoopUntil ([] { return false; }, 50);

                    // The bubble's window holds its arrow and margins: its
                    // centre tells where the bubble itself stands.
                    const auto shown = bubble->getBoundsInParent().getCentre();
                    const auto track = editor->getLocalArea (&slider, slider.getLocalBounds());
                    EXPECT_TRUE (shown.x < track.getX() || shown.x > track.getRight()) << shown.toString();
                    EXPECT_TRUE (shown.y >= track.getY() && shown.y <= track.getBottom()) << shown.toString();
                    EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, scale),
                                          "face-callout-drywet-drag-" + theme + "-" + percent + ".png"));
                    slider.mouseUp (drag (thumb + juce::Point<float> (-30.0f, 0.0f), {}));
                }
                box->dismiss();
                testhelpers::runMessageLoopUntil ([b = button] { return b->getCallOutBox() == nullptr; });
            }
        }

        settings.setProperty ("theme_name", "Default", nullptr);
        putOnMarks (*panel);
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, scale),
                              "face-marks-" + percent + ".png"));
        {
            cmn::PluginControlPanelCompact plate (*editor, -1, 0.5f);
            plate.resized();
            playSine (p, 0.5f, 1); // its meters learn the channel count
            putOnMarks (plate);
            EXPECT_TRUE (savePng (plate.createComponentSnapshot (plate.getLocalBounds(), true, scale),
                                  "default-plate-marks-" + percent + ".png"));
        }

        closeEditor (p);
        p.releaseResources();
    }
}
