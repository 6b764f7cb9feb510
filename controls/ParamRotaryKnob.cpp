/*
 * Binds a rotary slider to a parameter, draws it from a film strip and shows its value in the
 * slider's text box or in one popup that the knobs share. A press drops the current popup and may
 * open one for the pressed knob; the release starts a timer whose callback deletes it. Text typed
 * into the popup goes to the slider, and value changes come back through sliderValueChanged, which
 * rewrites the popup's text. The popup holds a reference to its knob, so it must not outlive it.
 */
#include "controls/ParamRotaryKnob.h"

#include "look/Fonts.h"
#include "look/widgets/IEditorContext.h"

#include <cmath>

namespace cmn
{

namespace
{

// The one value popup of the program, opened by the knob pressed last.
// Message thread only.
std::unique_ptr<ParamRotaryKnob::PopupDisplayComponent> sharedPopup;

// Space kept around the popup's label inside its content area (pixels), and
// the content width beyond the widest expected value text.
constexpr int popupLabelInset = 4;
constexpr int popupExtraWidth = 40;

// What the popup is sized for: the widest number a knob shows.
const char* const popupWidestText = "20000";

// The slider's text box: never wider than this share of the space offered,
// and what it leaves of the slider's side when placed there (pixels).
constexpr double textBoxWidthShare = 0.75;
constexpr int textBoxSideMargin = 30;
constexpr int textBoxBelowMargin = 15;

// Marks "no colour of its own": a knob whose textBoxColour equals this keeps the label colour of
// the look and feel.
const juce::Colour textBoxThemeColour { 0x00ffffff };
const juce::Colour textBoxEditOutline { 0xff484848 };

} // namespace

//==============================================================================
ParamRotaryKnob::ParamRotaryKnob (IEditorContext& editorToUse, juce::RangedAudioParameter& parameter,
                                  std::unique_ptr<ControlImageStrip> stripToUse)
    : ParamControlBase (&editorToUse, std::move (stripToUse)),
      paramID (parameter.getParameterID()),
      paramName (parameter.getName (maxParamNameLength))
{
    slider = std::make_unique<KnobSlider> (*this);
    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    // The position of the strip's native bounds picks the side: x = 5, y = 2 puts the box on the
    // right, while x = 2, y = 5 or equal values put it below. Without a strip there is no box, and
    // a press opens the popup instead.
    auto textBox = juce::Slider::NoTextBox;
    if (const auto* s = getStrip())
        textBox = s->getNativeBounds().getX() > s->getNativeBounds().getY() ? juce::Slider::TextBoxRight
                                                                              : juce::Slider::TextBoxBelow;
    // The second argument means read-only, hence the negation.
    slider->setTextBoxStyle (textBox, ! slider->isTextBoxEditable(), slider->getTextBoxWidth(), slider->getTextBoxHeight());

    // The parameter's conversion functions stay with the parameter: the
    // attachment installs them on the slider.
    const auto& own = parameter.getNormalisableRange();
    range = juce::NormalisableRange<double> (own.start, own.end, own.interval, own.skew, own.symmetricSkew);
    slider->setNormalisableRange (range);

    // The rounded end has to exceed 10: an end of 10.4 rounds to 10 and leaves the decimals alone,
    // an end of 11 drops them.
    if (juce::roundToInt (range.end) > 10)
        slider->setNumDecimalPlacesToDisplay (0);

    slider->setDoubleClickReturnValue (false, range.convertFrom0to1 (parameter.getDefaultValue()),
                                       juce::ModifierKeys::altModifier);
    slider->setValue (range.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);

    if (valueSuffix.isNotEmpty())
        slider->setTextValueSuffix (valueSuffix);

    if (auto* e = getEditor())
        attachment.reset (e->createSliderAttachment (paramID, *slider));

    addAndMakeVisible (*slider);
    // The slider fills the whole control (see resized), so it goes behind any other child to avoid
    // covering it.
    slider->toBack();
    slider->addListener (this);
}

ParamRotaryKnob::~ParamRotaryKnob()
{
    // Whichever knob opened it: the popup may point at this one, and a panel
    // going away takes all its knobs with it anyway.
    sharedPopup.reset();
    slider->setLookAndFeel (nullptr);
}

juce::Slider& ParamRotaryKnob::getSlider() noexcept
{
    return *slider;
}

ParamRotaryKnob::PopupDisplayComponent* ParamRotaryKnob::getSharedPopup() noexcept
{
    return sharedPopup.get();
}

void ParamRotaryKnob::resized()
{
    slider->setBounds (getLocalBounds());
}

void ParamRotaryKnob::sliderValueChanged (juce::Slider* changed)
{
    if (changed != slider.get())
        return;

    // Only this knob's own popup follows its value: automation of another
    // knob must not write its value under the knob being handled.
    if (auto* popup = sharedPopup.get(); popup != nullptr && &popup->getOwner() == this)
        popup->setText (slider->getTextFromValue (slider->getValue()));
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSlider (ParamRotaryKnob& ownerToUse)
    : owner (ownerToUse),
      look (*ownerToUse.getEditor()->getSettings())
{
    setLookAndFeel (&look);
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ParamRotaryKnob::KnobSlider::~KnobSlider()
{
    // look is a member and dies before the Slider base does, so the base must stop pointing at it
    // first.
    setLookAndFeel (nullptr);
}

bool ParamRotaryKnob::KnobSlider::hasTwoValues() const
{
    const auto interval = getInterval();
    // A continuous range has interval 0 and is ruled out before the division. A range of 0 to 1 in
    // steps of 1 gives 1 and counts as two-valued; 0 to 2 in steps of 1 gives 2 and does not.
    return interval != 0.0 && juce::roundToInt ((getMaximum() - getMinimum()) / interval) == 1;
}

int ParamRotaryKnob::KnobSlider::getFrameToShow()
{
    const auto* strip = owner.getStrip();
    const auto lastFrame = (strip != nullptr ? strip->getNumFrames() : 0) - 1;

    // Narrowed to float first, so that a value a rounding error past a frame's
    // own position does not round up to the next frame.
    const auto proportion = (float) valueToProportionOfLength (getValue());
    // Rounding up keeps frame 0 for the minimum alone. With 101 frames, a proportion of 0.001
    // gives 0.1 and shows frame 1, while 0.5 gives exactly 50. The result is a usable index only
    // if the strip has frames, which paint checks first.
    return (int) std::ceil ((double) lastFrame * (double) proportion);
}

void ParamRotaryKnob::KnobSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
}

void ParamRotaryKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    sharedPopup.reset();

    // The second press of a double click also takes this branch, so a double click on a two-valued
    // knob flips it once, not twice.
    if (! isEnabled() || e.getNumberOfClicks() > 1 || ! hasTwoValues())
    {
        juce::Slider::mouseDown (e);
    }
    else
    {
        // A two-valued parameter flips on a click, as one gesture, once the
        // press has been handled.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Slider> (this)]
        {
            auto* s = safe.getComponent();

            if (s == nullptr)
                return;

            // Lives to the end of the callback, so the drag start and end enclose the change. The
            // synchronous notification matters for that: listeners hear of the new value before
            // the gesture ends.
            const juce::Slider::ScopedDragNotification gesture (*s);
            s->setValue (s->getValue() == s->getMinimum() ? s->getMaximum() : s->getMinimum(), juce::sendNotificationSync);
        });
    }

