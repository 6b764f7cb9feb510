#pragma once

#include "processor/LevelMeasurer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cvb
{
class UIState;
}

namespace cmn
{

class IAppAdapter;
class RenderManager;
class SettingsFile;

/**
    What controls, control panels and dialogs need of the editor that shows
    them, and no more: the parameters (the tree, the list, and attachments made
    the way the processor makes them), the undo history, the view state, the
    process-wide settings store and adapter, the level and load measurers, the
    render manager, the editor as the parent of pop-ups, and the panels' drag
    hook. The processor itself stays behind this face.

    It lets those pieces sit below the editor shell: they know this face, not
    the shell. cmn::PluginEditor is the one implementation, answering from its
    processor. Message thread only.
*/
class IEditorContext
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    virtual ~IEditorContext() = default;

    //==============================================================================
    /** The processor's parameter tree: a parameter by ID, its raw value, listeners. */
    virtual juce::AudioProcessorValueTreeState& getParameterTree() const noexcept = 0;

    /** Every parameter of the processor, in its order. */
    virtual const juce::Array<juce::AudioProcessorParameter*>& getParameters() const noexcept = 0;

    /** Binds a control to the parameter with that ID, as the processor binds it
        (a product may drive more than the parameter); the caller owns the result. */
    virtual SliderAttachment* createSliderAttachment (const juce::String& parameterID, juce::Slider& slider) = 0;
    virtual ButtonAttachment* createButtonAttachment (const juce::String& parameterID, juce::Button& button) = 0;
    virtual ComboBoxAttachment* createComboBoxAttachment (const juce::String& parameterID, juce::ComboBox& comboBox) = 0;

    /** The processor's undo history. */
    virtual juce::UndoManager& getUndoManager() const noexcept = 0;

    /** The processor's view state (view mode, collapsed frame and the like); may be null. */
    virtual cvb::UIState* getUIState() const noexcept = 0;

    /** The process-wide settings store. */
    virtual const std::shared_ptr<SettingsFile>& getSettings() const noexcept = 0;

    /** The application adapter. */
    virtual IAppAdapter& getAdapter() const noexcept = 0;

    virtual const LevelMeasurer::Ptr& getInputLevelMeasurer() const noexcept = 0;
    virtual const LevelMeasurer::Ptr& getOutputLevelMeasurer() const noexcept = 0;

    /** The processing load, as a proportion of the time a block may take. */
    virtual const juce::AudioProcessLoadMeasurer& getLoadMeasurer() const noexcept = 0;

    //==============================================================================
    /** Null before the editor has made one. */
    virtual RenderManager* getRenderManager() const noexcept = 0;

    /** Parent of call-out boxes and value pop-ups, and the space their positions are given in. */
    virtual juce::Component& getEditorComponent() noexcept = 0;

    /** Told the centre, in screen coordinates, of a control panel being dragged. */
    virtual void controlPanelDragged (juce::Point<int> centre) = 0;

    /** Id of the embedded emblem a collapsed control-panel frame shows. */
    virtual int getLogoImageId() = 0;
};

} // namespace cmn
