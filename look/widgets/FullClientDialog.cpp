/*
 * Lays a modal overlay with one framed content component over a parent, and provides a message box
 * as ready-made content. A show call builds the dialog inside a Callback and gives that to JUCE's
 * modal state; when the modal state ends, the Callback is deleted and takes the dialog and its
 * content with it. Changes to the overlay's bounds arrive through resized, and moves of the framed
 * component through childBoundsChanged; both refresh the frame rectangle, the outline path and the
 * shadow that paint uses. Closing goes through a posted command, whether it comes from the Dismiss
 * button, an outside click, Escape or an answer, while closeAllDialogs deletes dialogs directly. A
 * parent that was enlarged gets its saved size back from the last dialog to leave it.
 */
#include "look/widgets/FullClientDialog.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/WindowManager.h"
#include "look/widgets/IEditorContext.h"
#include "processor/IAppAdapter.h"

namespace cmn
{

namespace
{
constexpr int dismissButtonSize = 28;
// Covers the frame margin of 20 on both sides and leaves 5 px more at each edge of the parent.
constexpr int parentHeadroom = 50;
// The half pixel centres the 1 px outline stroke on a pixel at scale 1: with the framed component
// at x = 100 the line runs along 95.5 and fills 95 to 96.
constexpr float outlineInset = 4.5f;
constexpr float outlineCorner = 9.0f;

// Looks at direct children only, since that is where the dialogs of this parent are added.
bool parentShowsADialog (juce::Component& parent, const juce::Component* except)
{
    for (auto* child : parent.getChildren())
        if (child != except && dynamic_cast<FullClientDialog*> (child) != nullptr)
            return true;
    return false;
}

/** The text with every word too wide for a line broken over lines, after a slash
    where one fits (a file's path), else after an underscore or a hyphen (between
    the parts of a file's name), and else where the line ends: JUCE's layout
    wraps only at spaces and would cut such a word off at both sides. */
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float width)
{
    juce::String result, word;

    // Moves the collected word into result, first cutting pieces off its front until the rest fits
    // the width.
    const auto endWord = [&]
    {
        while (font.getStringWidthFloat (word) > width)
        {
            // Starting at one character makes each pass shorten the word, so the loop ends even
            // when a single character is wider than the line.
            int fit = 1;
            while (fit < word.length() && font.getStringWidthFloat (word.substring (0, fit + 1)) <= width)
                ++fit;

            const auto fits = word.substring (0, fit);
            const auto slash = fits.lastIndexOfChar ('/');
            const auto joint = juce::jmax (fits.lastIndexOfChar ('_'), fits.lastIndexOfChar ('-'));
            // With "ab/cd_ef" and fit 7, the slash at 2 wins over the later underscore at 5: "ab/"
            // ends the line and "cd_ef" is measured again. A separator at index 0 does not count,
            // as cutting there would leave it alone on a line: "/abcdef" with fit 4 is cut after
            // "/abc".
            const auto cut = slash > 0 ? slash + 1 : joint > 0 ? joint + 1 : fit;
            result << word.substring (0, cut) << "\n";
            word = word.substring (cut);
        }

        result << word;
        word.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Whitespace is copied as it stands, so line breaks already in the text survive.
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            endWord();
            result << juce::String::charToString (c);
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }

    // The last word has no whitespace after it to end it; without this call it would be lost.
    endWord();
    return result;
}
} // namespace

//==============================================================================
juce::Component::SafePointer<FullClientDialog> FullClientDialog::show (juce::Component* parent,
                                                                       const juce::String& title,
                                                                       juce::Component* content,
                                                                       const Options& options)
{
    if (content == nullptr)
        return {};

    // Ownership of the content passed to this method with the call, so it must be freed here as
    // well when nothing can be shown.
    if (parent == nullptr)
    {
        delete content;
        return {};
    }

    auto holder = std::make_unique<Callback> (parent, title, content, options);
    // Taken before release gives the holder away, and guarded because the caller may keep it
    // longer than the dialog lives.
    SafePointer<FullClientDialog> dialog (holder->getDialog());
    // The modal state now owns the holder. The last argument, deletion on dismissal, stays false
    // because the holder's destructor deletes the dialog.
    dialog->enterModalState (true, holder.release(), false);
    return dialog;
}

