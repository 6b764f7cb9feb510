// The plate's faders against the scales printed beside them, at every view
// scale the settings offer.
#include "PrintedScale.h"
#include "TestHelpers.h"
#include "controls/ControlTestRig.h"
#include "editor/EditorTestHelpers.h"

#include "controls/panels/MudHowlControlPanelCompact.h"
#include "presets/UIState.h"

#include <gtest/gtest.h>

#include <set>

// A drag by the printed distance between any two marks of a fader's scale
// lands on the second mark's level exactly, and the cap then stands on that
// mark within half a pixel of the screen: the cap travels the printed scale's
// length, not the whole pixels JUCE lays a slider out in. The distance is read
// off the scale as the window shows it (its marks lie on one line, which the
// test fits), and the drag moves the pointer by it to the fraction of a pixel.
// So does a drag, by whole pixels of the screen, that brings the cap's centre
// onto any row of pixels the second mark is drawn on, as the window shows it.
TEST (PlateFaders, ADragFromMarkToMarkLandsOnTheSecondMarksLevelAndTheCapOnItsMark)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const auto positions = platetest::printedPositions();

    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        editortest::WrapperScope scope { true };
        MudHowlProcessor processor;
        cmn::setUIStateProperty (processor.getUIState(), "view_scale", scale);
        auto* editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* panel = dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel());
        ASSERT_NE (panel, nullptr);
        ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), scale);

        for (auto [fader, name, left] : { std::tuple { &panel->getInputFader(), "input", true },
                                          std::tuple { &panel->getOutputFader(), "output", false } })
        {
            SCOPED_TRACE (name);
            const auto printed = platetest::printedScale (*editor, *fader, left, scale);
            ASSERT_EQ (printed.marks.size(), positions.size()) << "marks printed beside the fader";

            // What the fader holds on each mark, as its parameter keeps it.
            std::vector<double> onMark;
            for (const auto p : positions)
            {
                fader->setValue (p, juce::sendNotificationSync);
                onMark.push_back (fader->getValue());
            }

            std::set<size_t> capSeenOn;
            for (size_t from = 0; from < positions.size(); ++from)
                for (size_t to = 0; to < positions.size(); ++to)
                {
                    if (from == to)
                        continue;
                    SCOPED_TRACE (juce::String ("from mark ") + juce::String ((int) from) + " to mark " + juce::String ((int) to));
                    const auto distance = printed.at (positions[to]) - printed.at (positions[from]);

                    // To the fraction of a pixel, and as a hand moves a pointer:
                    // by whole pixels of the screen, the nearest to the distance,
                    // and those that end on each row of the mark's ink.
                    fader->setValue (onMark[from], juce::sendNotificationSync);
                    const auto rowOfCap = std::floor ((printed.origin + fader->getCapBounds().getCentreY()) * scale);
                    std::vector<double> drags { distance, std::round (distance * scale) / scale };
                    for (const auto row : printed.rows[to])
                        drags.push_back ((row - rowOfCap) / scale);

                    for (const auto by : drags)
                    {
                        fader->setValue (onMark[from], juce::sendNotificationSync);
                        const auto grip = fader->getCapBounds().getCentreY();
                        const auto end = grip + (float) by;
                        const auto middle = (float) fader->getWidth() / 2.0f;
                        const auto at = [middle] (float y) { return juce::Point<float> (middle, y); };
                        fader->mouseDown (controltest::mouseEvent (*fader, at (grip), at (grip)));
                        fader->mouseDrag (controltest::mouseEvent (*fader, at ((grip + end) / 2.0f), at (grip)));
                        fader->mouseDrag (controltest::mouseEvent (*fader, at (end), at (grip)));
                        fader->mouseUp (controltest::mouseEvent (*fader, at (end), at (grip), 1, {}));
                        EXPECT_EQ (fader->getValue(), onMark[to]) << fader->getTextFromValue (fader->getValue()) << " for "
                                                                  << fader->getTextFromValue (onMark[to]) << " by "
                                                                  << by * scale << " px of the screen";
                    }

                    if (capSeenOn.insert (to).second)
                    {
                        EXPECT_NEAR (platetest::capLine (*editor, *fader, scale), printed.marks[to], 0.5 / scale)
                            << "the cap stands off the mark";
                    }
                }
        }

        editortest::closeEditor (processor);
    }
}
