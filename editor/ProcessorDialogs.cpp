/*
 * Shows notifications, questions and error messages as dialogs over the processor's open editor.
 * Questions and errors are posted to the message thread and look up the editor only when they run
 * there, while showEditorNotification acts at once. The answer callback waits in a shared holder,
 * which deletes it if no dialog takes it over.
 */
#include "constants/Icons.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "processor/PluginProcessor.h"

namespace cmn
{

namespace
{
using Callback = juce::ModalComponentManager::Callback;

/** A callback on its way to the message thread: deleted unless it is handed on. */
using PendingCallback = std::shared_ptr<std::unique_ptr<Callback>>;

// The posted lambda sits in a std::function and must be copyable, which a unique_ptr capture would
// prevent; the copies share one owner.
PendingCallback pending (Callback* callback)
{
    return std::make_shared<std::unique_ptr<Callback>> (callback);
}

/** Runs show on the message thread with the editor open then; does nothing
    when the processor or the editor is gone by then. */
void postToActiveEditor (PluginProcessor& processor, std::function<void (juce::AudioProcessorEditor&)> show)
{
    // The processor may be deleted before the queued call runs, hence the weak reference.
    juce::WeakReference<PluginProcessor> weak (&processor);
    juce::MessageManager::callAsync ([weak, show = std::move (show)]
    {
        if (auto* p = weak.get())
            if (auto* editor = p->getActiveEditor())
                show (*editor);
    });
}
} // namespace

// Returns false when no editor is open; content is then left untouched and stays with the caller.
bool PluginProcessor::showEditorNotification (const juce::String& title, juce::Component* content,
                                              bool showDismissButton, bool dismissOnClickOutside)
{
    auto* editor = getActiveEditor();
    if (editor == nullptr)
        return false;

    FullClientDialog::show (editor, title, content, { showDismissButton, dismissOnClickOutside, 0.25f });
    return true;
}

void PluginProcessor::showAskUser (const juce::String& question, Callback* callback, juce::String confirmText)
{
    auto answer = pending (callback);
    // Returning here destroys the holder, so the callback is deleted without being called.
    if (question.isEmpty())
        return;

    postToActiveEditor (*this, [question, answer, confirmText] (juce::AudioProcessorEditor& editor)
    {
        makeAskUserContent (&editor, question, answer->release(), confirmText);
    });
}

void PluginProcessor::showErrorMessage (const juce::Result& result, Callback* callback)
{
    auto answer = pending (callback);
    const auto message = result.getErrorMessage();
    // A successful result has no message, so nothing is shown for it.
    if (message.isEmpty())
        return;

    postToActiveEditor (*this, [message, answer] (juce::AudioProcessorEditor& editor)
    {
        FullClientDialog::showMessageBox (&editor, message, answer->release(), "Okay");
    });
}

void PluginProcessor::makeAskUserContent (juce::AudioProcessorEditor* editor, const juce::String& question,
                                          Callback* callback, juce::String confirmText)
{
    // The confirm button answers 1 and Cancel answers 0.
    auto box = std::make_unique<FullClientDialog::MessageBox> (
        question, std::vector<std::pair<juce::String, int>> { { confirmText, 1 }, { "Cancel", 0 } }, Icons::askUser);
    box->setCallback (callback);

    // Without an editor the box is not released and is deleted on return.
    if (editor != nullptr)
        FullClientDialog::show (editor, getAppAdapter()->getProductString(), box.release(), { true, false, 0.5f });
}

} // namespace cmn
