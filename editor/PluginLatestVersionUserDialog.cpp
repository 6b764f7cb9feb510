/*
 * Shows a fixed-size window that offers a newer version, with its release notes and an OK and a
 * Cancel button. launch builds the content, passes it to a JUCE dialog window and returns while
 * that window is still open. The choice comes back through buttonClicked, which ends the window's
 * modal state with 1 or 0 and, for OK, opens the download address stored at construction. The
 * layout uses constants, as the window cannot be resized.
 */
#include "editor/PluginLatestVersionUserDialog.h"

#include "constants/ThemeColourTable.h"
#include "editor/UpdateTexts.h"
#include "look/EmbeddedPictures.h"
#include "look/ExternalOpener.h"
#include "processor/IAppAdapter.h"
#include "resources/EmbeddedResources.h"

namespace cmn
{

// Both marks are replaced by the same product text, so a text may use either one. The editor also
// uses this for its notice that the program is current.
juce::String PluginLatestVersionUserDialog::withProduct (const juce::String& text, const juce::String& product)
{
    return text.replace ("_VER_", product).replace ("_APP_", product);
}

PluginLatestVersionUserDialog::PluginLatestVersionUserDialog (const juce::String& product, const juce::String& url,
                                                              const juce::String& notes)
    : downloadUrl (url)
{
    messageLabel.setText (withProduct (UpdateTexts::question, product), juce::dontSendNotification);
    messageLabel.setFont (juce::Font (15.0f));
    messageLabel.setJustificationType (juce::Justification::topLeft);
    messageLabel.setEditable (false, false, false);
    addAndMakeVisible (messageLabel);

    okButton.setButtonText ("OK");
    cancelButton.setButtonText ("Cancel");
    for (auto* b : { &okButton, &cancelButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    notesLabel.setText (UpdateTexts::notesHeading, juce::dontSendNotification);
    notesLabel.setFont (juce::Font (15.0f));
    notesLabel.setJustificationType (juce::Justification::topLeft);
    notesLabel.setEditable (false, false, false);
    addAndMakeVisible (notesLabel);

    notesEditor.setMultiLine (true, true);
    notesEditor.setReturnKeyStartsNewLine (true);
    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setCaretVisible (false);
    notesEditor.setPopupMenuEnabled (false);
    // The false suppresses the editor's change message, as this is the initial text and not an
    // edit.
    notesEditor.setText (notes, false);
    addAndMakeVisible (notesEditor);

    // If the resource cannot be found, logo stays null and paint leaves its place empty; the
    // dialog still works.
    juce::MemoryBlock svg;
    if (getResource (64008, svg))
        logo = loadSvgDrawable (svg.getData(), svg.getSize());

    // Setting the size triggers resized, which places the children, so it comes after they have
    // been set up.
    setSize (width, height);
}

PluginLatestVersionUserDialog::~PluginLatestVersionUserDialog()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

juce::DialogWindow* PluginLatestVersionUserDialog::launch (const juce::String& product, const juce::String& url,
                                                          const juce::String& notes)
{
    // Owns the content until setOwned takes it over. The background colour is read from it before
    // release(), which leaves this pointer null.
    auto content = std::make_unique<PluginLatestVersionUserDialog> (product, url, notes);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = withProduct (UpdateTexts::windowTitle, product);
    options.dialogBackgroundColour = content->findColour (ThemeColours::dialogBackground);
    options.content.setOwned (content.release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    // Returns at once with the window already modal. The window deletes itself when its modal
    // state ends, so callers may use the returned pointer but must not delete it.
    auto* window = options.launchAsync();

    // JUCE sizes the window for its own title bar before it switches to the
    // native one, which would leave the content 2 x 28 px too large.
    window->setContentComponentSize (width, height);
    // Centred again because the size has just changed; with no component given, JUCE centres the
    // window on the screen.
    window->centreAroundComponent (nullptr, window->getWidth(), window->getHeight());
    return window;
}

// A change of theme would otherwise leave the notes already shown in the old colour.
void PluginLatestVersionUserDialog::lookAndFeelChanged()
{
    // The editor keeps the colour each character had when it was set.
    notesEditor.applyColourToAllText (findColour (ThemeColours::panelText));
}

void PluginLatestVersionUserDialog::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::dialogBackground));
    if (logo != nullptr)
        logo->drawWithin (g, { Layout::logoX, Layout::logoY, Layout::logoSide, Layout::logoSide },
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginLatestVersionUserDialog::resized()
{
    messageLabel.setBounds (Layout::messageX, Layout::messageY, Layout::messageWidth, Layout::messageHeight);
    notesLabel.setBounds (Layout::notesLabelX, Layout::notesLabelY, Layout::notesLabelWidth, Layout::notesLabelHeight);
    notesEditor.setBounds (Layout::notesX, Layout::notesY, Layout::notesWidth, Layout::notesHeight);

    // The buttons are placed from the bottom right corner. Cancel comes first; OK has the same
    // size and row, with its right edge buttonGap to the left of Cancel. A change to Cancel's
    // position therefore moves both.
    const auto cancel = juce::Rectangle<int> (Layout::buttonWidth, Layout::buttonHeight)
                            .withRightX (getWidth() - Layout::buttonsRight)
                            .withBottomY (getHeight() - Layout::buttonsBottom);
    cancelButton.setBounds (cancel);
    okButton.setBounds (cancel.withRightX (cancel.getX() - Layout::buttonGap));
}

void PluginLatestVersionUserDialog::buttonClicked (juce::Button* button)
{
    // The window is looked up at the time of the click, because the content keeps no pointer to
    // it. Outside a DialogWindow the buttons do nothing, and OK then opens no address either.
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;

    if (button == &okButton)
    {
        // exitModalState deletes this dialog on a later message: keep the copy.
        const auto url = downloadUrl;
        // The result is 1 for OK and 0 for Cancel, for code that waits on the modal state. The
        // window is dismissed before the browser is asked to open the address.
        window->exitModalState (1);
        ExternalOpener::openUrl (url);
    }
    else if (button == &cancelButton)
    {
        window->exitModalState (0);
    }
}

} // namespace cmn
