// Button text, labels and text editors of the shared look.

#include "look/CvLook.h"

namespace cmn
{

// Places the tick in fractions of h and returns its outline as a shape to fill, not a line to
// stroke. At h = 20 the points are (8, 12), (9.5, 14) and (13, 9.5), and the stroke is 1.33 thick.
juce::Path CvLook::getTickShape (float h)
{
    juce::Path strokes;
    strokes.startNewSubPath (0.4f * h, 0.6f * h);
    strokes.lineTo (0.475f * h, 0.7f * h);
    strokes.lineTo (0.65f * h, 0.475f * h);

    juce::Path tick;
    juce::PathStrokeType (h / 15.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (tick, strokes, {}, 5.0f);
    return tick;
}

juce::Font CvLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font ((float) buttonHeight / 1.7f);
}

void CvLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto height = button.getHeight();
    auto font = getTextButtonFont (button, height);

    // The property counts by being present, whatever its value.
    if (button.getProperties().contains (boldTextProperty))
        font = Fonts::fontOnSlot (Fonts::interSemiBold).withHeight (0.65f * (float) height);

    g.setFont (font);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId)
                      .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Hover borrows the "on" colour only for buttons that do not toggle; on the others that colour
    // tells the toggle state.
    if (! button.getClickingTogglesState() && button.isMouseOver (false))
        colour = button.findColour (juce::TextButton::textColourOnId);

    g.setColour (colour);

    // The side indents shrink with the button and where it joins a neighbour. At 100 by 24 with
    // the default font, yIndent = 4, cornerSize = 12 and fontHeight = 8, so a free side gets min
    // (8, 2 + 6) = 8 and a joined one 2 + 3 = 5.
    const auto yIndent = std::min (4, juce::roundToInt (0.3 * height));
    const auto cornerSize = std::min (button.getWidth(), height) / 2;
    const auto fontHeight = juce::roundToInt (0.6f * font.getHeight());
    const auto leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - 2 * yIndent,
                          juce::Justification::centred, 1, 0.0f);
}

void CvLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto drawOutline = [&] (float alphaFactor)
    {
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alphaFactor));
        g.drawRect (label.getLocalBounds().toFloat(), 1.0f);
    };

    const auto enabled = label.isEnabled();

    // While editing, the label's text editor shows the text, so painting it here as well would
    // double it.
    if (label.isBeingEdited())
    {
        if (enabled)
            drawOutline (1.0f);
        else
            g.drawRect (label.getLocalBounds().toFloat(), 1.0f);

        return;
    }

    const auto font = label.getFont();
    g.setFont (font);
    g.setColour (label.findColour (juce::Label::textColourId));

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines are allowed as fit whole, but at least one: a 40 px area with a 15 px font
    // gives 2.
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                      std::max (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());

    drawOutline (enabled ? 1.0f : 0.5f);
}

FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

// The text box places its caret at every change of text, selection and
// focus, losing the focus included: the blinking starts and ends here.
void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    setBounds (characterArea.withWidth (2));
    // Showing the caret and restarting the timer together keeps it solid for a full blinkMs after
    // each move, so it does not vanish while someone types.
    setVisible (shown());

    if (shown())
        blink.startTimer (blinkMs);
    else
        blink.stopTimer();
}

bool FocusedCaret::shown() const
{
    // Without an owner there is no focus to ask about, and the caret counts as shown.
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaret::Blink::timerCallback()
{
    // A modal component can block the owner without the caret being placed again, so each callback
    // checks anew and ends the blinking. The next setCaretPosition restarts it once shown() holds.
    if (! caret.shown())
    {
        caret.setVisible (false);
        stopTimer();
        return;
    }

    caret.setVisible (! caret.isVisible());
}

juce::CaretComponent* CvLook::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner);
}

void CvLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (editor.getProperties().contains (noBackgroundProperty))
        return;

    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The same rectangle as in drawTextEditorOutline; change both together, or the fill and the
    // outline no longer line up.
    g.fillRoundedRectangle (2.0f, 3.0f, (float) width - 4.0f, (float) height - 6.0f, 5.0f);
}

void CvLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (editor.getProperties().contains (noOutlineProperty) || ! editor.isEnabled())
        return;

    // Focus on a child component counts too. A read-only editor keeps the plain outline even while
    // focused.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    // The 2 px stroke is centred on the edge and reaches 1 px further out, which the inset leaves
    // room for.
    g.drawRoundedRectangle (2.0f, 3.0f, (float) width - 4.0f, (float) height - 6.0f, 5.0f, 2.0f);
}

} // namespace cmn