juce::Component::SafePointer<FullClientDialog> FullClientDialog::show (juce::Component* parent, juce::Component* content,
                                                                       const Options& options, const IAppAdapter* adapter)
{
    const auto title = adapter != nullptr ? adapter->getProductString() : juce::String (IAppAdapter::productString);
    return show (parent, title, content, options);
}

void FullClientDialog::showMessageBox (juce::Component* parent, const juce::String& text,
                                       juce::ModalComponentManager::Callback* callback,
                                       const juce::String& buttonText, const IAppAdapter* adapter)
{
    auto box = std::make_unique<MessageBox> (text, std::vector<std::pair<juce::String, int>> { { buttonText, 1 } },
                                             Icons::messageBox);
    // The box owns the callback before show runs, so a null parent frees both together.
    box->setCallback (callback);
    show (parent, box.release(), { true, false, 0.5f }, adapter);
}

//==============================================================================
FullClientDialog::FullClientDialog (juce::Component* parentToCover, const juce::String& title,
                                    juce::Component* contentToOwn, const Options& options)
    : juce::Component (title),
      parent (parentToCover),
      content (contentToOwn),
      dimLevel (options.dimLevel),
      showDismissButton (options.showDismissButton)
{
    // One veil is enough: a dialog over a dialog does not darken again.
    if (parentToCover != nullptr && parentShowsADialog (*parentToCover, this))
        dimLevel = 0.0f;

    if (options.dismissOnClickOutside)
    {
        // The dialog may be closed before the delay is over; the guarded pointer is then null and
        // the timer does nothing.
        SafePointer<FullClientDialog> self (this);
        juce::Timer::callAfterDelay (outsideClickArmingMs, [self]
        {
            if (auto* d = self.getComponent())
                d->dismissOnClickOutside = true;
        });
    }

    setOpaque (false);
    // Demanding more visible pixels than the framed component has makes the constrainer keep the
    // whole of it inside the dialog while it is dragged.
    constrainer.setMinimumOnscreenAmounts (65536, 65536, 65536, 65536);

    // Without a parent or content the dialog stays an empty, hidden component; the methods below
    // test content for this case.
    if (parentToCover == nullptr || content == nullptr)
        return;

    // Added hidden; it becomes visible only once its size and layout are settled.
    parentToCover->addChildComponent (this);

    if (showDismissButton)
    {
        dismissButton = std::make_unique<DismissButton>();
        dismissButton->setTooltip ("Dismiss");
        dismissButton->setWantsKeyboardFocus (false);
        // Posted rather than run directly, so the closing starts after the button's click handler
        // has returned.
        dismissButton->onClick = [this] { postCommandMessage (dismissCommandId); };
        // The framed component is added later and would otherwise cover the button.
        dismissButton->setAlwaysOnTop (true);
        addAndMakeVisible (*dismissButton);
    }

    const auto pw = parentToCover->getWidth();
    const auto ph = parentToCover->getHeight();
    // Example: content of 900 x 300 in a parent of 800 x 600 wants 950 x 350. If the window allows
    // 900 x 1000, the parent grows to 900 x 600; it does not shrink to 350. As 950 still exceeds
    // 900, the content scrolls within 850 x 550.
    const auto wanted = juce::Point<int> (content->getWidth(), content->getHeight()) + juce::Point<int> (parentHeadroom, parentHeadroom);
    if (wanted.x > pw || wanted.y > ph)
    {
        // The parent grows no further than its window may on the screen; the
        // content scrolls within what that leaves.
        const auto room = WindowManager::getLargestFittingSize (*parentToCover);
        const auto grown = juce::Point<int> (juce::jmax (pw, juce::jmin (wanted.x, room.x)),
                                             juce::jmax (ph, juce::jmin (wanted.y, room.y)));
        // Saved before the resize below. Both values stay at -1 when the parent was not enlarged,
        // which tells the destructor that there is nothing to restore.
        savedParentWidth = pw;
        savedParentHeight = ph;
        parentToCover->setBounds (parentToCover->getX(), parentToCover->getY(), grown.x, grown.y);

        if (wanted.x > grown.x || wanted.y > grown.y)
            scrollContentWithin (grown - juce::Point<int> (parentHeadroom, parentHeadroom));
    }

    addAndMakeVisible (getFramed());
    setBounds (parentToCover->getLocalBounds());
    // Needed besides setBounds: enlarging the parent already resized this dialog through
    // parentSizeChanged, so setBounds may change nothing and not call resized, while a viewport
    // made since then has no position yet.
    centreContent();

    setAlwaysOnTop (true);
    setVisible (true);
    // JUCE gives the focus only to a component that is showing, so this has to follow setVisible.
    content->grabKeyboardFocus();
    content->repaint();
    setBounds (parentToCover->getLocalBounds());
}

