#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
class SettingsFile;
}

/** The global setting StateKeys::nativeWindow of the settings store: true when the
    standalone window should show the system's title bar; false when the
    setting is absent. Message thread. */
bool isNativeWindowSetting (cmn::SettingsFile& settings);

namespace cmn
{

/** Whether the program draws its own title bar in place of the system's: only
    in the standalone build, with StateKeys::nativeWindow off, on a platform whose
    windows can lend their title-bar area to the content. An X11 window cannot
    (the window manager draws the title bar outside it), so on Linux this is
    always false and the window manager's title bar moves and closes the window.
    Message thread. */
bool isOwnTitleBarInUse (juce::AudioProcessor::WrapperType wrapperType, SettingsFile& settings);

/** Moves `window`'s native peer so that the point grabbed at `mouseDownPoint`
    (window coordinates) follows the pointer of `eventInWindow`; keeps the
    peer's size. Does nothing for a null window or one without a peer. */
void dragTopLevelWindow (juce::Point<int> mouseDownPoint,
                         juce::Component* window,
                         const juce::MouseEvent& eventInWindow);

} // namespace cmn
