// The editor's update check, about panel, promotion bar, control-panel frame and the
// processor's dialogs.

#include "editor/PluginEditor.h"

#include "constants/Icons.h"
#include "editor/AboutPanel.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateTexts.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"

namespace cmn
{
namespace
{
/** A message with one "Okay" button over the editor; the text is also the
    box's accessible description. */
void showNotice (PluginEditor& editor, const juce::String& text, const juce::String& icon, bool closeOnOutsideClick)
{
    // The box is created with plain new and handed to FullClientDialog::show as a raw pointer, so
    // no owner remains in this function. The description has to be set before that call, while the
    // pointer is still ours to use.
    auto* box = new FullClientDialog::MessageBox (text, { { UpdateTexts::okay, 1 } }, icon);
    box->setDescription (text);
    FullClientDialog::Options options;
    options.showDismissButton = true;
    options.dismissOnClickOutside = closeOnOutsideClick;
    options.dimLevel = 0.5f;
    FullClientDialog::show (&editor, box, options, &editor.getPluginProcessor().getAdapter());
}
} // namespace

// The work is posted to the message queue, so this returns before anything has started. By the
// time the message arrives the editor may be gone; the SafePointer then yields null and the click
// is dropped.
void PluginEditor::checkForLatestUpdate()
{
    SafePointer<PluginEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // The probe runs on the checker's thread, so that a slow network never
        // freezes the window; a click while a probe or check runs adds nothing.
        auto* editor = self.getComponent();
        if (editor == nullptr || editor->versionChecker == nullptr || editor->versionChecker->isBusy())
            return;

        // The checker forgets its listeners once it has told them, so the editor registers again
        // for each check. It does so before the start, so that the outcome has a receiver.
        editor->versionChecker->addListener (editor);
        editor->versionChecker->startProbeAndCheck();
    });
}

// The order of the tests matters. A check that found no internet also leaves failed() true and
// isFinished() false, so the unreachable case is handled first; otherwise the user would get the
// general failure text.
void PluginEditor::versionCheckFinished (PluginLatestVersionChecker& checker)
{
    if (checker.isInternetUnreachable())
    {
        // Unlike the two notices at the end, this one does not close on a click outside it.
        showNotice (*this, UpdateTexts::noInternet, Icons::messageBox, false);
        return;
    }

    const auto product = pluginProcessor.getAdapter().getProductString();

    if (checker.isFinished() && checker.isNewVersionAvailable())
    {
        // The address has already passed isAllowedDownloadUrl in the checker's readDocument; the
        // dialog opens it without a further test of its own.
        PluginLatestVersionUserDialog::launch (product, checker.getDownloadUrl(), checker.getReleaseNotes());
        return;
    }

    // A failed check must not claim the program is current.
    if (checker.failed())
        showNotice (*this, UpdateTexts::failed, Icons::messageBox, true);
    else
        showNotice (*this, PluginLatestVersionUserDialog::withProduct (UpdateTexts::upToDate, product), Icons::upToDate, true);
}

// Opens on a later message, like the update check, and does nothing if the editor was deleted
// meanwhile. The adapter and wrapper name are read at that point, not when the click came in.
void PluginEditor::showAboutPanel()
{
    SafePointer<PluginEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* editor = self.getComponent())
        {
            FullClientDialog::Options options;
            options.showDismissButton = true;
            options.dismissOnClickOutside = true;
            options.dimLevel = 0.5f;
            auto& shown = editor->getPluginProcessor();
            FullClientDialog::show (editor, "About", new AboutPanel (shown.getAdapter(), shown.getWrapperTypeName()), options);
        }
    });
}

// Calling this without a bar, or a second time, has no effect. The bar leaves the component tree
// before it is destroyed, and the size limits are updated last, when promoBar is already null.
void PluginEditor::removePromoBar()
{
    if (promoBar == nullptr)
        return;
    removeChildComponent (promoBar.get());
    promoBar.reset();
    updateCompactViewLimits();
}

void PluginEditor::showNotification (const juce::String& title, juce::Component* content,
                                     bool showDismissButton, bool dismissOnClickOutside, float dimLevel)
{
    FullClientDialog::show (this, title, content, { showDismissButton, dismissOnClickOutside, dimLevel });
}

// The confirming button carries result 1 and "Cancel" carries 0.
void PluginEditor::askUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                            const juce::String& confirmText)
{
    // The unique_ptr owns the box while the callback is attached; release() then passes the
    // pointer to show, after which box is null and must not be used here.
    auto box = std::make_unique<FullClientDialog::MessageBox> (
        question, std::vector<std::pair<juce::String, int>> { { confirmText, 1 }, { "Cancel", 0 } }, Icons::askUser);
    box->setCallback (callback);
    FullClientDialog::show (this, box.release(), { true, false, 0.5f }, &pluginProcessor.getAdapter());
}

void PluginEditor::showMessage (const juce::String& text, juce::ModalComponentManager::Callback* callback,
                                const juce::String& buttonText)
{
    FullClientDialog::showMessageBox (this, text, callback, buttonText, &pluginProcessor.getAdapter());
}

std::unique_ptr<PluginControlPanelFrame> PluginEditor::createControlPanelFrame (PluginControlPanel& panel)
{
    return std::make_unique<PluginControlPanelFrame> (*this, panel);
}

} // namespace cmn
