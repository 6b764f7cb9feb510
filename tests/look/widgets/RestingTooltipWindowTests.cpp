#include "look/widgets/RestingTooltipWindow.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
struct Area : juce::Component
{
    Area()
    {
        knob.setTooltip ("Sustain");
        knob.setBounds (20, 20, 40, 40);
        addAndMakeVisible (knob);
        setBounds (100, 100, 300, 200);
        addToDesktop (0);
        setVisible (true);
    }

    ~Area() override
    {
        tips.reset();
        removeFromDesktop();
    }

    /** Moves the mouse as the X server would report it, in the area's own coordinates. */
    void moveMouseTo (juce::Point<int> where)
    {
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(), {},
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::Time::currentTimeMillis());
    }

    juce::TextButton knob;
    std::unique_ptr<cmn::RestingTooltipWindow> tips;
};

constexpr int delayMs = 150;
} // namespace

// The window rests until the mouse moves over the area, looks while it moves
// and for as long as a tip takes to appear after, then rests again; the
// mouse moving on or leaving wakes it.
TEST (RestingTooltipWindow, LooksOnlyWhileTheMouseMovesOverItsArea)
{
    MUDHOWL_REQUIRE_DISPLAY();
    Area area;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return area.isShowing(); }));
    area.moveMouseTo ({ 250, 150 });
    area.tips = std::make_unique<cmn::RestingTooltipWindow> (area, delayMs);
    EXPECT_FALSE (area.tips->isLooking());

    area.moveMouseTo ({ 40, 40 });
    const auto movedAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (area.tips->isLooking());
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! area.tips->isLooking(); }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - movedAt, delayMs) << "it rested before a tip could appear";

    area.moveMouseTo ({ 250, 150 });
    EXPECT_TRUE (area.tips->isLooking());
    area.moveMouseTo ({ 500, 400 });
    EXPECT_TRUE (area.tips->isLooking());
}

// Where the mouse comes to rest on a component with a tip, the tip shows and
// stays while the window rests, and goes when the mouse moves off. A tip shows
// only in the program that has the input focus: this runs with the tests
// that type real keys, alone.
TEST (RealKeys, ATipShowsWhereTheMouseRestsAndStaysWhileTheTooltipWindowRests)
{
    MUDHOWL_REQUIRE_DISPLAY();
    Area area;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return area.isShowing(); }));
    area.toFront (true);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return area.getPeer()->isFocused() && juce::Process::isForegroundProcess(); }));
    area.moveMouseTo ({ 250, 150 });
    area.tips = std::make_unique<cmn::RestingTooltipWindow> (area, delayMs);

    area.moveMouseTo ({ 40, 40 });
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return area.tips->isVisible(); }));
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! area.tips->isLooking(); }));
    EXPECT_TRUE (area.tips->isVisible());

    area.moveMouseTo ({ 250, 150 });
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! area.tips->isVisible(); }));
}