FullClientDialog::~FullClientDialog()
{
    giveAwayKeyboardFocus();
    setVisible (false);

    if (auto* p = parent.getComponent())
    {
        // Must come before the search below, which would otherwise find this dialog itself and
        // hand the size to it.
        p->removeChildComponent (this);

        if (savedParentWidth >= 1 && savedParentHeight >= 1)
        {
            // Ends up as the last dialog in child order, the frontmost one. While it is open the
            // parent keeps its present size, so that dialog's content does not lose its room.
            FullClientDialog* next = nullptr;
            for (auto* child : p->getChildren())
                if (auto* d = dynamic_cast<FullClientDialog*> (child))
                    next = d;

            if (next != nullptr)
                next->takeSavedParentSize (savedParentWidth, savedParentHeight);
            else
                p->setSize (savedParentWidth, savedParentHeight);
        }
    }

    shadow.reset();
    outline.clear();
    dismissButton.reset();
    // The viewport goes before the content, which it shows but does not own.
    scroller.reset();
    content.reset();
}

void FullClientDialog::scrollContentWithin (juce::Point<int> room)
{
    scroller = std::make_unique<juce::Viewport>();
    // False leaves the ownership with the content member; otherwise the content would be deleted
    // twice.
    scroller->setViewedComponent (content.get(), false);

    // A scroll bar takes room from the other direction, which may then need one too.
    const auto bar = scroller->getScrollBarThickness();
    const auto vertical = content->getHeight() > room.y;
    const auto horizontal = content->getWidth() + (vertical ? bar : 0) > room.x;
    // Continuing with content of 900 x 300 and room of 850 x 550: only the horizontal bar is
    // needed, and with a bar of 8 px the viewport becomes 850 x 308. The lower limit of 1 guards
    // against room that is zero or negative in a very small parent.
    scroller->setSize (juce::jmin (content->getWidth() + (vertical ? bar : 0), juce::jmax (1, room.x)),
                       juce::jmin (content->getHeight() + (horizontal ? bar : 0), juce::jmax (1, room.y)));
}

// Dereferences content when there is no viewport, so callers must have checked that content is not
// null.
juce::Component& FullClientDialog::getFramed() const noexcept
{
    return scroller != nullptr ? static_cast<juce::Component&> (*scroller) : *content;
}

// Example: dialog A enlarges the parent from 800 x 600 to 950 x 700, then B enlarges it to 1200 x
// 700 and saves 950 x 700. When A closes first, B takes the smaller values, 800 x 600, and
// restores those at its own end.
void FullClientDialog::takeSavedParentSize (int width, int height)
{
    // A dialog that did not enlarge the parent takes the size over, so that the
    // last dialog to close still gives the parent its own size back.
    savedParentWidth = savedParentWidth < 1 ? width : juce::jmin (savedParentWidth, width);
    savedParentHeight = savedParentHeight < 1 ? height : juce::jmin (savedParentHeight, height);
}

//==============================================================================
void FullClientDialog::centreContent()
{
    if (content == nullptr)
        return;

    getFramed().setCentrePosition (getLocalBounds().getCentre());
    clampContent();
}

// Keeps the left and top margins free, even at the cost of the right and bottom: a framed width of
// 680 centred in 700 starts at 10 and is moved to 20. The move calls childBoundsChanged and so
// this method again, which then finds nothing left to change.
void FullClientDialog::clampContent()
{
    if (content == nullptr)
        return;

    auto& framed = getFramed();
    framed.setTopLeftPosition (juce::jmax (frameMargin, framed.getX()), juce::jmax (frameMargin, framed.getY()));
}

