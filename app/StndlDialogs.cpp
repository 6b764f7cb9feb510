/*
 * Goes through the desktop's top-level windows and closes the dialogs in each.
 */
#include "app/StndlDialogs.h"

#include "look/widgets/FullClientDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

void endOpenEditorDialogs()
{
    // Last to first, with a null check, so a list that shrinks meanwhile does no harm.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            closeAllDialogs (*window);
}

} // namespace cmn
