/*
 * Checks how the parameter classes turn values into text and back, report their defaults and react
 * to modulation. The table tests build a parameter from a short kind string and convert through
 * the normalised 0 to 1 value, as the parameter interface requires, so each case covers the range
 * mapping as well as the text. The later tests construct parameters directly where they need a
 * particular range, skew or default.
 */
#include "processor/BoolParameter.h"
#include "processor/FloatParameter.h"
#include "processor/FreqHzParameter.h"
#include "processor/GainDBParameter.h"
#include "processor/PercentParameter.h"
#include "processor/TimeMsParameter.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

juce::ParameterID pid (const char* id) { return { id, 1 }; }

// Value shown for a value in the parameter's own unit.
juce::String textFor (juce::RangedAudioParameter& p, float value, int maxLength = 1024)
{
    return p.getText (p.convertTo0to1 (value), maxLength);
}

// getValueForText answers in 0 to 1, so the result is mapped back to the parameter's own unit
// before it is compared.
float valueFor (juce::RangedAudioParameter& p, const juce::String& text)
{
    return p.convertFrom0to1 (p.getValueForText (text));
}

// The value is the input in the value-to-text table and the expected result in the text-to-value
// table.
struct TextCase
{
    const char* kind;
    float value;
    const char* text;
};

// The make functions deliver into a list, so a local one receives the parameter and its ownership
// is moved out at the end. A kind that matches no branch, such as "plain", gives a FloatParameter
// from -1000 to 1000.
std::unique_ptr<juce::RangedAudioParameter> makeOfKind (const juce::String& kind)
{
    cvb::ParameterList list;
    if (kind == "hz")
        return std::make_unique<cvb::FreqHzParameter> (pid ("f"), "", juce::NormalisableRange<float> (0.0f, 20000.0f), 440.0f);
    if (kind == "ms")
        cvb::TimeMsParameter::make (list, pid ("t"), "", juce::NormalisableRange<float> (0.0f, 5000.0f), 10.0f);
    else if (kind == "pct")
        cvb::PercentParameter::makeBipolar (list, pid ("p"), "");
    else if (kind == "db")
        cvb::GainDBParameter::make (list, pid ("g"), "", -60.0f, 60.0f, 0.0f);
    else if (kind == "fader")
        cvb::VolumeFaderParameter::make (list, pid ("v"), "");
    else
        list.push_back (std::make_unique<cvb::FloatParameter> (pid ("x"), "", juce::NormalisableRange<float> (-1000.0f, 1000.0f), 0.0f));
    return std::move (list.front());
}

} // namespace

TEST (ParameterClasses, ValueToTextTable)
{
    // The unit changes differ at the boundary: 1000 Hz still reads in Hz, while 1000 ms already
    // reads as seconds. Percent texts drop the fraction instead of rounding: 0.995 gives 99%, and
    // 0.53, which as a float lies slightly below 0.53, gives 52%. Fader values are positions from
    // 0 to 1, not decibels.
    const TextCase cases[] = {
        { "hz", 440.0f, "440.00 Hz" },     { "hz", 1000.0f, "1000.00 Hz" },  { "hz", 1500.0f, "1.50 kHz" },
        { "ms", 999.99f, "999.99 ms" },    { "ms", 1000.0f, "1.00 s" },
        { "pct", 0.5f, "50%" },            { "pct", -1.0f, "-100%" },        { "pct", 0.995f, "99%" },
        { "pct", 0.53f, "52%" },           { "pct", -0.004f, "0%" },
        { "db", -3.0f, "-3.00 dB" },       { "db", 6.0f, "6.00 dB" },
        { "fader", 1.0f, "+6.0 dB" },      { "fader", 0.7408182f, "0 dB" },  { "fader", 0.75f, "+0.2 dB" },
        { "fader", 0.5f, "-7.9 dB" },      { "fader", 0.0062f, "-95.7 dB" }, { "fader", 0.006f, "-inf" },
        { "fader", 0.0f, "-inf" },
        { "plain", 440.0f, "440.00" },
    };

    for (const auto& c : cases)
    {
        auto p = makeOfKind (c.kind);
        EXPECT_EQ (textFor (*p, c.value), juce::String (c.text)) << c.kind << " " << c.value;
    }
}

