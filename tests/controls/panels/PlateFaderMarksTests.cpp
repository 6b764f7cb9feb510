// The plate's faders against the scales printed beside them, at every view
// scale the settings offer.
#include "PrintedScale.h"
#include "TestHelpers.h"
#include "controls/ControlTestRig.h"
#include "editor/EditorTestHelpers.h"
#include "editor/UpdateTestHelpers.h"

#include "controls/panels/MudHowlControlPanelCompact.h"
#include "presets/UIState.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** The product's editor as the standalone program makes it, at a view scale,
    and its plate; the editor is closed at the end. */
struct PlateAtScale
{
    explicit PlateAtScale (float scale)
    {
        cmn::setUIStateProperty (processor.getUIState(), "view_scale", scale);
        editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
        panel = editor != nullptr ? dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel()) : nullptr;
    }

    ~PlateAtScale() { editortest::closeEditor (processor); }

    editortest::WrapperScope scope { true };
    MudHowlProcessor processor;
    cmn::PluginEditor* editor = nullptr;
    MudHowlControlPanelCompact* panel = nullptr;
};

/** A mouse on a desktop window, moved as the X server reports it: by whole
    physical pixels of the window, handed to the window as JUCE's X window
    hands them on. Each drag comes a second after the last, never the second
    half of a double click (which returns a fader to 0 dB). */
struct HandOnWindow
{
    juce::ComponentPeer& peer;
    juce::int64 time = juce::Time::currentTimeMillis();

    void at (juce::Point<int> pixel, bool down)
    {
        const auto mods = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (
            down ? juce::ModifierKeys::leftButtonModifier : 0);
        juce::ModifierKeys::currentModifiers = mods;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pixel.toFloat() / (float) peer.getPlatformScaleFactor(),
                               mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 10);
    }

    /** Presses at from, moves to to by way of three places between, and lets go there. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        time += 1000;
        at (from, false);
        at (from, true);
        for (int step = 1; step <= 4; ++step)
            at (from + (to - from) * step / 4, true);
        at (to, false);
    }
};
} // namespace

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
        PlateAtScale plate (scale);
        auto* editor = plate.editor;
        auto* panel = plate.panel;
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
    }
}

// A release with the pointer on any row of physical pixels that a printed
// mark's line lights in the window gives the mark's level, after a press on
// any row the cap's line lights and a drag from the marks on both sides and
// from minus infinity, at every view scale the settings offer and at 175 and
// 200 %, which a stored scale gives. The rows are read off the window's own
// painting: every row that shows ink of the line above the plate around it,
// down to a twentieth of the line's brightest row, soft edge included, which
// the plate's picture and its resampling spread over rows the line's
// thickness alone does not reach. The pointer reaches the window as the X
// server's events do, in its physical pixels: JUCE maps those to the editor
// by the view scale, but paints the editor stretched onto the window's whole
// pixels and lays the plate's picture onto the nearest whole pixel. The
// editor stands at three places down its window, which make the window a
// fraction of a pixel larger or smaller than the view scale would at each
// fractional scale. What the window shows once the output fader's cap was
// let go on -12 dB is saved for a person to look at:
// plate-fader-on-a-mark-<scale>.png under build/screenshots/.
TEST (PlateFaders, AReleaseOnAnyRowAPrintedMarksLineLightsGivesTheMarksLevel)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const auto positions = platetest::printedPositions();
    const auto minusTwelve = (size_t) (std::find (std::begin (platetest::printedLevels), std::end (platetest::printedLevels), -12.0)
                                       - std::begin (platetest::printedLevels));

    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f })
        for (const auto offset : { 0, 1, 3 })
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + ", the editor " + juce::String (offset) + " units down its window");
            PlateAtScale plate (scale);
            auto* editor = plate.editor;
            auto* panel = plate.panel;
            ASSERT_NE (panel, nullptr);
            juce::Component content;
            content.setSize (editor->getWidth(), editor->getHeight() + offset);
            content.addAndMakeVisible (*editor);
            editor->setTopLeftPosition (0, offset);
            auto window = std::make_unique<editortest::TestWindow> (content);
            auto* peer = window->getPeer();
            ASSERT_NE (peer, nullptr);
            auto& top = peer->getComponent();
            const auto shown = [peer] { return platetest::shownByWindow (*peer); };
            HandOnWindow hand { *peer };

            for (auto [fader, name, left] : { std::tuple { &panel->getInputFader(), "input", true },
                                              std::tuple { &panel->getOutputFader(), "output", false } })
            {
                SCOPED_TRACE (name);
                const auto printed = platetest::printedScale (top, *fader, left, scale, shown, 1.0 / 20.0);
                ASSERT_EQ (printed.rows.size(), positions.size()) << "marks printed beside the fader";

                // What the fader holds on each mark, as its parameter keeps it,
                // and the rows of the window that the cap's line lights there.
                std::vector<double> onMark;
                std::vector<std::vector<int>> capLine;
                for (const auto p : positions)
                {
                    fader->setValue (p, juce::sendNotificationSync);
                    onMark.push_back (fader->getValue());
                    capLine.push_back (platetest::capRows (shown(), top, *fader, scale).lit);
                }
                const auto column = juce::roundToInt (top.getLocalArea (fader, fader->getLocalBounds()).toFloat().getCentreX() * scale);

                for (size_t to = 0; to < positions.size(); ++to)
                {
                    std::set<size_t> starts { to + 1, positions.size() - 1 };
                    if (to > 0)
                        starts.insert (to - 1);

                    for (const auto from : starts)
                    {
                        if (from == to || from >= positions.size())
                            continue;
                        for (const auto pressed : capLine[from])
                            for (const auto row : printed.rows[to])
                            {
                                fader->setValue (onMark[from], juce::sendNotificationSync);
                                hand.drag ({ column, pressed }, { column, row });
                                EXPECT_EQ (fader->getValue(), onMark[to])
                                    << fader->getTextFromValue (fader->getValue()) << " for " << fader->getTextFromValue (onMark[to])
                                    << " let go on row " << row << " of the mark's rows " << printed.rows[to].front() << " to "
                                    << printed.rows[to].back() << ", pressed at " << fader->getTextFromValue (onMark[from])
                                    << " on row " << pressed << " of the cap's line's " << capLine[from].front() << " to "
                                    << capLine[from].back();
                            }
                    }

                    if (to == minusTwelve && ! left && offset == 0)
                    {
                        EXPECT_TRUE (updatetest::savePng (shown(), "plate-fader-on-a-mark-" + juce::String (juce::roundToInt (scale * 100.0f))
                                                                       + ".png"));
                    }
                }
            }
        }
}