    // The old popup was dropped at the top, so one found here was opened while the press was being
    // handled; it is kept.
    if (sharedPopup != nullptr)
    {
        sharedPopup->stopHideTimer();
        return;
    }

    // A text box already shows the value, so such a knob needs no popup.
    if (getTextBoxPosition() != juce::Slider::NoTextBox)
        return;

    PopupDisplayComponent::open (owner);

    if (sharedPopup != nullptr)
        sharedPopup->stopHideTimer();
}

void ParamRotaryKnob::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    // The countdown starts only on release, so the popup stays up however long the button is held.
    if (sharedPopup != nullptr)
        sharedPopup->startHideTimer (owner.popupTime);
}

void ParamRotaryKnob::KnobSlider::paint (juce::Graphics& g)
{
    const auto* strip = owner.getStrip();

    // With a usable image the frame replaces Slider's own painting. The text box is a child
    // component and still paints itself.
    if (strip == nullptr || ! strip->hasImage())
    {
        juce::Slider::paint (g);
        return;
    }

    g.setOpacity (isMouseButtonDown() && isEnabled() ? pressedOpacity : 1.0f);
    strip->drawFrame (g, getFrameToShow(), getLocalBounds().toFloat());
}

//==============================================================================
juce::Font ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getLabelFont (juce::Label& label)
{
    // Hands back the label's own font, so that the one set in createSliderTextBox is the one
    // drawn.
    return label.getFont();
}

