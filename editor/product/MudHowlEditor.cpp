/*
 * Supplies the product's two control panels and its preset bar width, and creates the editor for
 * the product's processor.
 */
#include "editor/product/MudHowlEditor.h"

#include "controls/panels/MudHowlControlPanelCompact.h"
#include "controls/panels/MudHowlCtrlPanel.h"
#include "effects/product/AppAdapterImpl.h"
#include "effects/product/MudHowlProcessor.h"

std::unique_ptr<cmn::PluginControlPanel> MudHowlEditor::createControlPanel()
{
    return std::make_unique<MudHowlCtrlPanel> (*this);
}

std::unique_ptr<cmn::PluginControlPanel> MudHowlEditor::createCompactControlPanel()
{
    return std::make_unique<MudHowlControlPanelCompact> (*this);
}

int MudHowlEditor::getPresetBarWidth (bool& centred)
{
    centred = false;
    return 350;
}

// The product processor's editor is made here, beside the editor, so that the
// processor layer includes nothing of the GUI.
juce::AudioProcessorEditor* MudHowlProcessor::createEditor()
{
    auto editor = std::make_unique<MudHowlEditor> (*this);
    // Spaces in the product name become underscores: "Two Words" would give "Two_Words.json" after
    // the base address.
    const auto updateDocument = juce::String (AppAdapterImpl::updateBaseUrl)
                              + getAdapter().getProductString().replace (" ", "_") + ".json";
    // A separate step after construction, when virtual calls reach this class's overrides. Until
    // release, the unique_ptr deletes the editor should this throw.
    editor->finishConstruction (getSavedWindowSize(), updateDocument);
    return editor.release();
}
