#pragma once

#include "processor/FloatParameter.h"
#include "processor/ParameterList.h"

namespace cvb
{

/**
    A level fader over 0..1 whose value p stands for 20 ln(p) + 6 decibels
    (p = 1 is +6 dB, p = e^-0.3 is 0 dB). Shows "+0.2 dB", "0 dB", "-7.9 dB" or "-inf";
    a typed number is taken as the fader value itself.

    The fader law lives here alone: the parameter's text, the audio path's gain,
    the processor's ramp targets and every fader and meter of the GUI come from
    positionToDb and dbToPosition. The artwork's printed scales state the same law
    in tools/art/fader_law.py; the two must not drift apart.
*/
class VolumeFaderParameter : public FloatParameter
{
public:
    /** The level at fader position 1, in dB. */
    static constexpr double topDb = 6.0;

    /** The fader position of 0 dB: e^-0.3, as dbToPosition (0.0) gives it. */
    static constexpr double zeroDbPosition = 0.7408182206817179;

    /** The same position as the parameter's float value. */
    static constexpr float zeroDbValue = (float) zeroDbPosition;

    /** Floor of the framework's faders, in dB. */
    static constexpr float floorDb = -96.0f;

    VolumeFaderParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                          float minDb, float defaultValue);
    ~VolumeFaderParameter() override;

    /** Appends a fader with floor -96 dB, top +6 dB and default 0 dB to the list. */
    static void make (ParameterList& list, const juce::ParameterID& parameterID,
                                       const juce::String& parameterName);

    /** The level of fader position p in dB: 20 ln(p) + topDb, or floor when p is
        not above 0. */
    static double positionToDb (double p, double floor) noexcept;

    /** The fader position of a level in dB: exp ((db - topDb) / 20). */
    static double dbToPosition (double db) noexcept;

    /** The level text of fader position p: "0 dB" within 0.1 dB of it, "-inf" at
        or below the floor, else the level to 0.1 dB with its sign ("+0.2 dB"). */
    static juce::String levelText (double p, double floor);

    /** Where a move to p lands: on a 0.1 dB step, on 0 dB within 0.15 dB of it,
        and at 0 at or below the floor. */
    static double snapPosition (double p, double floor) noexcept;

    /** The same for a pointer's move, where lowest..highest are the positions
        on the screen pixel under the pointer: a whole decibel among them wins,
        the nearest to p. The levels printed beside a fader are whole, and a
        pointer moves by whole pixels that rarely fall on them exactly. */
    static double snapPosition (double p, double floor, double lowest, double highest) noexcept;

    /** The linear gain of a framework fader at p (floorDb, topDb), as the audio path
        applies it: -96 dB, not silence, at 0; silence at or below -100 dB. */
    static float gainOf (float p) noexcept;

    float getMinDb() const noexcept { return minDb; }

private:
    float minDb;
};

} // namespace cvb
