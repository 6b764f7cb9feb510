#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    What the processor asks of its open editor when processing code must inform
    or ask the user. The editor implements it with its in-editor dialogs, so
    that the processor needs nothing of the GUI. Message thread.
*/
class EditorDialogHost
{
public:
    virtual ~EditorDialogHost() = default;

    /** Shows content over the editor, which takes ownership of it; dimLevel is
        the veil's opacity, 0 to 1. */
    virtual void showNotification (const juce::String& title, juce::Component* content,
                                   bool showDismissButton, bool dismissOnClickOutside, float dimLevel) = 0;

    /** The question with the confirming button (result 1) and "Cancel"
        (result 0); the callback (may be null) belongs to the box from now on. */
    virtual void askUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                          const juce::String& confirmText) = 0;

    /** The text with one button (result 1); the callback (may be null) belongs
        to the box from now on. */
    virtual void showMessage (const juce::String& text, juce::ModalComponentManager::Callback* callback,
                              const juce::String& buttonText) = 0;
};

} // namespace cmn
