/*
 * Turns presses and drags on a component into moves of the main window around it. A press stores
 * its point and sets a flag, drags act only while that flag is set, and end clears it. The title
 * bar setting is read again on each drag.
 */
#include "look/widgets/MainWindowDragger.h"

#include "look/widgets/IMainWindow.h"
#include "look/widgets/TitleBarFunctions.h"
#include "processor/SettingsFile.h"

namespace cmn
{

bool MainWindowDragger::ownTitleBarInUse() const
{
    return isOwnTitleBarInUse (juce::AudioProcessor::wrapperType_Standalone, settings);
}

IMainWindow* MainWindowDragger::findMainWindow (juce::Component& source)
{
    return source.findParentComponentOfClass<IMainWindow>();
}

bool MainWindowDragger::begin (juce::Component& source, const juce::MouseEvent& e)
{
    auto* mainWindow = findMainWindow (source);
    if (mainWindow == nullptr)
        return false;

    // With the system's title bar (always so on Linux) the window manager moves
    // the window.
    dragging = false;
    if (! ownTitleBarInUse())
        return false;

    // The point is kept in the window's coordinates, so it does not matter which child was pressed
    // or where that child lies.
    dragStart = e.getEventRelativeTo (&mainWindow->getResizableWindow()).position.roundToInt();
    dragging = true;
    return true;
}

bool MainWindowDragger::drag (juce::Component& source, const juce::MouseEvent& e)
{
    if (! dragging)
        return false;

    auto* mainWindow = findMainWindow (source);
    if (mainWindow == nullptr)
        return false;

    auto& window = mainWindow->getResizableWindow();
    // When the window has to stay put, the event still counts as part of the drag and true is
    // returned.
    if (ownTitleBarInUse()
        && ! (options.stopWhenFullScreen && window.isFullScreen()))
        dragTopLevelWindow (dragStart, &window, e.getEventRelativeTo (&window));
    return true;
}

} // namespace cmn