juce::Label* ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookWithCurrentTheme::createSliderTextBox (slider);

    box->setFont (Fonts::fontOnSlot (Fonts::defaultFace));
    box->setBorderSize ({});
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineWhenEditingColourId, textBoxEditOutline);
    box->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // These knob fields are read while the box is being made, so a later change to them needs a
    // new box to show here. A height of 0 or less keeps the font's height.
    if (const auto* knobSlider = dynamic_cast<const KnobSlider*> (&slider))
    {
        const auto& knob = knobSlider->getOwner();

        if (knob.textBoxColour != textBoxThemeColour)
            box->setColour (juce::Label::textColourId, knob.textBoxColour);
        if (knob.textBoxFontHeight > 0.0f)
            box->setFont (box->getFont().withHeight (knob.textBoxFontHeight));
    }

    return box;
}

juce::Slider::SliderLayout ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto w = slider.getWidth();
    const auto h = slider.getHeight();
    const auto position = slider.getTextBoxPosition();

    juce::Slider::SliderLayout layout;

    if (position == juce::Slider::NoTextBox)
    {
        layout.sliderBounds = { 0, 0, w, h };
        return layout;
    }

    const bool beside = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;
    // The box width is the smaller of the requested width and the space offered, then cut to three
    // quarters. For a slider 100 wide with a box on the right and a requested width of 60, the
    // offer is min (70, 60) = 60 and boxWidth is 45. The outer limit of 0 keeps a very small
    // slider from giving a negative size.
    const auto offered = juce::jmax (0, juce::jmin (beside ? w - textBoxSideMargin : w, slider.getTextBoxWidth()));
    const auto boxWidth = juce::roundToInt (textBoxWidthShare * offered);
    const auto boxHeight = juce::jmax (0, juce::jmin (beside ? h : h - textBoxBelowMargin, slider.getTextBoxHeight()));

    switch (position)
    {
        case juce::Slider::TextBoxBelow:
            // Centred along the bottom edge: in a slider of 100 by 100, a box of 45 by 20 lands at
            // x = 27, y = 80 and leaves a height of 80 for the slider.
            layout.textBoxBounds = { (w - boxWidth) / 2, h - boxHeight, boxWidth, boxHeight };
            layout.sliderBounds = { 0, 0, w, h - juce::jmin (h, boxHeight) };
            break;

        case juce::Slider::TextBoxAbove:
            layout.textBoxBounds = { 0, 0, boxWidth, boxHeight };
            layout.sliderBounds = { 0, 0, w, h };
            break;

        case juce::Slider::TextBoxLeft:
        case juce::Slider::TextBoxRight:
        {
            // The share applies a second time for a box at the side: a requested 60 became 45 and
            // now becomes 34.
            const auto sideWidth = juce::roundToInt (textBoxWidthShare * boxWidth);

            if (position == juce::Slider::TextBoxLeft)
            {
                const auto x = juce::jmin (w, sideWidth);
                layout.textBoxBounds = { 0, 0, sideWidth, boxHeight };
                layout.sliderBounds = { x, 0, w - x, h };
            }
            else
            {
                // Takes the knob as a square of side h at the left and centres the box in the
                // remaining w - h. For 100 by 60 and a box of 34 by 20, x = 66 - (100 - 60 - 34) /
                // 2 = 63 and y = 20, so 3 pixels stay free on either side of the box.
                layout.textBoxBounds = { (w - sideWidth) - (w - h - sideWidth) / 2, (h - boxHeight) / 2, sideWidth, boxHeight };
                layout.sliderBounds = { 0, 0, w, h };
            }
            break;
        }

        case juce::Slider::NoTextBox:
        default:
            break;
    }

    // Runs last, on the finished layout. A knob without a text box returned early above, so its
    // hook is not called.
    if (const auto* knobSlider = dynamic_cast<const KnobSlider*> (&slider))
        if (const auto& hook = knobSlider->getOwner().layoutHook)
            hook (slider, layout);

    return layout;
}

