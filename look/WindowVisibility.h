#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    Tells whether a desktop window can be seen: mapped, not minimised and not
    wholly covered by other windows. Whatever draws on its own (meters, the
    render manager) asks first, so that a window nobody can see costs nothing.

    JUCE follows none of this on Linux, so the X server is asked directly, on a
    connection of its own whose events arrive on the message thread. A window is
    followed from the first question about it until it is destroyed. Without an
    X connection every window with a peer counts as seen.
*/
class WindowVisibility
{
public:
    /** Told on the message thread when a followed window is shown, hidden,
        covered or uncovered. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void windowVisibilityChanged() = 0;
    };

    /** Whether the window that holds c can be seen now; false when c is on no
        window. Message thread. */
    static bool canBeSeen (const juce::Component& c);

    /** Message thread. */
    static void addListener (Listener* listener);
    static void removeListener (Listener* listener);

private:
    class Watcher;
};

} // namespace cmn
