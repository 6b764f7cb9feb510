#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class IMainWindow;
class SettingsFile;

/**
    Moves the standalone main window while the program draws its own title bar
    in place of the system's: a press on a strip that stands in for the title
    bar starts a drag, and the drags move the window through dragTopLevelWindow.
    On Linux the window manager draws the title bar, so no drag ever starts.
    Whether the own title bar is in use is read from the settings store it is
    given, which must outlive it.
    Message thread.
*/
class MainWindowDragger
{
public:
    struct Options
    {
        /** Leaves a full-screen window where it is. */
        bool stopWhenFullScreen = false;
    };

    MainWindowDragger (SettingsFile& settingsToUse, Options optionsToUse)
        : settings (settingsToUse), options (optionsToUse) {}

    /** When source lies in the main window: forgets any drag, and starts one
        when the own title bar is in use. True when a drag started (the caller
        then takes the press). */
    bool begin (juce::Component& source, const juce::MouseEvent& e);

    /** Moves the window during a drag; true when the event belonged to a drag
        inside the main window. */
    bool drag (juce::Component& source, const juce::MouseEvent& e);

    void end() noexcept { dragging = false; }

    /** The main window that holds source, or null outside the standalone program. */
    static IMainWindow* findMainWindow (juce::Component& source);

private:
    bool ownTitleBarInUse() const;

    SettingsFile& settings;
    Options options;
    juce::Point<int> dragStart;
    bool dragging = false;
};

} // namespace cmn
