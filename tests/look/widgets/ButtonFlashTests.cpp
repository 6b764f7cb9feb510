#include "look/widgets/ButtonFlashWatch.h"

#include "TestHelpers.h"
#include "look/ButtonTimers.h"

#include "app/settings/SettingsDialog.h"
#include "constants/ThemeColourTable.h"
#include "controls/PluginStatusBar.h"
#include "editor/AboutPanel.h"
#include "look/widgets/MainToolbarButton.h"
#include "look/widgets/SmallIconButton.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testhelpers::buttonTimerRuns;

namespace
{
/** A window on the desktop holding a panel that holds a button. */
struct Window : juce::Component
{
    explicit Window (juce::Button& b) : button (b)
    {
        panel.setBounds (10, 10, 200, 100);
        button.setBounds (20, 20, 80, 28);
        panel.addAndMakeVisible (button);
        addAndMakeVisible (panel);
        setBounds (100, 100, 300, 200);
        addToDesktop (0);
        setVisible (true);
    }

    ~Window() override { removeFromDesktop(); }

    /** Presses and releases the left button on the button as the X server
        reports a quick click: nothing is painted between the two. */
    void click()
    {
        const auto at = getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        auto send = [&] (juce::ModifierKeys buttons, juce::int64 t)
        {
            getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                         juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation, t);
        };
        send (juce::ModifierKeys::leftButtonModifier, now);
        send ({}, now + 20);
    }

    juce::Component panel;
    juce::Button& button;
};
} // namespace

// A quick click makes JUCE's button show its press for a moment, on a 100 ms
// timer that runs until the button is painted again. Each button of the
// program draws itself where JUCE's painting runs that end: the timer stops
// once the button has been drawn, where it woke the program ten times a second
// for as long as the button lived.
TEST (ButtonFlash, EveryButtonOfTheProgramEndsItsPressedFlashOnceDrawn)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const struct
    {
        const char* what;
        std::function<std::unique_ptr<juce::Button>()> make;
    } buttons[] = {
        { "toolbar button", [] { return std::make_unique<cmn::MainToolbarButton>(); } },
        { "small icon button", [] { return std::make_unique<cmn::SmallIconButton>(); } },
        { "settings tab", [] { return std::make_unique<cmn::SettingsToolbarButton> ("a", "Audio"); } },
        { "about panel link",
          [] { return std::make_unique<cmn::WidePanelButton> ("b", 12, cmn::ThemeColours::panelText); } },
        { "status bar bypass", [] { return std::make_unique<cmn::PluginStatusBar::BypassButton>(); } },
    };

    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.what);
        auto button = b.make();
        Window window (*button);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button->isShowing(); }));

        window.click();
        ASSERT_TRUE (buttonTimerRuns (*button)) << "a quick click no longer starts JUCE's flash";
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! buttonTimerRuns (*button); }));
    }
}

// A button whose click closes what holds it is not painted again until that
// shows again, so its flash outlives the click. The watch on what closes ends
// it, whether the click hides it or something after the click takes it out of
// its window (as a menu goes).
TEST (ButtonFlashWatch, AButtonClosedWithWhatHoldsItEndsItsFlash)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const struct
    {
        const char* what;
        bool byTheClick;
        std::function<void (Window&)> close;
    } closings[] = {
        { "hidden by the click", true, [] (Window& w) { w.panel.setVisible (false); } },
        // Taken out before the message loop runs again, as a later message
        // that comes first does: a paint between the click and the going
        // would end the flash without the watch.
        { "taken out of its window after the click", false, [] (Window& w) { w.removeChildComponent (&w.panel); } },
    };

    for (const auto& c : closings)
    {
        SCOPED_TRACE (c.what);
        for (const bool watched : { false, true })
        {
            SCOPED_TRACE (watched ? "watched" : "not watched");
            juce::TextButton button ("Close");
            Window window (button);
            std::unique_ptr<cmn::ButtonFlashWatch> watch;
            if (watched)
                watch = std::make_unique<cmn::ButtonFlashWatch> (window.panel);
            if (c.byTheClick)
                button.onClick = [&] { c.close (window); };
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.isShowing(); }));

            window.click();
            if (! c.byTheClick)
                c.close (window);
            ASSERT_FALSE (window.panel.isShowing());
            if (watched)
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! buttonTimerRuns (button); }));
            else
                EXPECT_FALSE (testhelpers::runMessageLoopUntil ([&] { return ! buttonTimerRuns (button); }, 500))
                    << "JUCE's button now ends its flash out of sight by itself";
        }
    }
}