TEST (ParameterClasses, TextToValueTable)
{
    // Unit matching is particular: "2.5 kHz" and "2.5khz" multiply by 1000 but "2.5 KHz" stays
    // 2.5, and "1.5 s" is 1500 ms while "1.5s" is 1.5. Fader text is read as a position, so "-6"
    // ends at the bottom, 0, rather than at -6 dB.
    const TextCase cases[] = {
        { "hz", 2500.0f, "2.5k" },   { "hz", 2500.0f, "2.5 kHz" }, { "hz", 2.5f, "2.5 KHz" }, { "hz", 2500.0f, "2.5khz" },
        { "ms", 1500.0f, "1.5 s" },  { "ms", 1.5f, "1.5s" },       { "ms", 250.0f, "250 ms" }, { "ms", 2000.0f, "2 Seconds" },
        { "pct", 0.5f, "50%" },      { "pct", 0.5f, "50" },        { "pct", 0.0f, "abc" },
        { "db", -3.5f, " -3.5 dB" },
        { "fader", 0.5f, "0.5" },    { "fader", 0.0f, "-6" },
        { "plain", 12.25f, "12.25 whatever" },
    };

    for (const auto& c : cases)
    {
        auto p = makeOfKind (c.kind);
        EXPECT_NEAR (valueFor (*p, c.text), c.value, 1.0e-3f) << c.kind << " '" << c.text << "'";
    }
}

TEST (ParameterClasses, TextsIgnoreTheHostLengthLimit)
{
    auto p = makeOfKind ("hz");
    // The limit is 4 characters, yet all 9 come back.
    EXPECT_EQ (textFor (*p, 440.0f, 4), "440.00 Hz");
}

TEST (ParameterClasses, DefaultsAreNormalisedWithoutSnapping)
{
    auto fader = makeOfKind ("fader");
    // This is the position that the table above shows as "0 dB".
    EXPECT_FLOAT_EQ (fader->getDefaultValue(), 0.7408182f);
    auto bipolar = makeOfKind ("pct");
    EXPECT_FLOAT_EQ (bipolar->getDefaultValue(), 0.5f);

    // A stepped range would snap 0.3 to 0 or 1; the default is reported unsnapped.
    cvb::FloatParameter stepped (pid ("s"), "", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f), 0.3f);
    EXPECT_FLOAT_EQ (stepped.getDefaultValue(), 0.3f);
}

TEST (ParameterClasses, ModulatedValueAddsOffsetInNormalisedDomainAndClamps)
{
    cvb::FloatParameter p (pid ("m"), "", juce::NormalisableRange<float> (0.0f, 1.0f), 0.9f);
    EXPECT_TRUE (p.supportsModulation());
    EXPECT_FLOAT_EQ (p.getModulatedValue(), 0.9f);
    p.setModulationOffset (0.25);
    // 0.9 + 0.25 = 1.15, held at the top of the range.
    EXPECT_FLOAT_EQ (p.getModulatedValue(), 1.0f);
    // JUCE's normalised getValue stays what hosts and attachments expect.
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getValue(), 0.9f);

    // Skewed range: the offset applies on the control travel, not in units.
    cvb::FloatParameter skewed (pid ("k"), "", juce::NormalisableRange<float> (10.0f, 1000.0f, 0.0f, 0.28906482f), 100.0f);
    // The skew puts 100 at half travel: (90 / 990) ^ 0.28906482 is about 0.5.
    EXPECT_NEAR (skewed.getModulatedValue(), 100.0f, 1.0e-3f);
    skewed.setModulationOffset (-1.0);
    // 0.5 - 1.0 is clamped to 0, the range's start of 10; an offset in units would have given 99.
    EXPECT_FLOAT_EQ (skewed.getModulatedValue(), 10.0f);
}

TEST (ParameterClasses, BoolParameterTakesNoModulation)
{
    cvb::BoolParameter b (pid ("bypass"), "Bypass", false);
    // The calls go through the mixin type, as code that handles modulation for any parameter would
    // make them.
    cvb::ParamUtils::ModParameterMixin& mixin = b;
    EXPECT_FALSE (mixin.supportsModulation());
    EXPECT_FALSE (mixin.isModulated());
    // Setting an offset is allowed but has no effect: 0.7 added to false would pass the halfway
    // point, yet the value stays false.
    mixin.setModulationOffset (0.7);
    EXPECT_FALSE (b.get());
    EXPECT_EQ (b.getName (100), "Bypass");
}