//==============================================================================
ParamRotaryKnob::PopupDisplayComponent::PopupDisplayComponent (ParamRotaryKnob& ownerToUse, bool onDesktop, bool placeAbove)
    : owner (ownerToUse),
      font (Fonts::fontOnSlot (Fonts::interBold)),
      look (*ownerToUse.getEditor()->getSettings())
{
    // Clicks pass through the bubble itself but still reach its label, which can be edited.
    setInterceptsMouseClicks (false, true);

    // On the desktop no parent passes its scale on, so the knob's own scale is applied here.
    if (onDesktop)
        setTransform (juce::AffineTransform::scale (juce::Component::getApproximateScaleFactorForComponent (&owner)));

    setAlwaysOnTop (true);
    setAllowedPlacement (placeAbove ? juce::BubbleComponent::above : juce::BubbleComponent::below);
    setLookAndFeel (&look);

    label.setBorderSize ({});
    label.setFont (font);
    // A single click starts editing, and losing the focus keeps the typed text instead of
    // discarding it.
    label.setEditable (true, false, false);
    label.setJustificationType (juce::Justification::centred);

    label.onEditorShow = [this]
    {
        // Without this the timer could delete the popup while the user is typing; onEditorHide
        // starts the countdown anew.
        stopHideTimer();

        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setFont (font);
            editor->applyFontToAllText (font);
            editor->setBorder ({});
            editor->setIndents (2, 0);
        }
    };

    label.onEditorHide = [this] { startHideTimer (owner.popupTime); };

    label.onTextChange = [this]
    {
        auto& s = owner.getSlider();
        // The slider parses the text, so the same conversion applies as for its own text box. The
        // asynchronous notification reaches sliderValueChanged after this label callback has
        // returned, and the popup then shows the value as the slider formats it.
        s.setValue (s.getValueFromText (label.getText()), juce::sendNotificationAsync);
    };

    addAndMakeVisible (label);
}

ParamRotaryKnob::PopupDisplayComponent::~PopupDisplayComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void ParamRotaryKnob::PopupDisplayComponent::open (ParamRotaryKnob& knob)
{
    // The editor is preferred over the direct parent because a child is clipped to its parent, and
    // the bubble extends beyond the knob. Only a knob with no parent at all puts its popup on the
    // desktop.
    juce::Component* parent = knob.findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (parent == nullptr)
        parent = knob.getParentComponent();

    // Assigning deletes any popup still open, so there is at most one.
    sharedPopup = std::make_unique<PopupDisplayComponent> (knob, parent == nullptr, knob.popupAbove);
    auto& popup = *sharedPopup;

    // Only a fully opaque colour counts as the knob's own choice; anything else leaves the look's
    // colour in place.
    if (knob.popupOutlineColour.getAlpha() == 0xff)
        popup.look.outlineColour = knob.popupOutlineColour;
    if (knob.popupFillColour.getAlpha() == 0xff)
        popup.look.fillColour = knob.popupFillColour;

    // Has to follow the fill colour above, since it measures the text colours against it.
    popup.look.keepTextLegible();

    if (parent != nullptr)
        parent->addChildComponent (popup);
    else
        popup.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                            | juce::ComponentPeer::windowIgnoresKeyPresses);

    auto& s = knob.getSlider();
    // setText also positions the bubble, which depends on the parent, so it comes after the popup
    // was attached and before it becomes visible.
    popup.setText (s.getTextFromValue (s.getValue()));
    popup.setVisible (true);
}

void ParamRotaryKnob::PopupDisplayComponent::setText (const juce::String& newText)
{
    text = newText;
    // No notification, or onTextChange would send the displayed, rounded text back to the slider
    // as a new value.
    label.setText (text, juce::dontSendNotification);
    setPosition (&owner);
    repaint();
}

void ParamRotaryKnob::PopupDisplayComponent::startHideTimer (int periodMs)
{
    // A call while the timer runs starts the full period again. A period of 0 or less becomes 1
    // ms, so the popup still closes through the timer.
    startTimer (juce::jmax (1, periodMs));
}

