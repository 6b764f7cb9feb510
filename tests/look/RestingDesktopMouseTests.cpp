#include "look/RestingDesktopMouse.h"

#include "look/PrivateTimer.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using cmn::RestingDesktopMouse;

namespace
{
/** A window with a text box, which JUCE makes a global mouse listener. */
struct Area : juce::Component
{
    Area()
    {
        box.setBounds (20, 20, 160, 24);
        addAndMakeVisible (box);
        setBounds (100, 100, 300, 200);
        addToDesktop (0);
        setVisible (true);
    }

    ~Area() override { removeFromDesktop(); }

    /** Sends the mouse as the X server would report it, in the area's own
        coordinates; a place outside the area leaves it. */
    void sendMouse (juce::Point<int> where, juce::ModifierKeys buttons = {})
    {
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(), buttons,
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::Time::currentTimeMillis());
    }

    juce::TextEditor box;
};

/** Whether JUCE's desktop polls the mouse now. */
bool polling() { return cmn::privateTimerOf (juce::Desktop::getInstance()).isTimerRunning(); }
} // namespace

// JUCE's desktop polls the mouse for as long as a text box exists. The rest
// stops that at once and keeps it stopped: after every mouse event the desktop
// hands its listeners (it starts polling again just before), on its own look
// after a listener came or went, and while nothing happens.
TEST (RestingDesktopMouse, TheDesktopPollsTheMouseOnlyUntilTheRestStopsItAgain)
{
    MUDHOWL_REQUIRE_DISPLAY();
    Area area;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return area.isShowing(); }));
    area.sendMouse ({ 250, 150 });
    ASSERT_TRUE (polling()) << "a text box no longer sets JUCE's desktop polling the mouse";

    {
        RestingDesktopMouse rest;
        EXPECT_FALSE (polling());

        const auto left = juce::ModifierKeys::leftButtonModifier;
        const struct
        {
            const char* what;
            juce::Point<int> where;
            juce::ModifierKeys buttons;
        } events[] = {
            { "move", { 240, 140 }, {} },
            { "enter the text box", { 50, 30 }, {} },
            { "press", { 50, 30 }, left },
            { "drag", { 90, 32 }, left },
            { "release", { 90, 32 }, {} },
            { "leave the text box", { 250, 150 }, {} },
            { "leave the window", { 400, 300 }, {} },
        };
        for (const auto& e : events)
        {
            SCOPED_TRACE (e.what);
            area.sendMouse (e.where, e.buttons);
            EXPECT_FALSE (polling());
        }

        // A listener that comes or goes sets it polling again with no mouse
        // event to hear; the rest's next look stops it.
        auto another = std::make_unique<juce::TextEditor>();
        for (const char* what : { "a text box made", "a text box gone" })
        {
            SCOPED_TRACE (what);
            EXPECT_TRUE (polling());
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return ! polling(); }, 3 * RestingDesktopMouse::lookPeriodMs));
            testhelpers::runMessageLoopUntil ([] { return polling(); }, 300);
            EXPECT_FALSE (polling()) << "it polled again while nothing happened";
            another.reset();
        }
    }

    // Once the rest goes, the desktop polls again as JUCE has it.
    area.sendMouse ({ 240, 140 });
    EXPECT_TRUE (polling());
}
