/*
 * Implements the kinds of rows a settings section can hold: drop-down lists, actions, on/off
 * switches, wrapped messages and number fields. The base class divides a row into a label on the
 * left and a control area on the right, or gives the control everything when fullWidth is set.
 * User input leaves a row either through a callback or through a juce::Value that other code may
 * share. Several callbacks are copied to a local variable before the call, since they may delete
 * the row that runs them. clone builds a fresh row from the stored arguments.
 */
#include "app/settings/PropertiesPanelProperty.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/Contrast.h"
#include "look/CvLook.h"
#include "look/Fonts.h"
#include "look/TextDrawing.h"

namespace cmn
{

namespace
{
// Theme colours are looked up by these ids at paint time, so a new theme needs no more than a
// repaint.
constexpr int panelForegroundColourId = ThemeColours::panelForeground;
constexpr int panelTextColourId = ThemeColours::panelText;
constexpr int panelBackgroundActiveColourId = ThemeColours::panelBackgroundActive;
constexpr float rowCorner = 8.0f;
constexpr float labelHeightShare = 0.85f;
constexpr float stateFontHeight = 14.0f;
constexpr int actionIconSize = 12;
constexpr juce::uint8 hoverAlpha = 0xb2;
constexpr juce::uint8 disabledTextAlpha = 0x80;

/** A rounded rectangle with only the chosen corners rounded. */
void fillRoundedCorners (juce::Graphics& g, juce::Rectangle<int> area, bool topLeft, bool topRight,
                         bool bottomLeft, bool bottomRight)
{
    // The corners are chosen one by one so that a fill can follow the section's rounded box at its
    // first and last row and stay square in between.
    juce::Path p;
    p.addRoundedRectangle ((float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                           rowCorner, rowCorner, topLeft, topRight, bottomLeft, bottomRight);
    g.fillPath (p);
}
} // namespace

//==============================================================================
PropertiesPanelProperty::PropertiesPanelProperty (const juce::String& name, int rowHeight)
    : juce::PropertyComponent (name, rowHeight)
{
}

PropertiesPanelProperty::~PropertiesPanelProperty() = default;

void PropertiesPanelProperty::setPositionInSection (bool first, bool last)
{
    firstInSection = first;
    lastInSection = last;
    repaint();
}

juce::Rectangle<int> PropertiesPanelProperty::getControlArea() const
{
    const auto w = getWidth();
    // Right-aligned half of the row, or all of it with fullWidth. A row of 601 pixels gives 601 /
    // 2 = 300, starting at 301, so the odd pixel goes to the label.
    const auto controlWidth = juce::jmin (w, w / (2 - (fullWidth ? 1 : 0)));
    return { w - controlWidth, 0, controlWidth, getHeight() };
}

bool PropertiesPanelProperty::isDisabledSomewhere() const
{
    // The row itself comes first, then every parent, so that disabling a whole page also counts.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return true;
    return false;
}

void PropertiesPanelProperty::paintLabel (juce::Graphics& g)
{
    // The label gets the top 85 percent of the height, for example 34 of 40 pixels. A full-width
    // row has no room for one and draws its own text.
    if (! fullWidth)
        getLookAndFeel().drawPropertyComponentLabel (g, getWidth(), juce::roundToInt ((float) getHeight() * labelHeightShare),
                                                     *this);
}

void PropertiesPanelProperty::paint (juce::Graphics& g)
{
    paintLabel (g);
}

//==============================================================================
CallbackComboProperty::CallbackComboProperty (const juce::String& name, const juce::StringArray& newItems,
                                              const juce::String& selected, Callback newCallback)
    : PropertiesPanelProperty (name),
      callback (std::move (newCallback)),
      items (newItems),
      selectedText (selected)
{
    // Ids start at 1 because a combo box keeps 0 for "nothing selected".
    comboBox.addItemList (items, 1);
    comboBox.getProperties().set (CvLook::styleProperty, CvLook::inspectorStyle);
    // The notification is asynchronous, so it arrives when onChange below is already in place; the
    // comparison with selectedText there keeps it from reaching the callback.
    comboBox.setText (selectedText, juce::sendNotificationAsync);

    // The lambda lives inside the combo box. If the callback deletes the row, the lambda and its
    // captured cb are destroyed while they run, and only the local copies of the function and the
    // text last until the call returns.
    comboBox.onChange = [this, cb = callback]
    {
        const auto text = comboBox.getText();
        if (text != selectedText)
        {
            // The callback may rebuild the page and delete this row: nothing
            // of the row is touched after it.
            auto call = cb;
            call (text);
        }
    };
    addAndMakeVisible (comboBox);
}

CallbackComboProperty::~CallbackComboProperty() = default;

PropertiesPanelProperty* CallbackComboProperty::clone()
{
    return new CallbackComboProperty (getName(), items, selectedText, callback);
}

void CallbackComboProperty::resized()
{
    comboBox.setBounds (getControlArea());
}

//==============================================================================
CallbackComboPropertyWithTestButton::CallbackComboPropertyWithTestButton (const juce::String& name,
                                                                          const juce::StringArray& newItems,
                                                                          const juce::String& selected,
                                                                          Callback newCallback,
                                                                          juce::AudioDeviceManager& deviceManager)
    : CallbackComboProperty (name, newItems, selected, std::move (newCallback)),
      testButton ("Test")
{
    testButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Holds a reference to the device manager, which therefore has to outlive the row.
    testButton.onClick = [&deviceManager] { deviceManager.playTestSound(); };
    addAndMakeVisible (testButton);
}

CallbackComboPropertyWithTestButton::~CallbackComboPropertyWithTestButton() = default;

void CallbackComboPropertyWithTestButton::resized()
{
    auto area = getControlArea();
    // The button's slot is cut from the right end of the control area first, and the list gets
    // what is left.
    testButton.setBounds (area.removeFromRight (maxButtonSlot).reduced (testButtonInsetX, testButtonInsetY));
    comboBox.setBounds (area);
}

//==============================================================================
PropertiesPanel::ActionComponent::ActionComponent (std::function<void()> newAction, juce::String icon,
                                                   const juce::String& name, bool top, bool bottom)
    : PropertiesPanelProperty (name),
      roundedTop (top),
      roundedBottom (bottom),
      action (std::move (newAction)),
      iconText (std::move (icon))
{
    // The whole row is the control, so paint below draws the name itself and paintLabel is not
    // used.
    fullWidth = true;
    repaint();
    resized();
}

PropertiesPanel::ActionComponent::~ActionComponent() = default;

PropertiesPanelProperty* PropertiesPanel::ActionComponent::clone()
{
    return new ActionComponent (action, iconText, getName(), roundedTop, roundedBottom);
}

void PropertiesPanel::ActionComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseUp (const juce::MouseEvent&)
{
    // The action may rebuild the page and delete this row.
    auto run = action;
    run();
}

void PropertiesPanel::ActionComponent::paint (juce::Graphics& g)
{
    const auto text = findColour (panelTextColourId);
    const auto w = getWidth();
    const auto h = getHeight();

    if (hovered)
    {
        g.setColour (findColour (panelBackgroundActiveColourId));
        // The corners follow the two flags given to the constructor, not the position that the
        // section reports.
        fillRoundedCorners (g, getLocalBounds(), roundedTop, roundedTop, roundedBottom, roundedBottom);
    }

    // The icon gets a square at the left end and the name the rest: in a row of 600 by 30 the text
    // starts at 30.
    const auto m = juce::jmin (w, h);
    drawIconText (g, iconText, { 0, 0, m, h }, text, actionIconSize);
    drawTextDefault (g, getName(), { m, 0, w - m, h }, text, juce::Justification::centredLeft);
}

//==============================================================================
PropertiesPanel::BoolComponent::BoolComponent (const juce::String& name, bool initialState, juce::StringArray texts)
    : PropertiesPanelProperty (name),
      stateTexts (std::move (texts)),
      value (initialState)
{
    init();
}

PropertiesPanel::BoolComponent::BoolComponent (const juce::String& name, const juce::Value& valueToShare,
                                               juce::StringArray texts)
    : PropertiesPanelProperty (name),
      stateTexts (std::move (texts))
{
    // From now on this row and the given value have one source: a click here changes it for
    // everyone who shares it, and a change made elsewhere repaints this row.
    value.referTo (valueToShare);
    init();
}

void PropertiesPanel::BoolComponent::init()
{
    value.addListener (this);
    // The row always uses the default look and feel, whatever its parents use. The destructor has
    // to take it off again, as a look and feel must not be left in use by a component that is
    // gone.
    setLookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel());
    lookAndFeelChanged();
}

PropertiesPanel::BoolComponent::~BoolComponent()
{
    value.removeListener (this);
    setLookAndFeel (nullptr);
}

PropertiesPanelProperty* PropertiesPanel::BoolComponent::clone()
{
    // Passing the value picks the sharing constructor, so the clone shows and switches the same
    // state.
    return new BoolComponent (getName(), value, stateTexts);
}

bool PropertiesPanel::BoolComponent::hitTest (int x, int y)
{
    // With false the mouse goes to whatever lies behind, so a disabled row gets neither hover nor
    // clicks.
    if (isDisabledSomewhere())
        return false;

    // Only the control area reacts: in a row of 600 pixels x must be from 300 to 599, and the
    // label takes no clicks.
    const auto area = getControlArea();
    return x >= area.getX() && x < getWidth() && y >= 0 && y < getHeight();
}

void PropertiesPanel::BoolComponent::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void PropertiesPanel::BoolComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void PropertiesPanel::BoolComponent::mouseUp (const juce::MouseEvent&)
{
    // Assigning to a juce::Value writes into its source and does not break the link, so all
    // sharers see the change. valueChanged follows later from the message loop, not inside this
    // call.
    value = ! (bool) value.getValue();
    repaint();
}

void PropertiesPanel::BoolComponent::lookAndFeelChanged()
{
    repaint();
}

void PropertiesPanel::BoolComponent::valueChanged (juce::Value& changed)
{
    // The listener may be handed a copy of the Value, so the sources are compared and not the
    // objects.
    if (changed.refersToSameSourceAs (value))
        repaint();
}

void PropertiesPanel::BoolComponent::paintState (juce::Graphics& g, bool dimWhenDisabled)
{
    const auto on = (bool) value.getValue();
    const auto hovered = isMouseOver (false);
    const auto area = getControlArea();

    auto colour = findColour (panelTextColourId);

    // The "on" state takes the active colour: the button colour of the theme
    // hardly differs from the row's own, which left only the word to tell.
    if (on)
    {
        const auto fill = onFillColour (*this);
        g.setColour (fill);
        fillRoundedCorners (g, area, false, firstInSection, false, lastInSection);
        colour = contrast::legibleInk (fill, colour);
    }
    else if (hovered)
    {
        g.setColour (findColour (juce::TextButton::buttonColourId).withAlpha (hoverAlpha));
        fillRoundedCorners (g, area, false, firstInSection, false, lastInSection);
    }

    // Dimmed last, so that the alpha also applies to the ink picked for the "on" fill.
    if (dimWhenDisabled && isDisabledSomewhere())
        colour = colour.withAlpha (disabledTextAlpha);

    // The first text stands for off, the second for on. With fewer texts StringArray returns an
    // empty string.
    drawTextCentred (g, stateTexts[on ? 1 : 0], colour, area.toFloat(), stateFontHeight);
}

juce::Colour PropertiesPanel::BoolComponent::onFillColour (const juce::Component& c)
{
    return c.findColour (ThemeColours::toolbarActiveText);
}

void PropertiesPanel::BoolComponent::paint (juce::Graphics& g)
{
    paintState (g, true);
    paintLabel (g);
}

//==============================================================================
ChannelToggleProperty::ChannelToggleProperty (const juce::String& name, bool initialState,
                                              std::function<void (bool)> newCallback)
    : PropertiesPanel::BoolComponent (name, initialState, { "Disabled", "Enabled" }),
      callback (std::move (newCallback))
{
    // Replaces the height that the base class set for the row.
    setPreferredHeight (height);
    repaint();
}

ChannelToggleProperty::~ChannelToggleProperty() = default;

void ChannelToggleProperty::valueChanged (juce::Value& changed)
{
    // Asked for before the callback, after which the row may no longer exist. The callback must
    // not be empty. It runs for every change of the value, not just for clicks, and two quick
    // flips may arrive as one call with the final state.
    repaint();

    // The callback may rebuild the page and delete this row.
    auto call = callback;
    call ((bool) changed.getValue());
}

void ChannelToggleProperty::paint (juce::Graphics& g)
{
    // The row's own background has to come first, since the state fill and the label are drawn on
    // top of it.
    g.setColour (findColour (panelForegroundColourId).darker (0.015f));
    fillRoundedCorners (g, getLocalBounds(), firstInSection, firstInSection, lastInSection, lastInSection);

    // Unlike a plain switch, this row keeps its state text at full strength when it is disabled.
    paintState (g, false);
    paintLabel (g);
}

//==============================================================================
DeviceProblemProperty::DeviceProblemProperty (const juce::String& text, int width)
    : PropertiesPanelProperty (text),
      rowWidth (width)
{
    fullWidth = true;
    // The height is needed before the row has any size, so the text is wrapped at the width passed
    // in. paint wraps at the real width: the two have to agree, or the text may need more lines
    // than the height allows.
    const auto textHeight = (int) std::ceil (layoutText (rowWidth).getHeight());
    // A short text keeps the default height; a longer one makes the row grow, with the margin
    // above and below.
    setPreferredHeight (juce::jmax (defaultHeight, textHeight + 2 * margin));
}

DeviceProblemProperty::~DeviceProblemProperty() = default;

PropertiesPanelProperty* DeviceProblemProperty::clone()
{
    return new DeviceProblemProperty (getName(), rowWidth);
}

juce::TextLayout DeviceProblemProperty::layoutText (int width) const
{
    juce::AttributedString text;
    text.append (getName(), Fonts::fontOnSlot (Fonts::defaultFace).withHeight (fontHeight),
                 findColour (panelTextColourId));
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The same width that paint leaves between the glyph and the right margin. The lower bound of
    // 1 keeps a very narrow row from asking for a zero or negative width.
    layout.createLayout (text, (float) juce::jmax (width - defaultHeight - margin, 1));
    return layout;
}

void DeviceProblemProperty::paint (juce::Graphics& g)
{
    // The glyph stands beside the first line, where an action row has its icon.
    drawIconText (g, Icons::messageBox, { 0, 0, defaultHeight, defaultHeight },
                  findColour (ThemeColours::toolbarAccentedText), actionIconSize + 4);
    layoutText (getWidth()).draw (g, juce::Rectangle<int> (defaultHeight, margin, getWidth() - defaultHeight - margin,
                                                           getHeight() - 2 * margin).toFloat());
}

//==============================================================================
template <typename NumberType>
PropertiesPanel::EditableComponent<NumberType>::EditableComponent (const juce::String& name, juce::Value& source,
                                                                   double minimum, double maximum,
                                                                   std::function<void (bool)> callback)
    : PropertiesPanelProperty (name),
      control (std::make_unique<DraggableNumber> (std::is_same_v<NumberType, int> ? DraggableNumber::wholeNumberMode
                                                                                  : DraggableNumber::digitMode))
{
    value.referTo (source);

    // The text is set before the label is tied to the source. The other way round, building the
    // row would write the text over the source's value. Later edits do write the source, and they
    // put text into it, not a number.
    control->setText (value.toString(), juce::dontSendNotification);
    control->getTextValue().referTo (value);
    control->setFont (control->getFont().withHeight (14.0f));
    // Single and double clicks open the editor, and losing the focus keeps what was typed.
    // DraggableNumber checks the single-click setting before it opens the editor after a click or
    // on the tab key.
    control->setEditable (true, true, false);

    // A limit of 0 means none: 0 and 100 set only the maximum, so values above 100 are cut and
    // negative ones pass.
    if (minimum != 0.0)
    {
        control->minimum = minimum;
        control->hasMinimum = true;
    }

    if (maximum != 0.0)
    {
        control->maximum = maximum;
        control->hasMaximum = true;
    }

    // The control calls onInteraction without a check, so an empty callback must not replace its
    // default, which does nothing.
    if (callback != nullptr)
        control->onInteraction = std::move (callback);

    control->addListener (this);
    addAndMakeVisible (*control);
}

template <typename NumberType>
PropertiesPanel::EditableComponent<NumberType>::~EditableComponent()
{
    control->removeListener (this);
}

template <typename NumberType>
void PropertiesPanel::EditableComponent<NumberType>::editorShown (juce::Label*, juce::TextEditor& textEditor)
{
    textEditor.setBorder ({ 2, 1, 4, 1 });
    textEditor.setJustification (juce::Justification::centredLeft);
    // The filter works on single characters, not on the form of the number, so text such as "1-2"
    // can still be typed; the control parses it when the editor closes. -1 sets no length limit,
    // and the final true hands the filter over to the editor.
    textEditor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (
                               -1, std::is_same_v<NumberType, int> ? "0123456789-" : "0123456789.-"),
                           true);
}

template <typename NumberType>
PropertiesPanelProperty* PropertiesPanel::EditableComponent<NumberType>::clone()
{
    // The clone edits the same source. The zeros and the empty function give it no limits and no
    // callback.
    return new EditableComponent<NumberType> (getName(), value, 0.0, 0.0, {});
}

template <typename NumberType>
void PropertiesPanel::EditableComponent<NumberType>::resized()
{
    control->setBounds (getControlArea());
}

// The member functions are defined in this source file, so only the types listed here can be
// linked from elsewhere. int makes a whole-number field; another type added here would get the
// digit mode.
template class PropertiesPanel::EditableComponent<int>;
template class PropertiesPanel::EditableComponent<float>;

} // namespace cmn
