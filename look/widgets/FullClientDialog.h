#pragma once

#include "look/CvLook.h"
#include "look/PhysicalPixelImage.h"
#include "look/widgets/AppShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace cmn
{

class IAppAdapter;

/** Marks a component that keeps receiving mouse events while an in-editor
    dialog is modal. */
class IDraggableComponent
{
public:
    virtual ~IDraggableComponent() = default;
};

/**
    The one way the program asks or informs the user: a modal overlay laid over
    its parent (the editor) that dims it and shows one content component in a
    rounded, shadowed frame the user can drag about inside the parent.

    The dialog owns its content and goes when it is dismissed: by its Dismiss
    button, by a click outside the frame (only when both options allow it, and
    not in the first two seconds), by Escape (whenever it has a Dismiss button;
    on a message box with a Cancel button, as that button), by an answer of a
    message box, or by posting dismissCommandId to it. A content larger than the
    parent enlarges the parent until the dialog closes, but no further than the
    parent's window may grow on its screen's work area; a content that still does
    not fit then scrolls.

    Message thread only.
*/
class FullClientDialog : public juce::Component
{
public:
    struct Options
    {
        /** A Dismiss button on the frame; also needed for any closing by an
            outside click or Escape. Escape closes such a dialog at once. */
        bool showDismissButton = true;

        /** An outside click closes the dialog, from two seconds after it
            opened. */
        bool dismissOnClickOutside = false;

        /** Opacity of the black veil over the parent, 0..1; none over a parent
            that already shows a dialog. */
        float dimLevel = 0.5f;
    };

    /** Post this command to a dialog to close it. */
    static constexpr int dismissCommandId = 0x3E93FE4B;

    /** Delay before an outside click may close the dialog. */
    static constexpr int outsideClickArmingMs = 2000;

    /** Space between the content and the frame's edge, and the content's least
        distance from the dialog's left and top. */
    static constexpr int frameMargin = 20;

    class Callback;
    class MessageBox;

    /** Shows content over parent and takes ownership of it. Null content shows
        nothing and returns an empty pointer. The dialog needs no other handle. */
    static juce::Component::SafePointer<FullClientDialog> show (juce::Component* parent, const juce::String& title,
                                                                juce::Component* content, const Options& options);

    /** As above, titled with the product string of adapter (the built-in
        product string when adapter is null). */
    static juce::Component::SafePointer<FullClientDialog> show (juce::Component* parent, juce::Component* content,
                                                                const Options& options, const IAppAdapter* adapter);

    /** A message box with one button (result 1) and the information icon, titled
        with the product string of adapter as show does, with a Dismiss button
        and half dimming. The callback (may be null) belongs to the box from now on. */
    static void showMessageBox (juce::Component* parent, const juce::String& text,
                                juce::ModalComponentManager::Callback* callback, const juce::String& buttonText,
                                const IAppAdapter* adapter);

    /** Lays the dialog over parent around content, without entering the modal
        state; show does that. */
    FullClientDialog (juce::Component* parent, const juce::String& title, juce::Component* content,
                      const Options& options);
    ~FullClientDialog() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    /** The viewport the content scrolls in when it does not fit, or null. */
    juce::Viewport* getScroller() const noexcept { return scroller.get(); }
    DismissButton* getDismissButton() const noexcept { return dismissButton.get(); }
    float getDimLevel() const noexcept { return dimLevel; }

    /** True once an outside click would close the dialog. */
    bool closesOnOutsideClick() const noexcept { return showDismissButton && dismissOnClickOutside; }

    /** The bounds of the content (or of its viewport) grown by the frame margin. */
    juce::Rectangle<int> getFrame() const noexcept { return frame; }

    //==============================================================================
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentSizeChanged() override;
    void handleCommandMessage (int commandId) override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void inputAttemptWhenModal() override;

private:
    /** Puts the content into a viewport of at most room (width, height). */
    void scrollContentWithin (juce::Point<int> room);

    /** What the frame surrounds: the viewport when there is one, else the content. */
    juce::Component& getFramed() const noexcept;

    void layoutFrame();
    void clampContent();
    void centreContent();
    void rebuildOutline();
    void dismissOrBringToFront();

    /** Hands the parent size this dialog saved to the next dialog on the parent. */
    void takeSavedParentSize (int width, int height);

    juce::Component::SafePointer<juce::Component> parent;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::Viewport> scroller;
    juce::Rectangle<int> frame;
    juce::Rectangle<int> lastBounds;
    std::unique_ptr<DismissButton> dismissButton;
    float dimLevel = 0.5f;
    bool showDismissButton = true;
    bool dismissOnClickOutside = false;
    juce::Path outline;
    PhysicalPixelImage shadow;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    int savedParentWidth = -1;
    int savedParentHeight = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullClientDialog)
};

/**
    The holder that the modal state keeps: it owns the dialog and deletes it when
    the modal state has ended. A dialog deleted before then (closeAllDialogs) is
    simply gone from it.
*/
class FullClientDialog::Callback : public juce::ModalComponentManager::Callback
{
public:
    Callback (juce::Component* parent, const juce::String& title, juce::Component* content, const Options& options);
    ~Callback() override;

    void modalStateFinished (int) override {}

    FullClientDialog* getDialog() const noexcept { return dialog.getComponent(); }

private:
    juce::Component::SafePointer<FullClientDialog> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Callback)
};

/**
    A ready-made dialog content: a large icon glyph, a wrapped message and a
    column of buttons. Pressing a button closes the enclosing dialog and hands the
    button's result to the box's callback once; a box closed in any other way
    never calls it. The callback is deleted with the box in any case.
*/
class FullClientDialog::MessageBox : public juce::Component
{
public:
    /** A button that carries the result of its pair. */
    class MsgTextButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;

        int result = -1;
    };

    /** The result of a question's Cancel button, which Escape presses. */
    static constexpr int cancelResult = 0;

    static constexpr int width = 270;
    static constexpr int buttonHeight = 28;
    static constexpr float textWidth = 238.0f;
    static constexpr int margin = 16;           ///< px, around the icon, the text and the buttons
    static constexpr int iconBandHeight = 56;   ///< px, kept for the icon above the text
    static constexpr int textGap = 12;          ///< px, between that band and the text
    static constexpr int buttonGap = 6;         ///< px, above each button
    static constexpr int textToButtons = 10;    ///< px, between the text and the first button
    static constexpr int iconRowHeight = 90;    ///< px, the icon is centred in this top row

    /** Buttons appear top to bottom in the order of the pairs (label, result). */
    MessageBox (const juce::String& text, const std::vector<std::pair<juce::String, int>>& buttons,
                const juce::String& icon);
    ~MessageBox() override;

    /** Takes the callback, deleting one the box already held. */
    void setCallback (juce::ModalComponentManager::Callback* newCallback);

    /** The buttons, bottom first. */
    const juce::OwnedArray<MsgTextButton>& getButtons() const noexcept { return buttons; }

    /** Where the message text is laid out. */
    juce::Rectangle<int> getTextArea() const noexcept { return textArea; }

    /** The height the message text takes when laid out. */
    float getTextHeight() const { return textLayout.getHeight(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void exitMessageBox (MsgTextButton& button);

    std::shared_ptr<CvLook> look;
    juce::TextLayout textLayout;
    juce::String icon;
    juce::OwnedArray<MsgTextButton> buttons;
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;
    juce::Rectangle<int> textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBox)
};

/** Removes every in-editor dialog found below parent, depth first, and deletes it
    at once; its content goes with it and no answer is given. */
void closeAllDialogs (juce::Component& parent);

} // namespace cmn
