#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class PluginProcessor;
class RenderManager;

/**
    What controls, control panels and dialogs need of the editor that shows
    them: the processor (parameters, measurers, load, undo history, view state,
    and the process-wide settings store and adapter it holds), the render
    manager, the editor as the parent of pop-ups, and the panels' drag hook.

    It lets those pieces sit below the editor shell: they know this face, not
    the shell. cmn::PluginEditor is the one implementation. Message thread only.
*/
class IEditorContext
{
public:
    virtual ~IEditorContext() = default;

    virtual PluginProcessor& getPluginProcessor() const noexcept = 0;

    /** Null before the editor has made one. */
    virtual RenderManager* getRenderManager() const noexcept = 0;

    /** Parent of call-out boxes and value pop-ups, and the space their positions are given in. */
    virtual juce::Component& getEditorComponent() noexcept = 0;

    /** Told the centre, in screen coordinates, of a control panel being dragged. */
    virtual void controlPanelDragged (juce::Point<int> centre) = 0;

    /** Id of the embedded emblem a collapsed control-panel frame shows. */
    virtual int getLogoImageId() = 0;

    /** The context of the editor that shows c (c itself or an ancestor), or null. */
    static IEditorContext* find (juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (auto* context = dynamic_cast<IEditorContext*> (p))
                return context;
        return nullptr;
    }
};

} // namespace cmn
