#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

/**
    The content of the window that offers a newer version: the question, the
    release notes (read-only) and OK / Cancel. OK closes the window and hands the
    download address to the desktop's browser.

    The window may outlive the editor that opened it, so the dialog keeps its own
    copy of the (already checked) address and notes and no reference to the
    update checker.

    Message thread only.
*/
class PluginLatestVersionUserDialog : public juce::Component,
                                      public juce::Button::Listener
{
public:
    static constexpr int width = 518;
    static constexpr int height = 269;

    /** Where everything sits: the logo, texts and notes from the top left, the
        buttons from the bottom right corner. */
    struct Layout
    {
        static constexpr float logoX = 20.0f;         ///< px
        static constexpr float logoY = 17.0f;         ///< px
        static constexpr float logoSide = 64.0f;      ///< px, the logo's square
        static constexpr int messageX = 88;           ///< px, right of the logo
        static constexpr int messageY = 40;           ///< px
        static constexpr int messageWidth = 397;      ///< px
        static constexpr int messageHeight = 51;      ///< px
        static constexpr int notesLabelX = 22;        ///< px, the notes' heading
        static constexpr int notesLabelY = 92;        ///< px
        static constexpr int notesLabelWidth = 341;   ///< px
        static constexpr int notesLabelHeight = 24;   ///< px
        static constexpr int notesX = 24;             ///< px, the notes themselves
        static constexpr int notesY = 112;            ///< px
        static constexpr int notesWidth = 476;        ///< px
        static constexpr int notesHeight = 102;       ///< px
        static constexpr int buttonWidth = 70;        ///< px, OK and Cancel
        static constexpr int buttonHeight = 28;       ///< px
        static constexpr int buttonsRight = 24;       ///< px, from Cancel's right edge to the dialog's
        static constexpr int buttonsBottom = 9;       ///< px, from the buttons' bottom edge to the dialog's
        static constexpr int buttonGap = 14;          ///< px, between OK and Cancel
    };

    /** product: the product string the texts name. */
    PluginLatestVersionUserDialog (const juce::String& product, const juce::String& downloadUrl, const juce::String& releaseNotes);
    ~PluginLatestVersionUserDialog() override;

    /** Opens the dialog in a modal window of its own, centred on the screen;
        the window owns it and goes when dismissed. */
    static juce::DialogWindow* launch (const juce::String& product, const juce::String& downloadUrl,
                                       const juce::String& releaseNotes);

    /** "_VER_" (and "_APP_") replaced by the product string. */
    static juce::String withProduct (const juce::String& text, const juce::String& product);

    juce::Label& getMessageLabel() noexcept { return messageLabel; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    const juce::String downloadUrl;
    juce::Label messageLabel { "Content Label" };
    juce::Label notesLabel { "Change Log Label" };
    juce::TextButton okButton { "OK Button" };
    juce::TextButton cancelButton { "Cancel Button" };
    juce::TextEditor notesEditor { "Change Log" };
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionUserDialog)
};

} // namespace cmn
