/*
 * Implements the bar's call-out buttons and the two selectors that can fill their boxes. Releasing
 * the mouse asks the subclass for content, wraps it in a modal box inside the editor and remembers
 * the box, so that the button can stay highlighted and can delete the box early. The choice
 * selector writes its parameter on a click and redraws its buttons from the parameter's value,
 * while the float selector leaves the value to JUCE's slider and its attachment and supplies its
 * own drawing. The flag callOutOpen is shared by the press and release handlers and decides
 * whether a click opens a box.
 */
#include "controls/StatusBarButton.h"

#include "constants/ThemeColourTable.h"
#include "look/Contrast.h"
#include "look/CvLook.h"
#include "look/Fonts.h"
#include "look/TextDrawing.h"
#include "look/widgets/IEditorContext.h"

namespace cmn
{

namespace
{
/** A call-out box on the heap that owns its content and deletes itself when
    dismissed, so that its button can also delete it at once. */
class OwningCallOutBox final : public juce::CallOutBox
{
public:
    // The base class is constructed before the member, so it sees the content through *c before
    // the move empties c.
    OwningCallOutBox (std::unique_ptr<juce::Component> c, juce::Rectangle<int> area, juce::Component* parent)
        : juce::CallOutBox (*c, area, parent),
          content (std::move (c))
    {
    }

    // Deletes the content while the box is still a complete component that the content can be
    // removed from.
    ~OwningCallOutBox() override { content.reset(); }

private:
    std::unique_ptr<juce::Component> content;
};
} // namespace

StatusBarButton::StatusBarButton (IEditorContext& owner, const juce::String& tooltip)
    : editor (owner)
{
    if (tooltip.isNotEmpty())
        setTooltip (tooltip);

    // paint() reads the mouse state, so the button must be redrawn when the pointer enters or
    // leaves.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

StatusBarButton::~StatusBarButton()
{
    closeCallOut();
    // Text updates still queued by setButtonTextAsync find a null reference from here on and do
    // nothing.
    masterReference.clear();
}

void StatusBarButton::closeCallOut()
{
    // The box's content reads the button and the processor: it must not
    // outlive the button (and with it the editor).
    if (auto* box = getCallOutBox())
        delete box;
}

// Sets the text in a later turn of the message loop. The message carries its own copy of the text
// and a weak reference, so it may arrive after the button is gone.
void StatusBarButton::setButtonTextAsync (const juce::String& newText)
{
    juce::WeakReference<StatusBarButton> self (this);
    juce::MessageManager::callAsync ([self, newText]
    {
        if (auto* button = self.get())
        {
            button->text = newText;
            button->repaint();
        }
    });
}

juce::CallOutBox* StatusBarButton::getCallOutBox() const
{
    return dynamic_cast<juce::CallOutBox*> (callOutBox.get());
}

bool StatusBarButton::isCallOutShowing() const
{
    return getCallOutBox() != nullptr;
}

// While a box is open it is modal and keeps presses from this handler, so a press that arrives
// with the flag set means the box was dismissed some other way, such as by a click elsewhere.
// Clearing the flag lets the release that follows open a new box.
void StatusBarButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && callOutOpen)
        callOutOpen = false;
}

void StatusBarButton::mouseUp (const juce::MouseEvent&)
{
    // The press that dismissed a box by clicking this button must not open the
    // next one at once.
    if (callOutOpen)
    {
        callOutOpen = false;
        return;
    }

    auto content = createButtonCallOut();
    // A subclass may return no content; then no box opens and the flag stays false.
    if (content == nullptr)
        return;

    auto& parent = editor.getEditorComponent();
    // A null source means screen coordinates. The box becomes a child of the editor, so the area
    // it points at has to be in the editor's coordinates.
    const auto area = parent.getLocalArea (nullptr, getScreenBounds());
    auto* box = new OwningCallOutBox (std::move (content), area, &parent);
    box->setVisible (true);
    // The last argument makes JUCE delete the box when it is dismissed, and the content goes with
    // it.
    box->enterModalState (true, nullptr, true);
    callOutBox = box;
    callOutOpen = true;
    repaint();
}

void StatusBarButton::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto hot = isMouseOver (true) || isCallOutShowing();

    if (hot)
    {
        g.setColour (findColour (ThemeColours::toolbarHover));
        g.fillRoundedRectangle (getLocalBounds().reduced (hoverInsetX, hoverInsetY).toFloat(), hoverCorner);
    }

    // Highlighted text stands out from the hover fill: brighter on a dark
    // theme, darker on a light one, where brightening would wash it out.
    auto c = findColour (ThemeColours::toolbarText);
    if (hot)
        c = c.getPerceivedBrightness() >= 0.5f ? c.brighter (0.8f) : c.darker (0.8f);

    auto iw = 0;
    if (icon.isNotEmpty())
    {
        // The icon gets no more than the button's width, so the width left for the text, w - iw,
        // cannot go below zero.
        iw = juce::jmin (w, iconWidth);
        drawIconText (g, icon, { 0, 0, iw, h }, c, iconSize);
    }

    if (text.isNotEmpty())
        drawFittedTextLeft (g, text, { iw, 0, w - iw, h }, c, 0.9f, textHeight);
}

