// Presses on the caps of every fader that draws one: the level faders, lying
// as in the status bar and upright, and the plate's faders in the editor.
#include "ControlTestRig.h"
#include "TestHelpers.h"
#include "editor/EditorTestHelpers.h"

#include "controls/LevelFader.h"
#include "controls/panels/MudHowlControlPanelCompact.h"
#include "look/CvLook.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

namespace
{
using Law = cvb::VolumeFaderParameter;

/** A slider and the component its value bubble opens in. */
struct Pressed
{
    const char* name;
    juce::Slider& slider;
    juce::Component& parent;
};

/** JUCE's own slider on the same 0.1 dB grid, pressed where its thumb is
    drawn, as FaderCapSlider takes a press on its cap. */
struct GridSlider : juce::Slider
{
    GridSlider() : juce::Slider (LinearVertical, NoTextBox)
    {
        setRange (0.0, 1.0);
        setSliderSnapsToMousePosition (false);
        setSize (28, 160);
    }
    double snapValue (double attempted, DragMode) override { return Law::snapPosition (attempted, -100.0); }
};
} // namespace

// A press on a fader's cap, held and let go without a move, leaves its level
// exactly as it was, on the 0.1 dB grid or not: such levels come from presets,
// the saved state and undo. A drag that comes back to where it pressed leaves
// it too, where the pointer's place stands for the level. With Ctrl held JUCE
// drags by the pointer's speed instead, from wherever the level is: a pointer
// that crosses the press line there moves the level on, and never back to the
// press's for an event, nor does its release undo the drag. The bubble the
// press opens stands inside the editor and points at the cap, beside an
// upright fader, above or below a lying one.
//
// JUCE 7.0.5's own slider shows what the faders undo: its press runs a drag of
// no length through snapValue, which puts an off-grid level on the grid. Should
// that row fail, JUCE no longer does so, and the faders' guard against it and
// its entry in docs/ARCHITECTURE.md can go.
TEST (FaderCapSlider, APressOnTheCapKeepsALevelOffTheGridAndItsBubblePointsAtTheCap)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const auto look = cmn::CvLook::getSharedInstance();

    juce::Component bar;  // the editor around the level faders
    bar.setLookAndFeel (look.get());
    bar.setSize (600, 400);
    cmn::LevelFader lying (nullptr, true), upright (nullptr, false);
    bar.addAndMakeVisible (lying);
    bar.addAndMakeVisible (upright);
    lying.setBounds (240, 300, 120, 28);
    upright.setBounds (100, 120, 28, 160);

    editortest::WrapperScope scope { true };
    MudHowlProcessor processor;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto* panel = dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel());
    ASSERT_NE (panel, nullptr);

    std::vector<Pressed> faders { { "lying level fader", lying.getSlider(), bar },
                                  { "upright level fader", upright.getSlider(), bar },
                                  { "plate's input fader", panel->getInputFader(), *editor },
                                  { "plate's output fader", panel->getOutputFader(), *editor } };
    for (auto* fader : { &lying, &upright })
        cmn::CvLook::showSliderPopupIn (fader->getSlider(), bar);

    for (const auto& f : faders)
    {
        SCOPED_TRACE (f.name);
        auto& cap = dynamic_cast<cmn::FaderCapSlider&> (f.slider);
        const auto horizontal = cap.isHorizontal();
        const auto across = (float) (horizontal ? cap.getHeight() : cap.getWidth()) / 2.0f;
        const auto point = [&] (float along) { return horizontal ? juce::Point<float> (along, across) : juce::Point<float> (across, along); };

        // JUCE drags a linear slider by the pointer's speed while Ctrl, Alt or
        // Cmd is held, and the pointer's place stands for the level otherwise.
        struct Keys
        {
            const char* name;
            juce::ModifierKeys held;
            bool byPlace;
        };
        const Keys keysHeld[] { { "no key held", {}, true }, { "Ctrl held", juce::ModifierKeys::ctrlModifier, false } };
        for (const auto& keys : keysHeld)
            for (const auto db : { -0.12, -12.34 })
            {
                SCOPED_TRACE (juce::String (keys.name) + ", " + juce::String (db) + " dB");
                const auto pressed = keys.held.withFlags (juce::ModifierKeys::leftButtonModifier);
                cap.setValue (Law::dbToPosition (db), juce::sendNotificationSync);
                const auto level = cap.getValue();
                ASSERT_NEAR (Law::positionToDb (level, -100.0), db, 1.0e-4) << "the level is off the grid";
                const auto drawn = cap.getCapBounds();
                const auto start = horizontal ? drawn.getX() : drawn.getY();
                const auto length = horizontal ? drawn.getWidth() : drawn.getHeight();

                for (const auto along : { start + 2.0f, start + length / 2.0f, start + length - 2.0f })
                {
                    SCOPED_TRACE ("pressed " + juce::String (along - start) + " px into the cap");
                    const auto at = point (along);
                    cap.mouseDown (controltest::mouseEvent (cap, at, at, 1, pressed));
                    EXPECT_EQ (cap.getValue(), level) << "pressed";

                    auto* bubble = dynamic_cast<juce::BubbleComponent*> (cap.getCurrentPopupDisplay());
                    ASSERT_NE (bubble, nullptr) << "no value bubble, or one that is not JUCE's BubbleComponent";
                    ASSERT_EQ (bubble->getParentComponent(), &f.parent);
                    // The bubble's component holds its arrow and margins: its
                    // centre tells where the bubble itself stands.
                    const auto shown = bubble->getBoundsInParent().toFloat();
                    const auto capShown = f.parent.getLocalArea (&cap, drawn);
                    EXPECT_TRUE (f.parent.getLocalBounds().toFloat().contains (shown)) << shown.toString();
                    if (horizontal)
                    {
                        EXPECT_NEAR (shown.getCentreX(), capShown.getCentreX(), 1.0f) << "the bubble points away from the cap";
                        EXPECT_FALSE (capShown.getVerticalRange().contains (shown.getCentreY())) << shown.toString();
                    }
                    else
                    {
                        EXPECT_NEAR (shown.getCentreY(), capShown.getCentreY(), 1.0f) << "the bubble points away from the cap";
                        EXPECT_FALSE (capShown.getHorizontalRange().contains (shown.getCentreX())) << shown.toString();
                    }

                    cap.mouseDrag (controltest::mouseEvent (cap, at, at, 1, pressed));
                    cap.mouseUp (controltest::mouseEvent (cap, at, at, 1, keys.held));
                    EXPECT_EQ (cap.getValue(), level) << "let go";
                }

                const auto at = point (start + length / 2.0f);
                const auto away = point (start + length / 2.0f + 5.0f);
                cap.mouseDown (controltest::mouseEvent (cap, at, at, 1, pressed));
                cap.mouseDrag (controltest::mouseEvent (cap, away, at, 1, pressed));
                EXPECT_NE (cap.getValue(), level) << "a drag moves the level";
                cap.mouseDrag (controltest::mouseEvent (cap, at, at, 1, pressed));
                const auto back = cap.getValue();
                cap.mouseUp (controltest::mouseEvent (cap, at, at, 1, keys.held));
                EXPECT_EQ (cap.getValue(), back) << "the release moved the level";
                if (keys.byPlace)
                {
                    EXPECT_EQ (back, level) << "dragged back to where it was pressed";
                }
                else
                {
                    EXPECT_NE (back, level) << "the level jumped back to the press's";
                }
            }
    }

    {
        SCOPED_TRACE ("JUCE's own slider");
        GridSlider slider;
        slider.setValue (Law::dbToPosition (-12.34), juce::dontSendNotification);
        const juce::Point<float> thumb (14.0f, slider.getPositionOfValue (slider.getValue()));
        slider.mouseDown (controltest::mouseEvent (slider, thumb, thumb));
        slider.mouseUp (controltest::mouseEvent (slider, thumb, thumb, 1, {}));
        EXPECT_NEAR (slider.getValue(), Law::dbToPosition (-12.3), 1.0e-9)
            << "JUCE's press no longer runs a drag of no length through snapValue";
    }

    bar.setLookAndFeel (nullptr);
    editortest::closeEditor (processor);
}