void FullClientDialog::layoutFrame()
{
    if (content == nullptr)
        return;

    const auto newFrame = getFramed().getBounds().expanded (frameMargin);
    // The shadow image depends on the frame's size, not its position, so it can be kept during a
    // drag.
    if (newFrame.getWidth() != frame.getWidth() || newFrame.getHeight() != frame.getHeight())
        shadow.reset();
    frame = newFrame;

    if (dismissButton != nullptr)
    {
        const auto c = getFramed().getBounds();
        // The intersection shrinks the button when the framed component is narrower or lower than
        // the button.
        dismissButton->setBounds (juce::Rectangle<int> (c.getRight() - dismissButtonSize, c.getY(),
                                                        dismissButtonSize, dismissButtonSize)
                                      .getIntersection (c));
    }
}

void FullClientDialog::rebuildOutline()
{
    outline.clear();
    outline.setUsingNonZeroWinding (true);

    if (content == nullptr)
        return;

    const auto c = getFramed().getBounds().toFloat();
    outline.addRoundedRectangle (c.getX() - outlineInset, c.getY() - outlineInset,
                                 juce::jmax (c.getWidth() + 2.0f * outlineInset, 0.0f),
                                 juce::jmax (c.getHeight() + 2.0f * outlineInset, 0.0f), outlineCorner);
}

void FullClientDialog::resized()
{
    // Centring only on changed bounds keeps the place the user dragged the frame to. It comes
    // before layoutFrame, which derives the frame from the framed component's position.
    if (getBounds() != lastBounds)
    {
        lastBounds = getBounds();
        centreContent();
    }

    layoutFrame();
    repaint();
    rebuildOutline();
}

void FullClientDialog::childBoundsChanged (juce::Component* child)
{
    // The Dismiss button is a direct child too and is moved by layoutFrame; reacting to it would
    // run the layout again for nothing.
    if (child == nullptr || content == nullptr || child != &getFramed())
        return;

    clampContent();
    layoutFrame();
    repaint();
    rebuildOutline();
}

// The new bounds lead to resized, which centres the content again, so a dragged position is given
// up when the parent's size changes.
void FullClientDialog::parentSizeChanged()
{
    if (auto* p = getParentComponent())
        setBounds (p->getLocalBounds());
}

//==============================================================================
void FullClientDialog::paint (juce::Graphics& g)
{
    {
        // Limits the clip exclusion to the veil and the shadow; the outline below must be filled
        // with the full clip.
        const juce::Graphics::ScopedSaveState state (g);

        // The frame's fill hides what lies under the content: a repaint there
        // (a search, a scroll) blends neither veil nor shadow in vain.
        if (content != nullptr && findColour (ThemeColours::dialogBackground).isOpaque())
            g.excludeClipRegion (getFramed().getBounds());

        // A level of 0.2 gives an alpha of 51. Levels from 1 up are set to 0xff, as a larger
        // product would wrap around in the 8-bit cast.
        if (dimLevel > 0.0f)
            g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) (dimLevel >= 1.0f ? 0xff : juce::roundToInt (dimLevel * 255.0f))));

        // Made for the physical pixels it covers: a repaint under the dialog
        // then copies the shadow instead of resampling it.
        if (content != nullptr)
            shadow.draw (g, frame, [this] (int width, int height, float scale)
            {
                // Width and height are in physical pixels, while the shape is drawn in logical
                // ones through the scale. A framed size of 270 x 200 has a frame of 310 x 240 and
                // a shape of 290 x 220 placed at 10, which leaves 10 px on each side for the blur.
                juce::Image image (juce::Image::ARGB, width, height, true);
                juce::Graphics sg (image);
                sg.addTransform (juce::AffineTransform::scale (scale));
                juce::Path shape;
                shape.addRoundedRectangle (10.0f, 10.0f, (float) getFramed().getWidth() + 20.0f,
                                           (float) getFramed().getHeight() + 20.0f, 12.0f);
                juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 10, { 0, 2 }).drawForPath (sg, shape);
                return image;
            });
    }

    if (content == nullptr)
        return;

    g.setColour (findColour (ThemeColours::dialogBackground));
    g.fillPath (outline);
    g.setColour (findColour (ThemeColours::popupMenuOutline));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