void ParamRotaryKnob::PopupDisplayComponent::stopHideTimer()
{
    stopTimer();
}

void ParamRotaryKnob::PopupDisplayComponent::getContentSize (int& width, int& height)
{
    const auto suffix = owner.getSlider().getTextValueSuffix();

    // Measured from a fixed text, not the current one, so the bubble keeps its width as digits
    // come and go. The suffix counts twice: if the number takes 50 pixels and the suffix 20, the
    // width is 70 + 40 + 20 = 130.
    width = (int) std::ceil (font.getStringWidthFloat (popupWidestText + suffix)) + popupExtraWidth;

    if (suffix.isNotEmpty())
        width += (int) std::ceil (font.getStringWidthFloat (suffix));

    height = (int) (2.0f * font.getHeight());
}

void ParamRotaryKnob::PopupDisplayComponent::resized()
{
    int contentWidth = 0, contentHeight = 0;
    getContentSize (contentWidth, contentHeight);

    // Centres the content area, then insets the label on each side. Content 130 wide in a popup
    // 150 wide puts the label at x = 14 with a width of 122.
    label.setBounds ((getWidth() - contentWidth) / 2 + popupLabelInset,
                     (getHeight() - contentHeight) / 2 + popupLabelInset,
                     juce::jmax (contentWidth - 2 * popupLabelInset, 0),
                     juce::jmax (contentHeight - 2 * popupLabelInset, 0));
    label.toFront (false);
}

bool ParamRotaryKnob::PopupDisplayComponent::canModalEventBeSentToComponent (const juce::Component* target)
{
    // Accepts any label, not just this popup's own.
    return dynamic_cast<const juce::Label*> (target) != nullptr;
}

void ParamRotaryKnob::PopupDisplayComponent::timerCallback()
{
    // Makes the timer fire once per start.
    stopTimer();

    // Deletes this popup; nothing may touch it afterwards.
    if (sharedPopup.get() == this)
        sharedPopup.reset();
}

//==============================================================================
void ParamRotaryKnob::PopupDisplayComponent::PopupLookAndFeel::keepTextLegible()
{
    // Brightness apart (0 to 1) below which text is hard to read on the fill.
    static constexpr float minimumBrightnessApart = 0.4f;
    // How far towards white or black the replacement text goes.
    static constexpr float replacementContrast = 0.85f;

    for (const int id : std::initializer_list<int> { juce::Label::textColourId, juce::Label::textWhenEditingColourId,
                                                    juce::TextEditor::textColourId, juce::TextEditor::highlightedTextColourId })
    {
        // Text of brightness 0.5 on a fill of 0.2 is 0.3 apart and gets replaced; text of 0.7 is
        // 0.5 apart and stays. The new colour is stored in this popup's own look, so other
        // components keep theirs.
        const auto themed = findColour (id);

        if (std::abs (themed.getPerceivedBrightness() - fillColour.getPerceivedBrightness()) < minimumBrightnessApart)
            setColour (id, fillColour.contrasting (replacementContrast));
    }
}

void ParamRotaryKnob::PopupDisplayComponent::PopupLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&,
                                                                           const juce::Point<float>& tip,
                                                                           const juce::Rectangle<float>& body)
{
    static constexpr float cornerSize = 5.0f, maxArrowBase = 15.0f, arrowBaseShare = 0.2f;

    // The smallest limit wins, so a flat bubble gets a narrow arrow: a body of 130 by 40 gives min
    // (15, 26, 8) = 8.
    const auto arrowBase = juce::jmin (maxArrowBase, arrowBaseShare * body.getWidth(), arrowBaseShare * body.getHeight());

    juce::Path bubble;
    // The half pixel keeps the one-pixel outline inside the body. The second rectangle is the area
    // the shape may use and is widened to include the tip, which lies outside the body.
    bubble.addBubble (body.reduced (0.5f), body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, cornerSize, arrowBase);

    g.setColour (fillColour);
    g.fillPath (bubble);
    // The outline is drawn after the fill, which would otherwise cover its inner half.
    g.setColour (outlineColour);
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

} // namespace cmn
