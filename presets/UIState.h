#pragma once

#include "presets/UIStateIDs.h"
#include "processor/NonParamsValueTreeState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cvb
{

/**
    The processor's handle on its user-interface values: the "ui_state" tree of
    the non-parameter state, saved and restored with the processor's state.

    It can follow one component at a time: attachTo sizes the component from the
    stored "width" and "height" (or the default size) and every later resize is
    written back, so an editor reopens at the size it had. Other code keeps its
    own view values in the same tree through getTree().

    Message thread only.
*/
class UIState : private juce::ComponentListener
{
public:
    static constexpr int defaultWidth = 1024; ///< pixels, when the tree holds no size
    static constexpr int defaultHeight = 800; ///< pixels

    /** Gives the holder an empty "ui_state" tree when its tree is not valid yet. */
    explicit UIState (NonParamsValueTreeState& holder);
    ~UIState() override;

    /** Starts following the component (nothing when one is already followed) and
        sets its bounds to (0, 0, stored width, stored height), or the default
        size unless the tree holds both "width" and "height". */
    virtual void attachTo (juce::Component& component);

    /** The component being followed, or null. */
    juce::Component* getAttachedComponent() const noexcept { return attached; }

    /** The non-parameter state object that owns the tree. */
    NonParamsValueTreeState& getHolder() const noexcept { return holder; }

    /** The "ui_state" tree (a shared handle: writes reach the processor's state). */
    juce::ValueTree getTree() const { return holder.state; }

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;

    NonParamsValueTreeState& holder;
    juce::Component* attached = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UIState)
};

} // namespace cvb

namespace cmn
{

/** The property of the UI state tree as an integer, or defaultValue when the tree
    does not hold it or there is no UI state object. */
int getUIStateInt (const cvb::UIState* uiState, const juce::String& name, int defaultValue);

/** The property of the UI state tree as a float, or defaultValue when the tree
    does not hold it or there is no UI state object. */
float getUIStateFloat (const cvb::UIState* uiState, const juce::String& name, float defaultValue);

/** Sets a property of the UI state tree without undo; listeners of the tree hear
    it when the value changed. Nothing happens without a UI state object or a
    valid tree. */
void setUIStateProperty (cvb::UIState* uiState, const juce::String& name, const juce::var& value);

} // namespace cmn