//==============================================================================
void FullClientDialog::dismissOrBringToFront()
{
    // A dialog that may not close this way, or not yet, is brought to the front instead, so the
    // attempt still has a visible effect.
    if (closesOnOutsideClick())
        postCommandMessage (dismissCommandId);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

void FullClientDialog::mouseDown (const juce::MouseEvent& e)
{
    // The whole frame margin counts as inside, also the strip beyond the drawn outline: with the
    // framed component at x = 100, a press at x = 85 starts a drag and does not dismiss.
    if (content != nullptr && frame.contains (e.getPosition()))
    {
        dragger.startDraggingComponent (&getFramed(), e);
        dragging = true;
        return;
    }

    dismissOrBringToFront();
}

void FullClientDialog::mouseDrag (const juce::MouseEvent& e)
{
    // A press outside the frame sends drag events too; the flag keeps those from moving the
    // content.
    if (dragging && content != nullptr)
        dragger.dragComponent (&getFramed(), e, &constrainer);
}

void FullClientDialog::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void FullClientDialog::mouseExit (const juce::MouseEvent&)
{
    dragging = false;
}

bool FullClientDialog::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    // Unlike a stray click, Escape is meant: it closes at once any dialog the
    // user may close, and on a question it answers Cancel.
    if (! showDismissButton)
    {
        // Without a Dismiss button closesOnOutsideClick is false, so this only brings the dialog
        // to the front; the key still counts as used.
        dismissOrBringToFront();
        return true;
    }

    if (auto* box = dynamic_cast<MessageBox*> (content.get()))
        for (auto* button : box->getButtons())
            if (button->result == MessageBox::cancelResult)
            {
                // Going through the button makes the callback receive the result 0. Posting the
                // command alone, as below, closes the box without calling its callback.
                button->triggerClick();
                return true;
            }

    postCommandMessage (dismissCommandId);
    return true;
}

void FullClientDialog::inputAttemptWhenModal()
{
    dismissOrBringToFront();
}

bool FullClientDialog::canModalEventBeSentToComponent (const juce::Component* target)
{
    if (target == nullptr)
        return false;

    // The editor gets its events through the modal block only while a click outside may close the
    // dialog.
    if (dynamic_cast<const IEditorContext*> (target) != nullptr && closesOnOutsideClick())
        return true;

    return dynamic_cast<const juce::AlertWindow*> (target) != nullptr
        || dynamic_cast<const IDraggableComponent*> (target) != nullptr;
}

void FullClientDialog::handleCommandMessage (int commandId)
{
    if (commandId != dismissCommandId)
        return;

    // Ending the modal state deletes the holder, and with it this dialog, on a later message;
    // hiding it makes it vanish at once.
    exitModalState (0);
    setVisible (false);
}

//==============================================================================
FullClientDialog::Callback::Callback (juce::Component* parent, const juce::String& title, juce::Component* content,
                                      const Options& options)
    : dialog (new FullClientDialog (parent, title, content, options))
{
}

FullClientDialog::Callback::~Callback()
{
    // The guarded pointer is null when the dialog was deleted earlier, and deleting null does
    // nothing.
    delete dialog.getComponent();
}

//==============================================================================
FullClientDialog::MessageBox::MessageBox (const juce::String& text,
                                          const std::vector<std::pair<juce::String, int>>& pairs,
                                          const juce::String& iconGlyph)
    : look (CvLook::getSharedInstance()),
      icon (iconGlyph)
{
    // Comes first because the findColour calls below look the colours up in it.
    setLookAndFeel (look.get());

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredTop);
    attributed.setWordWrap (juce::AttributedString::byWord);
    const auto font = Fonts::fontOnSlot (Fonts::interBold).withHeight (14.0f);
    // The words are broken with the same font and width as the layout uses; a difference would let
    // long words overflow again.
    attributed.append (breakLongWords (text, font, (float) textWidth), font, findColour (ThemeColours::panelText));
    textLayout.createLayout (attributed, textWidth);

    const auto background = findColour (ThemeColours::dialogBackground);
    // Runs backwards because resized stacks the buttons upwards from the bottom: the pairs Yes, No
    // are stored as No, Yes, and Yes ends up above No. The buttons must exist before setSize,
    // which counts them and triggers their layout.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    {
        auto* button = buttons.add (new MsgTextButton (it->first));
        button->setColour (juce::TextButton::buttonColourId, background.contrasting (0.05f));
        button->setColour (juce::TextButton::buttonOnColourId, background.contrasting (0.1f));
        button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        button->result = it->second;
        button->onClick = [this, button] { exitMessageBox (*button); };
        addAndMakeVisible (button);
    }

    // Sized to the text: the margin, the icon band and its gap above it, a
    // short gap and the buttons below it, so no empty band opens over them.
    setSize (width, margin + iconBandHeight + textGap + (int) std::ceil (textLayout.getHeight()) + textToButtons
                        + (buttonHeight + buttonGap) * buttons.size() + margin);
    setOpaque (false);
}

