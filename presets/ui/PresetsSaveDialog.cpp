/*
 * Holds the form for naming a preset and turns its two text fields into a PresetSaveInfo for
 * onSave; it writes no file itself. prepareToShow has to run before each showing, because it sets
 * isNewPreset and binds the edited file into OK's action, and okClicked reads both later. OK with
 * a name hides the parent window and then calls onSave, while Cancel and Escape just hide it.
 * Label texts and colours are set in lookAndFeelChanged, which the constructor also runs once.
 */
#include "presets/ui/PresetsSaveDialog.h"

#include "constants/ThemeColourTable.h"
#include "look/widgets/FullClientDialog.h"

namespace pdb
{

PresetsSaveDialog::PresetsSaveDialog()
{
    setName ("Save preset");

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (presetNameEditor);
    addAndMakeVisible (categoryLabel);
    addAndMakeVisible (categoryEditor);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    cancelButton.onClick = [this] { hideWindow(); };

    // The fields keep Escape to themselves; in this dialog it means Cancel.
    presetNameEditor.onEscapeKey = [this] { hideWindow(); };
    categoryEditor.onEscapeKey = [this] { hideWindow(); };

    // The labels get their texts in this call, so without it they would stay blank until the first
    // change of look.
    lookAndFeelChanged();
    setSize (defaultWidth, defaultHeight);
}

PresetsSaveDialog::~PresetsSaveDialog() = default;

void PresetsSaveDialog::prepareToShow (const cvb::Preset* preset, const juce::File& file)
{
    isNewPreset = preset == nullptr;
    const juce::String title (isNewPreset ? "Preset Saving" : "Preset Editing");
    setName (title);
    if (auto* window = getParentComponent())
        window->setName (title);

    presetNameEditor.setText (isNewPreset ? juce::String ("MyPreset") : preset->name, false);
    categoryEditor.setText (isNewPreset ? juce::String() : preset->category, false);

    // Assigning replaces the action of the previous showing, so a file from an earlier edit cannot
    // reach okClicked. The file is captured by value; preset is read during this call only and
    // need not outlive it.
    okButton.onClick = [this, file] { okClicked (file); };
}

void PresetsSaveDialog::okClicked (const juce::File& editedFile)
{
    const auto name = presetNameEditor.getText();
    if (name.isEmpty())
    {
        auto* window = getParentComponent();
        if (window == nullptr)
            return;
        auto* editor = window->findParentComponentOfClass<juce::AudioProcessorEditor>();
        cmn::FullClientDialog::showMessageBox (editor != nullptr ? static_cast<juce::Component*> (editor) : window,
                                               "Preset name must not be empty", nullptr, "Okay", adapter);
        // The form stays open with the category as typed, so the user can add a name and press OK
        // again.
        return;
    }

    // The edited preset's old file is not removed here: the save flow removes it
    // only once the preset is written, so a declined overwrite or a failed write
    // loses nothing.
    PresetSaveInfo info { name, categoryEditor.getText(), {} };
    if (! isNewPreset && editedFile.getFullPathName().isNotEmpty())
        info.replacedFile = editedFile;

    // The window goes first because onSave may lead on to a folder chooser or an overwrite
    // question.
    hideWindow();
    if (onSave)
        onSave (info);
}

void PresetsSaveDialog::hideWindow()
{
    if (auto* window = getParentComponent())
        window->setVisible (false);
}

void PresetsSaveDialog::lookAndFeelChanged()
{
    using namespace cmn::ThemeColours;

    for (auto* label : { &nameLabel, &categoryLabel })
    {
        const juce::String text (label == &nameLabel ? "Name:" : "Category:");
        label->setName (text);
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
        label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
        label->setEditable (false);
        label->setJustificationType (juce::Justification::bottomLeft);
    }

    // A temporary editor without a parent takes its highlight from the default look and feel, not
    // from this dialog's.
    const auto defaultHighlight = juce::TextEditor().findColour (juce::TextEditor::highlightColourId);
    for (auto* editor : { &presetNameEditor, &categoryEditor })
    {
        editor->setJustification (juce::Justification::centred);
        editor->setMultiLine (false);
        editor->setColour (juce::TextEditor::backgroundColourId, findColour (canvasBackground));
        editor->setColour (juce::TextEditor::textColourId, findColour (canvasText));
        editor->setColour (juce::TextEditor::highlightColourId, defaultHighlight);
        editor->setColour (juce::TextEditor::outlineColourId, findColour (popupMenuOutline).withAlpha ((juce::uint8) 0xbf));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, findColour (textEditorCaret));
        editor->setColour (juce::CaretComponent::caretColourId, findColour (textEditorCaret));
        // A new text colour applies to text entered later, so text already in the field has to be
        // recoloured here.
        editor->applyColourToAllText (findColour (canvasText));
    }
}

void PresetsSaveDialog::paint (juce::Graphics& g)
{
    g.fillAll (findColour (cmn::ThemeColours::sidebarBackground));
}

void PresetsSaveDialog::resized()
{
    auto area = getLocalBounds();
    area.removeFromBottom (bottomMargin);
    auto buttonRow = area.removeFromBottom (buttonRowHeight);

    // At 400 pixels wide, OK takes 200 and gives up 5 on its right, Cancel gives up 5 on its left:
    // two buttons of 195 with a gap of 10.
    auto okArea = buttonRow.removeFromLeft (juce::roundToInt (buttonRow.getWidth() * 0.5));
    okArea.removeFromRight (buttonHalfGap);
    buttonRow.removeFromLeft (buttonHalfGap);
    okButton.setBounds (okArea);
    cancelButton.setBounds (buttonRow);

    for (auto* row : std::initializer_list<juce::Component*> { &nameLabel, &presetNameEditor, &categoryLabel, &categoryEditor })
        row->setBounds (area.removeFromTop (rowHeight));
}

} // namespace pdb
