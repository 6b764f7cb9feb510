/*
 * Drives a draggable number label with hand-made mouse events and checks its text, the values it
 * reports and whether its editor opens. NumberFixture holds the label and gathers what
 * onValueChange passes on; its helpers find the x of a digit group and play a whole press, move
 * and release there. The later tests set limits and type a value, and the last one checks the hash
 * and the cached widths of the text measuring helper. The tests that send mouse events first
 * require a display.
 */
#include "TestHelpers.h"
#include "app/settings/CachedFontStringWidth.h"
#include "app/settings/DraggableNumber.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/SettingsTestHelpers.h"
#include "editor/EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using cmn::DraggableNumber;
using fakeaudio::mouseEvent;

namespace
{

struct NumberFixture
{
    explicit NumberFixture (int mode, const juce::String& text) : number (mode)
    {
        number.setSize (140, 32);
        number.setText (text, juce::dontSendNotification);
        // A single or a double click may open the editor, and losing the focus keeps the typed
        // text instead of discarding it.
        number.setEditable (true, true, false);
        // The callback holds this, so the fixture has to stay where it was built: a copy's number
        // would report into the original's array.
        number.onValueChange = [this] (float v) { reported.add (v); };
    }

    /** x in the middle of the digit group (0 whole part, k the k-th decimal). */
    float xOfDigit (int digit)
    {
        // Scans in half pixels for the first x that belongs to the group, then goes two pixels
        // further in, so that the press does not lie on the edge between two groups.
        for (float x = 0.0f; x < (float) number.getWidth(); x += 0.5f)
            if (number.getDigitAt (x) == digit)
                return x + 2.0f;
        // The function returns a value, so it cannot use an ASSERT macro: the failure is recorded
        // and the caller goes on with x at 0.
        ADD_FAILURE() << "no x points at digit " << digit;
        return 0.0f;
    }

    // Plays one gesture at a fixed x: press, a single move by dy, release. Screen y grows
    // downwards, so a negative dy raises the value.
    void drag (float x, float dy, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> down (x, 16.0f);
        number.mouseDown (mouseEvent (number, down, down, mods));
        number.mouseDrag (mouseEvent (number, down.translated (0.0f, dy), down, mods, true));
        // The down position stays that of the press and the last argument marks the mouse as
        // dragged, also when dy is 0; this tells the release from a click.
        number.mouseUp (mouseEvent (number, down.translated (0.0f, dy), down, mods, true));
    }

    // Declared before the number so that it is set up first and destroyed last.
    settingstest::LookScope look;
    DraggableNumber number;
    juce::Array<float> reported;
};

} // namespace

TEST (DraggableNumber, FormatsWithTheDecimalsOfTheDigitBeingDragged)
{
    settingstest::LookScope look;
    DraggableNumber digits (DraggableNumber::digitMode), whole (DraggableNumber::wholeNumberMode);

    // Digits give way as the whole part grows: with one decimal 3.2 shows as "3.2", but 13.2 as
    // "13.", which keeps the point and the same three characters. With two decimals 123.5 stays
    // "123.5", not "123.50".
    const struct
    {
        DraggableNumber& number;
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        { digits, 2, 12.375, "12.38" }, { digits, 2, 123.5, "123.5" }, { digits, 1, 13.2, "13." },
        { digits, 1, 3.2, "3.2" },      { digits, 0, 12.0, "12." },    { digits, 0, 0.5, "0.5" },
        { digits, 3, -1.25, "-1.250" },  { whole, 0, 509.0, "509" },    { whole, 0, 64.0, "64" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " with " + juce::String (c.decimals) + " decimals");
        EXPECT_EQ (c.number.formatValue (c.decimals, c.value), c.text);
    }
}

