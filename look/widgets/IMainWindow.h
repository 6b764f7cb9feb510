#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    Marks the standalone program's main window, so that pieces inside it can
    find it (findParentComponentOfClass<IMainWindow>) without knowing the
    application. Message thread.
*/
class IMainWindow
{
public:
    virtual ~IMainWindow() = default;

    /** The window itself. */
    virtual juce::ResizableWindow& getResizableWindow() noexcept = 0;
};

} // namespace cmn
