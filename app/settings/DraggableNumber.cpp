/*
 * Turns vertical mouse drags and typed text into a number shown in a label. A mouse-down stores
 * the starting value and the digit under the pointer; each drag event then works out the value
 * afresh from that start and the total distance, and hands it to setValue, which limits it,
 * formats it and writes the label's text. Hovering, dragging and the highlight share getDigitAt as
 * their measure. The picked digit stays set after a drag and goes on deciding how many decimals
 * setValue shows, until another mouse-down or the closing of the editor sets it again.
 */
#include "app/settings/DraggableNumber.h"

#include "app/settings/CachedFontStringWidth.h"
#include "look/Fonts.h"

#include <cmath>
#include <limits>

namespace cmn
{

namespace
{
constexpr float fontHeight = 14.0f;
constexpr float highlightCorner = 2.5f;
constexpr juce::uint8 highlightAlphaPressed = 0x80;
constexpr juce::uint8 highlightAlpha = 0x4c;
constexpr juce::uint8 ghostAlpha = 0x66;
constexpr int defaultDecimals = 8;  // decimals of a value formatted with no digit picked

/** Equal within double precision: absolutely within the smallest normal
    double, relatively within its epsilon; infinities and NaN only when identical. */
bool sameValue (double a, double b)
{
    // Two equal infinities would give NaN as their difference and fail the tests below, so they
    // are compared directly. A NaN equals nothing, itself included.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    // The relative part grows with the values: near 1000, two numbers may differ by about 2.2e-13
    // and still count as equal. The absolute part serves values at or next to zero.
    return difference <= std::numeric_limits<double>::min()
        || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

juce::Rectangle<float> glyphBox (const juce::PositionedGlyph& g)
{
    return g.getBounds();
}
} // namespace

DraggableNumber::DraggableNumber (int newMode)
    : juce::Label ({}, {}),
      mode (newMode)
{
    setWantsKeyboardFocus (true);
    // The control listens to itself: editorShown and editorHidden below are listener callbacks and
    // run only while this registration stands.
    addListener (this);
    setFont (Fonts::fontOnSlot (Fonts::interTabular).withHeight (fontHeight));
    cacheColours();
}

DraggableNumber::~DraggableNumber()
{
    removeListener (this);
}

//==============================================================================
juce::String DraggableNumber::formatValue (int decimals, double v) const
{
    // getDigitAt returns -1 beside the digits, so after a mouse-down there setValue formats with
    // this default.
    if (decimals == -1)
        decimals = defaultDecimals;

    auto s = decimals == 0 ? juce::String (v) : juce::String (v, decimals, false);

    if (mode == wholeNumberMode)
        return s;

    if (! s.containsChar ('.'))
        s << '.';

    if (decimals > 0)
    {
        // Keep the text as long as the decimals would make it for a one-digit
        // whole part: more whole digits, fewer decimals shown.
        const auto wholeDigits = (int) std::floor (std::log10 ((double) juce::jmax (s.getIntValue(), 1)) + 1.0);
        const auto n = wholeDigits - decimals;
        return s.substring (0, juce::jmax (s.length() - n, 0));
    }

    // Only a request for 0 decimals gets here. The trim stops at the point, which is why one was
    // added above: 120 ends as "120.", where trimming a bare "120" would leave "12".
    return s.trimCharactersAtEnd ("0");
}

void DraggableNumber::setValue (bool notify, double v)
{
    // With both limits at 0 the two flags are ignored. The maximum is applied last, so it wins if
    // the limits cross.
    if (minimum != 0.0 || maximum != 0.0)
    {
        if (hasMinimum)
            v = juce::jmax (minimum, v);
        if (hasMaximum)
            v = juce::jmin (maximum, v);
    }

    // The text goes first, so onValueChange already finds it in the label. Members are used after
    // the listeners and after onValueChange, so neither may delete the control.
    setText (formatValue (activeDigit, v), notify ? juce::sendNotificationSync : juce::dontSendNotification);

    // lastValue is the last value reported, not the last one shown: a silent call leaves it alone.
    if (notify && ! sameValue (v, lastValue))
    {
        onValueChange ((float) v);
        lastValue = v;
    }
}

juce::GlyphArrangement DraggableNumber::layoutText (const juce::String& text) const
{
    // One line from the label's left border, in the component's own coordinates, so that glyph
    // boxes can be compared with mouse positions. The huge width keeps the text from being
    // squeezed or cut; getDigitAt tests against the real width itself.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (getFont(), text, (float) getBorderSize().getLeft(), 0.0f, 99999.0f, (float) getHeight(),
                          juce::Justification::left, 1);
    return glyphs;
}

std::int16_t DraggableNumber::getDigitAt (float x, juce::Rectangle<float>* bounds) const
{
    if (bounds != nullptr)
        *bounds = {};

    const auto width = (float) getWidth();

    if (mode == wholeNumberMode)
    {
        auto glyphs = layoutText (getText().upToFirstOccurrenceOf (".", false, false));
        juce::Rectangle<float> all;
        // The first box is taken as it is, because a union with the empty rectangle would stretch
        // the result to the origin.
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            all = all.isEmpty() ? glyphBox (glyphs.getGlyph (i)) : all.getUnion (glyphBox (glyphs.getGlyph (i)));

        if (glyphs.getNumGlyphs() > 0 && x < all.getRight() && x < width)
        {
            if (bounds != nullptr)
                *bounds = all;
            return 0;
        }
        return -1;
    }

    // A text without a point (as a value's own text may come) is a whole
    // number: its digits are one group, and the decimals follow after it.
    auto text = getText();
    if (! text.containsChar ('.'))
        text << '.';
    // Decimals that are not in the text yet can be picked too: "12.3" becomes "12.300000". A
    // longer text is cut to six decimals.
    text = (text + "000000").substring (0, text.indexOfChar ('.') + 1 + maxDecimals);

    auto glyphs = layoutText (text);
    std::int16_t result = -1;
    int point = 0;
    bool pointSeen = false;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        const auto isPoint = glyph.getCharacter() == '.';

        if (isPoint)
        {
            point = i;
            pointSeen = true;
        }

        // Glyphs run from left to right, so the first one whose right edge reaches x is the match.
        // One that ends at or beyond the component's right edge is passed over.
        if (glyph.getRight() < x || glyph.getRight() >= width)
            continue;

        result = (std::int16_t) (isPoint ? 0 : i - point);

        // A match in the whole part is provisional. The scan goes on to the point, which lies
        // further right and so matches too, and sets the result to 0: in "12.3" an x over the 2
        // gives 1 first, then 0, while an x over the 3 gives 3 - 2 = 1.
        if (! pointSeen)
            continue;

        if (bounds != nullptr)
        {
            if (isPoint)
            {
                juce::Rectangle<float> whole;
                for (int j = 0; j < i; ++j)
                {
                    const auto box = glyphBox (glyphs.getGlyph (j));
                    if (! box.isEmpty())
                        whole = whole.isEmpty() ? box : whole.getUnion (box);
                }
                *bounds = whole;
            }
            else
            {
                *bounds = glyphBox (glyph);
            }
        }
        break;
    }