//==============================================================================
juce::Font StatusBarButton::ParameterChoiceSelector::ButtonsLnF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 20 pixels high gets 12-pixel text; from about 24 pixels up the limit of 14 applies.
    return Fonts::fontOnSlot (Fonts::interSemiBold).withHeight (juce::jmin ((float) buttonHeight * 0.6f, 14.0f));
}

// Builds one button for each option of a choice parameter, or a single button for an on/off one.
// For an unknown ID or another kind of parameter it makes no buttons and the selector stays empty.
StatusBarButton::ParameterChoiceSelector::ParameterChoiceSelector (IEditorContext& owner, const juce::String& parameterID)
    : lnf (std::make_unique<ButtonsLnF> (*owner.getSettings())),
      editor (owner)
{
    auto* found = editor.getParameterTree().getParameter (parameterID);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (found))
    {
        const auto names = choice->choices;
        const auto i0 = juce::roundToInt ((float) choice->getIndex());

        for (int i = 0; i < names.size(); ++i)
        {
            auto* button = new juce::TextButton (names[i]);
            const auto last = names.size() - 1;
            // Neighbouring buttons are joined into one strip. With three options the first is
            // joined on its right, the middle one on both sides and the last on its left; a single
            // option has no joined edge.
            int edges = 0;
            if (i > 0)
                edges |= juce::Button::ConnectedOnLeft;
            if (i < last)
                edges |= juce::Button::ConnectedOnRight;
            button->setConnectedEdges (edges);
            button->setToggleState (i == i0, juce::dontSendNotification);
            addTextButton (button, i);
        }

        setName (choice->getName (64));
        parameter = choice;
    }
    else if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (found))
    {
        auto* button = new juce::TextButton (onOff->getName (64));
        button->setToggleState (onOff->get(), juce::dontSendNotification);
        addTextButton (button, 0);
        // The single button already carries the parameter's name.
        setName ({});
        parameter = onOff;
    }

    if (parameter != nullptr)
        parameter->addListener (this);

    setSize (selectorWidth, selectorHeight);
}

StatusBarButton::ParameterChoiceSelector::~ParameterChoiceSelector()
{
    if (parameter != nullptr)
        parameter->removeListener (this);

    // The listener is removed first, so nothing can queue another update after this cancel.
    cancelPendingUpdate();

    // The buttons only point at the look object, so they must let go of it before it is destroyed.
    for (auto* b : buttons)
        b->setLookAndFeel (nullptr);
}

// A choice parameter counts as on for any option but the first, so index 0 is off and index 2 is
// on. With no usable parameter the answer is true.
bool StatusBarButton::ParameterChoiceSelector::isParameterOn() const
{
    if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (parameter))
        return onOff->get();
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return choice->getIndex() != 0;
    return true;
}

void StatusBarButton::ParameterChoiceSelector::addTextButton (juce::TextButton* button, int index)
{
    button->setRadioGroupId (radioGroupId, juce::dontSendNotification);
    button->setToggleable (true);

    // The click sets the parameter; the buttons then follow the parameter.
    button->onClick = [this, index]
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // The gesture calls bracket the write so that the host sees one complete user change.
            // The index is written as a proportion: with three options, index 1 becomes 0.5.
            choice->beginChangeGesture();
            choice->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
            choice->endChangeGesture();
        }
        else if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            onOff->beginChangeGesture();
            // Writes the opposite of the parameter's present value, not of the button's state.
            onOff->setValueNotifyingHost (onOff->get() ? 0.0f : 1.0f);
            onOff->endChangeGesture();
        }

        // Shows the new state at once; the listener's queued update follows and is what calls
        // onChange.
        updateButtons();
    };

    const auto background = findColour (ThemeColours::popupMenuBackground);
    // The chosen button is set off from the menu background more strongly than the others (0.075
    // against 0.04), and its text colour is picked to be readable on that stronger fill.
    const auto onFill = background.contrasting (0.075f);
    button->setColour (juce::TextButton::textColourOffId, findColour (ThemeColours::popupMenuText));
    button->setColour (juce::TextButton::textColourOnId, contrast::legibleInk (onFill, findColour (ThemeColours::toolbarActiveText)));
    button->setColour (juce::TextButton::buttonColourId, background.contrasting (0.04f));
    button->setColour (juce::TextButton::buttonOnColourId, onFill);
    button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button->setLookAndFeel (lnf.get());

    addAndMakeVisible (button);
    buttons.add (button);
}

