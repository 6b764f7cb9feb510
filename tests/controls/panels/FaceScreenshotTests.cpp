#include "editor/EditorTestHelpers.h"

#include "controls/CPUMeter.h"
#include "controls/OsControl.h"
#include "controls/panels/MudHowlControlPanelCompact.h"
#include "presets/UIState.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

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
} // namespace

// Pictures for a person to look at: the whole product editor with the pedal
// face, meters showing a signal, in each built-in theme at 75, 100 and 150 %
// (drawn at the screen's pixel size, so the face's print is seen as a user
// sees it), and the oversampling and CPU call-outs open over it at 100 %, under
// build/screenshots/.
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

            if (scale != 1.0f)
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
                EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                                      juce::String ("face-callout-") + name + "-" + theme + ".png"));
                box->dismiss();
                testhelpers::runMessageLoopUntil ([b = button] { return b->getCallOutBox() == nullptr; });
            }
        }

        settings.setProperty ("theme_name", "Default", nullptr);
        closeEditor (p);
        p.releaseResources();
    }
}