TEST (DraggableNumber, PointingPicksTheWholePartOrOneDecimal)
{
    NumberFixture f (DraggableNumber::digitMode, "12.5");

    // Walking right over "12.5" and its unshown decimals meets 0, then 1 .. 6.
    juce::Array<int> seen;
    juce::Rectangle<float> wholeBox, firstDecimalBox;
    for (float x = 0.0f; x < 140.0f; x += 0.5f)
    {
        juce::Rectangle<float> box;
        const auto digit = f.number.getDigitAt (x, &box);
        // A negative digit means that x points at nothing. Only a change of digit is noted, so a
        // group met a second time after another one would appear twice and fail the comparison.
        if (digit >= 0 && (seen.isEmpty() || seen.getLast() != digit))
        {
            seen.add (digit);
            if (digit == 0)
                wholeBox = box;
            if (digit == 1)
                firstDecimalBox = box;
        }
    }

    EXPECT_EQ (seen, juce::Array<int> ({ 0, 1, 2, 3, 4, 5, 6 }));
    // Both whole digits light up together; the 5 alone.
    EXPECT_NEAR (wholeBox.getWidth(), 2.0f * firstDecimalBox.getWidth(), 1.5f);
    EXPECT_GT (firstDecimalBox.getX(), wholeBox.getRight());

    // A value's own text without a point is a whole part, not six decimals.
    f.number.setText ("2", juce::dontSendNotification);
    EXPECT_EQ (f.number.getDigitAt (f.number.getBorderSize().getLeft() + 1.0f), 0);

    juce::Rectangle<float> box;
    DraggableNumber whole (DraggableNumber::wholeNumberMode);
    whole.setSize (140, 32);
    whole.setText ("512", juce::dontSendNotification);
    EXPECT_EQ (whole.getDigitAt (10.0f, &box), 0);
    // The box filled by the call above ends where the text does; in whole number mode no unshown
    // decimals follow it.
    EXPECT_EQ (whole.getDigitAt (box.getRight() + 1.0f), -1);
}

