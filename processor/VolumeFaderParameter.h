#pragma once

#include "processor/FloatParameter.h"
#include "processor/ParameterList.h"

namespace cvb
{

/**
    A level fader over 0..1 whose value x stands for 20 ln(x) + maxDb decibels
    (x = 1 is +6 dB, x = e^-0.3 is 0 dB). Shows "+0.2 dB", "0 dB", "-7.9 dB" or "-inf";
    a typed number is taken as the fader value itself.

    The fader law lives here alone: the text, the audio path's gain and the
    processor's ramp targets all come from levelDb.
*/
class VolumeFaderParameter : public FloatParameter
{
public:
    /** The fader value of 0 dB: the float nearest e^-0.3. */
    static constexpr float zeroDbValue = 0.7408182f;

    /** Floor and top of the framework's faders, in dB. */
    static constexpr float floorDb = -96.0f;
    static constexpr float topDb = 6.0f;

    VolumeFaderParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                          float minDb, float maxDb, float defaultValue);
    ~VolumeFaderParameter() override;

    /** Appends a fader with floor -96 dB, top +6 dB and default 0 dB to the list. */
    static void make (ParameterList& list, const juce::ParameterID& parameterID,
                                       const juce::String& parameterName);

    /** The level text of fader value x for the given floor and top. */
    static juce::String levelText (float x, float minDb, float maxDb);

    /** The level of fader value x in dB: 20 ln(x) + maxDb, or minDb when x is not
        above 0. */
    static float levelDb (float x, float minDb, float maxDb) noexcept;

    /** The linear gain of a framework fader at x (floorDb, topDb), as the audio path
        applies it: -96 dB, not silence, at 0; silence at or below -100 dB. */
    static float gainOf (float x) noexcept;

    float getMinDb() const noexcept { return minDb; }
    float getMaxDb() const noexcept { return maxDb; }

private:
    float minDb, maxDb;
};

} // namespace cvb