void StatusBarButton::ParameterChoiceSelector::updateButtons()
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const auto k = choice->getIndex();
        // Exactly the button at the parameter's index is on. No notification is sent, so following
        // the parameter cannot set off another write.
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setToggleState (i == k, juce::dontSendNotification);
    }
    else if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (parameter); onOff != nullptr && ! buttons.isEmpty())
    {
        buttons[0]->setToggleState (onOff->get(), juce::dontSendNotification);
    }
}

void StatusBarButton::ParameterChoiceSelector::parameterValueChanged (int, float)
{
    // Any thread: components are touched only on the message thread, which
    // reads the parameter afresh.
    triggerAsyncUpdate();
}

void StatusBarButton::ParameterChoiceSelector::handleAsyncUpdate()
{
    // Changes that come in quick succession are merged into one update, so onChange may run once
    // for several of them and should read the present value.
    updateButtons();

    if (onChange)
        onChange();
}

void StatusBarButton::ParameterChoiceSelector::resized()
{
    // Also keeps the division below from dividing by zero.
    if (buttons.isEmpty())
        return;

    auto area = getLocalBounds().reduced (buttonsInset);
    // Whole pixels only: 190 pixels over three buttons give 63 each and leave one unused at the
    // right.
    const auto buttonWidth = area.getWidth() / buttons.size();

    for (auto* button : buttons)
        button->setBounds (area.removeFromLeft (buttonWidth));
}

//==============================================================================
StatusBarButton::ParameterFloatSelector::ParameterFloatSelector (IEditorContext& owner)
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
      editor (owner)
{
    // A press does not make the value jump to the pointer; dragging moves it from where it was.
    setSliderSnapsToMousePosition (false);
    // Above or below, the bubble would cover the pop-up's title or the button.
    getProperties().set (CvLook::sliderPopupBesideProperty, true);
    CvLook::showSliderPopupIn (*this, editor.getEditorComponent());
    setSize (selectorWidth, selectorHeight);
}

StatusBarButton::ParameterFloatSelector::~ParameterFloatSelector()
{
    // The attachment refers to this slider and must go while the slider is still whole.
    attachment.reset();
}

// Until this is called the slider moves no parameter. A second call replaces the earlier
// attachment.
void StatusBarButton::ParameterFloatSelector::attach (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager)
{
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this, undoManager);
}

juce::Rectangle<float> StatusBarButton::ParameterFloatSelector::getThumbBounds()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto q = (float) juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
    // At a height of 40 the thumb is 28 high, 16 wide and starts 6 pixels from the top. Its width
    // is positive only for heights above about 17 pixels. The centre runs from thumbInset at the
    // minimum to the same distance from the right edge at the maximum.
    const auto th = 0.7f * h;
    const auto tw = th - 12.0f;
    const auto centre = (float) thumbInset + q * (w - 2.0f * (float) thumbInset);
    return { centre - tw / 2.0f, (h - th) / 2.0f, tw, th };
}

void StatusBarButton::ParameterFloatSelector::mouseMove (const juce::MouseEvent& e)
{
    // The thumb darkens only under the pointer, so moves within the slider matter, not just
    // entering and leaving.
    repaint();
    juce::Slider::mouseMove (e);
}

void StatusBarButton::ParameterFloatSelector::mouseDown (const juce::MouseEvent& e)
{
    // Presses without the left button never reach the slider's own handling, so they start no
    // drag.
    if (! e.mods.isLeftButtonDown())
        return;

    repaint();
    juce::Slider::mouseDown (e);
}

void StatusBarButton::ParameterFloatSelector::mouseUp (const juce::MouseEvent& e)
{
    repaint();
    juce::Slider::mouseUp (e);
}

void StatusBarButton::ParameterFloatSelector::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto groove = findColour (ThemeColours::outline);
    const auto x0 = (float) grooveInset;
    const auto x1 = (float) (w - grooveInset);

    g.setColour (groove);
    // Three adjoining rows form the groove: at a height of 40, row 19 in the plain colour, row 20
    // darker and row 21 brighter, which makes it look cut in.
    g.drawHorizontalLine (h / 2 - 1, x0, x1);
    g.setColour (groove.darker (0.4f));
    g.drawHorizontalLine (h / 2, x0, x1);
    g.setColour (groove.brighter (0.4f));
    g.drawHorizontalLine (h / 2 + 1, x0, x1);

    const auto thumb = getThumbBounds();
    auto colour = findColour (ThemeColours::levelMeterThumb);
    // The relative position is known even when another component covers this spot, hence the extra
    // isMouseOver test.
    if (thumb.contains (getMouseXYRelative().toFloat()) && isMouseOver())
        colour = colour.darker (0.3f);

    g.setColour (colour);
    g.fillRoundedRectangle (thumb, thumbCorner);
}

void StatusBarButton::ParameterFloatSelector::resized()
{
    juce::Slider::resized();

    if (getWidth() >= 1)
        setMouseDragSensitivity (juce::jmax (1, getWidth() - 2 * thumbInset));
}

} // namespace cmn