    return result;
}

//==============================================================================
void DraggableNumber::setHoveredDigit (std::int16_t digit, juce::Rectangle<float> bounds)
{
    // Stored even when the digit stays the same, since the box of the whole part changes with its
    // digits.
    hoveredBounds = bounds;

    if (digit != hoveredDigit)
    {
        hoveredDigit = digit;
        repaint();
    }
}

void DraggableNumber::mouseMove (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    juce::Rectangle<float> bounds;
    const auto digit = getDigitAt (e.position.x, &bounds);
    setHoveredDigit (digit, bounds);
}

void DraggableNumber::mouseEnter (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    // During a drag the pointer is hidden, and crossing the label's edge must not bring it back.
    if (! e.mouseWasDraggedSinceMouseDown())
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void DraggableNumber::mouseExit (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    if (! e.mouseWasDraggedSinceMouseDown())
        setMouseCursor (juce::MouseCursor::NormalCursor);

    // paint reads hoveredBounds only for a digit of 0 or more, so the old box can stay.
    hoveredDigit = -1;
    repaint();
}

void DraggableNumber::mouseDown (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    onInteraction (true);
    // The drag adds its total distance to this value. Adding to the current text instead would
    // pile up the cuts that mouseDrag makes at every event.
    startValue = getText().getDoubleValue();

    if (mode == wholeNumberMode)
    {
        activeDigit = 0;
    }
    else
    {
        // Rounded as in mouseDrag, so that the dragged digit and the highlighted one are looked up
        // at the same x.
        activeDigit = getDigitAt ((float) juce::roundToInt (e.mouseDownPosition.x));
        dragStart();
    }
}

void DraggableNumber::mouseDrag (const juce::MouseEvent& e)
{
    if (isBeingEdited() || activeDigit < 0)
        return;

    // The highlight stays on the digit where the drag began.
    juce::Rectangle<float> bounds;
    const auto digit = getDigitAt ((float) juce::roundToInt (e.mouseDownPosition.x), &bounds);
    setHoveredDigit (digit, bounds);

    setMouseCursor (juce::MouseCursor::NoCursor);
    juce::Desktop::getInstance().getMainMouseSource().enableUnboundedMouseMovement (true, true);

    // Shift moves one place down and applies to the whole distance since the mouse-down: 10 pixels
    // up on the whole part add 7, and 0.7 as soon as shift is held.
    const auto place = activeDigit + (e.mods.isShiftDown() ? 1 : 0);
    const auto step = std::pow (10.0, -place);
    // In single precision 10 pixels up give exactly 7 steps. In double precision -10 times -0.7f
    // is about 6.9999999, and the cut below would turn 12 + 7 into 18.
    const auto steps = (e.position.y - e.mouseDownPosition.y) * stepsPerPixel; // single precision
    auto v = startValue + step * (double) steps;

    if (place >= 1)
    {
        // Cuts towards zero at the picked place, as trunc does for whole numbers: at place 1,
        // -1.27 goes through 12.7 and 12 to -1.2. A floor of the signed value would give -1.3.
        const auto scale = std::pow (10.0, place);
        const auto sign = v > 0.0 ? 1.0 : -1.0;
        v = sign * std::floor (std::abs (v) * scale) / scale;
    }
    else
    {
        v = std::trunc (v);
    }

    setValue (true, v);
}

void DraggableNumber::mouseUp (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    onInteraction (hasKeyboardFocus (false));
    repaint();
    setMouseCursor (juce::MouseCursor::NormalCursor);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    source.setScreenPosition (localPointToGlobal (e.mouseDownPosition).roundToInt().toFloat());
    source.enableUnboundedMouseMovement (false);
    // Comes before showEditor, whose editorShown calls dragStart again, so that the click's
    // gesture is closed before the editor's begins.
    dragEnd();

    if (! e.mouseWasDraggedSinceMouseDown() && isEditableOnSingleClick() && isEnabled()
        && contains (e.getPosition()) && ! e.mods.isPopupMenu())
        showEditor();
}

bool DraggableNumber::keyPressed (const juce::KeyPress&)
{
    // Typing goes through the editor that a click or the tab key opens.
    return false;
}

void DraggableNumber::focusGained (FocusChangeType cause)
{
    // A click opens the editor from mouseUp, so focus gained in other ways than the tab key must
    // not open it here.
    if (isEditableOnSingleClick() && isEnabled() && cause == focusChangedByTabKey)
        showEditor();

    onInteraction (true);
}

void DraggableNumber::focusLost (FocusChangeType)
{
    onInteraction (false);
}

void DraggableNumber::editorShown (juce::Label*, juce::TextEditor& textEditor)
{
    onInteraction (true);
    dragStart();

    textEditor.onTextChange = [this]
    {
        if (onTextChange != nullptr)
            onTextChange();
    };
    textEditor.setJustification (juce::Justification::centredLeft);
}

void DraggableNumber::editorHidden (juce::Label*, juce::TextEditor& textEditor)
{
    onInteraction (hasKeyboardFocus (false));

    // A typed value keeps its own decimals but not a value outside the limits:
    // the label takes the limited text, and so does the value it writes.
    activeDigit = 0;
    // The active digit 0 set above makes formatValue keep the typed decimals. An emptied field
    // reads as 0 and is then limited: with a minimum of 10 a digit-mode label shows "10.". The
    // call is silent, so onValueChange does not run.
    setValue (false, textEditor.getText().getDoubleValue());
    // The label reads its editor again after this callback, so the editor must hold the limited
    // text too, or the typed one would replace it.
    textEditor.setText (getText(), false);

    dragEnd();
}

//==============================================================================
void DraggableNumber::cacheColours()
{
    // Asked of the look and feel and not of the label, so a colour set on the label itself does
    // not reach paint.
    highlightColour = getLookAndFeel().findColour (juce::ComboBox::outlineColourId);
    textColour = getLookAndFeel().findColour (juce::Label::textColourId);
}

void DraggableNumber::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    cacheColours();
}