TEST (DraggableNumber, DragsInStepsOfThePickedDigit)
{
    MUDHOWL_REQUIRE_DISPLAY();

    // The rows fit 0.7 of the picked digit's unit per pixel. Ten pixels up on the first decimal
    // add 0.7, so 2.5 becomes 3.2; shift makes that 0.07, reported as 2.57 and shown as "2.6".
    // Three pixels down on a whole part take off 2.1: 12.5 gives 10.4, cut to 10, and 512 gives
    // 509.9, cut to 509.
    const struct
    {
        const char* what;
        int mode;
        const char* start;
        int digit;
        float dy;
        bool shift;
        const char* shown;
        float reported;
    } cases[] = {
        { "first decimal up 10 px", DraggableNumber::digitMode, "2.5", 1, -10.0f, false, "3.2", 3.2f },
        { "with shift, a tenth of that", DraggableNumber::digitMode, "2.5", 1, -10.0f, true, "2.6", 2.57f },
        { "a longer whole part keeps the length", DraggableNumber::digitMode, "12.5", 1, -10.0f, false, "13.", 13.2f },
        { "whole part down 3 px", DraggableNumber::digitMode, "12.5", 0, 3.0f, false, "10.", 10.0f },
        { "whole numbers, cut toward zero", DraggableNumber::wholeNumberMode, "512", 0, 3.0f, false, "509", 509.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NumberFixture f (c.mode, c.start);
        f.drag (f.xOfDigit (c.digit), c.dy, c.shift ? juce::ModifierKeys::shiftModifier : 0);

        EXPECT_EQ (f.number.getText(), c.shown);
        // Exactly one report for the whole gesture, so press and release must add none.
        ASSERT_EQ (f.reported.size(), 1);
        EXPECT_NEAR (f.reported[0], c.reported, 1.0e-5f);
        EXPECT_FALSE (f.number.isBeingEdited()) << "a drag opens no editor";
    }
}

TEST (DraggableNumber, LimitsOnlyWhenALimitIsNotZero)
{
    MUDHOWL_REQUIRE_DISPLAY();

    NumberFixture limited (DraggableNumber::wholeNumberMode, "80");
    limited.number.minimum = 64.0;
    limited.number.hasMinimum = true;
    // Unlimited, 100 pixels down would take 70 off and leave 10, so the minimum of 64 decides.
    limited.drag (10.0f, 100.0f);
    EXPECT_EQ (limited.number.getText(), "64");

    NumberFixture zeroLimits (DraggableNumber::wholeNumberMode, "5");
    // Both flags are on but neither limit is given a value. Ten pixels down take 7 from 5, and the
    // -2 has to pass.
    zeroLimits.number.hasMinimum = zeroLimits.number.hasMaximum = true;
    zeroLimits.drag (5.0f, 10.0f);
    EXPECT_EQ (zeroLimits.number.getText(), "-2");

    // A drag step that leaves the value as it was reports nothing.
    zeroLimits.reported.clear();
    zeroLimits.drag (5.0f, 0.0f);
    EXPECT_TRUE (zeroLimits.reported.isEmpty());
}

TEST (DraggableNumber, AClickOpensTheEditorAndATypedValueIsLimited)
{
    MUDHOWL_REQUIRE_DISPLAY();

    NumberFixture f (DraggableNumber::wholeNumberMode, "512");
    editortest::TestWindow window (f.number); // a click counts only inside a component on the screen
    f.number.minimum = 64.0;
    f.number.hasMinimum = true;
    // The label's text now lives in a value shared with the test, which shows whether the limited
    // text, not the typed one, reaches others bound to it.
    juce::Value shared ("512");
    f.number.getTextValue().referTo (shared);

    const juce::Point<float> at (10.0f, 16.0f);
    f.number.mouseDown (mouseEvent (f.number, at, at, juce::ModifierKeys::rightButtonModifier));
    f.number.mouseUp (mouseEvent (f.number, at, at, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (f.number.isBeingEdited()) << "a right click opens no editor";

    f.number.mouseDown (mouseEvent (f.number, at, at));
    f.number.mouseUp (mouseEvent (f.number, at, at));
    ASSERT_TRUE (f.number.isBeingEdited());

    f.number.getCurrentTextEditor()->setText ("32", false);
    // False keeps what the editor holds, as the Return key would; 32 is then raised to the
    // minimum.
    f.number.hideEditor (false);

    EXPECT_EQ (f.number.getText(), "64");
    EXPECT_EQ (shared.toString(), "64");
    EXPECT_TRUE (f.reported.isEmpty()) << "a typed value is not reported as a drag";
}

TEST (CachedFontStringWidth, HashesBytesAsSignedCharsAndKeepsWidthsPerFont)
{
    // FNV-1a over "abc" (plain ASCII, where both readings agree).
    EXPECT_EQ (cmn::CachedFontStringWidth::hashText ("abc"), 0x1A47E90Bu);
    // With no bytes to fold in, the hash is its starting value.
    EXPECT_EQ (cmn::CachedFontStringWidth::hashText ({}), 2166136261u);

    // The usual FNV-1a, which reads each byte as unsigned. Read as signed, 0xC3 widens to
    // 0xFFFFFFC3 and flips the upper 24 bits as well, so the two hashes part at the first byte
    // beyond ASCII.
    auto standard = [] (const juce::String& s)
    {
        std::uint32_t h = 2166136261u;
        for (auto* p = s.toRawUTF8(); *p != 0; ++p)
            h = (h ^ (std::uint8_t) *p) * 16777619u;
        return h;
    };
    const auto accented = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    EXPECT_NE (cmn::CachedFontStringWidth::hashText (accented), standard (accented));

    settingstest::LookScope look;
    const juce::Font font (juce::Font (13.7f).withHorizontalScale (0.93f));
    // The first text measured in this font is expected rounded up to a whole width, the second
    // with its fraction. Asking for the first again afterwards must still give the rounded width.
    const auto first = cmn::CachedFontStringWidth::getStringWidth (font, "3.14159");
    EXPECT_EQ (first, std::ceil (font.getStringWidthFloat ("3.14159")));
    EXPECT_FLOAT_EQ (cmn::CachedFontStringWidth::getStringWidth (font, "2.71828"), font.getStringWidthFloat ("2.71828"));
    EXPECT_EQ (cmn::CachedFontStringWidth::getStringWidth (font, "3.14159"), first);
}