FullClientDialog::MessageBox::~MessageBox()
{
    // The buttons use the look of this box, so they go before it is detached. A callback that is
    // still held is deleted without being called.
    buttons.clear();
    callback.reset();
    setLookAndFeel (nullptr);
}

void FullClientDialog::MessageBox::setCallback (juce::ModalComponentManager::Callback* newCallback)
{
    callback.reset (newCallback);
}

void FullClientDialog::MessageBox::exitMessageBox (MsgTextButton& button)
{
    SafePointer<MessageBox> box (this);
    SafePointer<MsgTextButton> pressed (&button);

    // Runs after the click handler has returned. Either component may be gone by then, hence the
    // guarded pointers; a button that went with its box gives no answer.
    juce::MessageManager::callAsync ([box, pressed]
    {
        if (box == nullptr || pressed == nullptr)
            return;

        auto* dialog = pressed->findParentComponentOfClass<FullClientDialog>();
        if (dialog == nullptr)
            return;

        // Copied first, because the callback may delete the button.
        const auto result = pressed->result;
        // Only queued here: the callback below is called first, and the dialog closes on a later
        // message.
        dialog->postCommandMessage (dismissCommandId);

        if (box != nullptr && box->callback != nullptr)
        {
            // Taking the callback out of the box makes a second press find none, so the answer is
            // given once. It also keeps the callback alive if its own code deletes the box.
            const std::unique_ptr<juce::ModalComponentManager::Callback> answered (box->callback.release());
            answered->modalStateFinished (result);
        }
    });
}

void FullClientDialog::MessageBox::resized()
{
    // Mirrors the height set in the constructor. With text 35 px high and one button the box is 16
    // + 56 + 12 + 35 + 10 + 34 + 16 = 179 high; the cuts here leave 45, which is the text and the
    // 10 px gap below it. The width left is 270 - 32 = 238, the layout's text width.
    auto rest = getLocalBounds().reduced (margin);
    rest.removeFromTop (iconBandHeight);
    rest.removeFromTop (textGap);

    for (auto* button : buttons)
    {
        button->setBounds (rest.removeFromBottom (buttonHeight));
        rest.removeFromBottom (buttonGap);
    }

    textArea = rest;
}

void FullClientDialog::MessageBox::paint (juce::Graphics& g)
{
    juce::AttributedString glyph;
    glyph.setJustification (juce::Justification::centred);
    glyph.append (icon, Fonts::fontOnSlot (Fonts::iconFont).withHeight (52.0f), findColour (ThemeColours::panelText));
    // This row starts at the top edge, not below the margin, so the icon's centre lies at y = 45.
    // The row reaches 6 px into the text area, which starts at 84, but the 52 px glyph centred in
    // it stays above the text.
    glyph.draw (g, getLocalBounds().removeFromTop (iconRowHeight).toFloat());

    textLayout.draw (g, textArea.toFloat());
}

//==============================================================================
void closeAllDialogs (juce::Component& parent)
{
    // Deleting one dialog may delete other components: walk guarded copies.
    juce::Array<juce::Component::SafePointer<juce::Component>> children;
    for (auto* child : parent.getChildren())
        children.add (child);

    for (auto& guarded : children)
    {
        auto* child = guarded.getComponent();
        if (child == nullptr)
            continue;

        if (auto* dialog = dynamic_cast<FullClientDialog*> (child))
        {
            // The dialog's destructor still restores the parent's size or hands it to a remaining
            // dialog, so closing several in turn ends with the original size. The holder in the
            // modal state only sees its guarded pointer become null.
            parent.removeChildComponent (dialog);
            delete dialog;
        }
        else
        {
            // Only components that are not dialogs are searched further; whatever lies inside a
            // dialog goes with it.
            closeAllDialogs (*child);
        }
    }
}


} // namespace cmn