void DraggableNumber::colourChanged()
{
    juce::Label::colourChanged();
    cacheColours();
}

void DraggableNumber::paint (juce::Graphics& g)
{
    if (hoveredDigit >= 0)
    {
        g.setColour (highlightColour.withAlpha (isMouseButtonDown (false) ? highlightAlphaPressed : highlightAlpha));
        g.fillRoundedRectangle (hoveredBounds, highlightCorner);
    }

    // The highlight above is drawn during editing as well, but the text is left to the editor.
    if (isBeingEdited())
        return;

    const auto text = getText();
    const auto point = text.indexOfChar ('.');
    const auto shownDecimals = point < 0 ? 0 : text.length() - point - 1;
    // Zeros needed to reach the hovered decimal: for "1.5" with the third decimal hovered, 3 - 1 =
    // 2, so "00" follows the text. For "5" with the second hovered it is 2, and the point is added
    // in front: ".00".
    const auto ghostCount = juce::jmin (maxDecimals + 1 - shownDecimals, hoveredDigit - shownDecimals);

    juce::String ghost;
    if (ghostCount > 0)
        ghost = (point < 0 ? "." : "") + juce::String::repeatedString ("0", ghostCount);

    const auto labelFont = getFont();
    const auto width = CachedFontStringWidth::getStringWidth (labelFont, text);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();

    g.setFont (labelFont);
    g.setColour (textColour);
    g.drawText (text, area, juce::Justification::centredLeft, true);

    if (mode == digitMode && ghost.isNotEmpty())
    {
        g.setColour (textColour.withAlpha (ghostAlpha));
        g.drawText (ghost, area.withTrimmedLeft (width), juce::Justification::centredLeft, false);
    }
}

} // namespace cmn
