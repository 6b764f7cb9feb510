/*
 * Converts between a fader's position and its level in decibels on a logarithmic curve. Text, gain
 * and snapping all start from positionToDb, and snapping goes back through dbToPosition. The gain
 * uses the fixed floorDb, while text and snapping take the caller's floor.
 */
#include "processor/VolumeFaderParameter.h"

#include <algorithm>
#include <cmath>

namespace cvb
{

// The lambda captures the argument, not minDb, because the base is built before that member is
// set.
VolumeFaderParameter::VolumeFaderParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                            float minimumDb, float defaultValue)
    : FloatParameter (parameterID, parameterName, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue,
                      [minimumDb] (float p) { return levelText (p, minimumDb); },
                      leadingNumber),
      minDb (minimumDb)
{
}

VolumeFaderParameter::~VolumeFaderParameter() = default;

void VolumeFaderParameter::make (ParameterList& list, const juce::ParameterID& parameterID,
                                                  const juce::String& parameterName)
{
    auto p = std::make_unique<VolumeFaderParameter> (parameterID, parameterName, floorDb, zeroDbValue);
    list.push_back (std::move (p));
}

double VolumeFaderParameter::positionToDb (double p, double floor) noexcept
{
    return p > 0.0 ? 20.0 * std::log (p) + topDb : floor;
}

double VolumeFaderParameter::dbToPosition (double db) noexcept
{
    return std::exp ((db - topDb) * 0.05);
}

float VolumeFaderParameter::gainOf (float p) noexcept
{
    return juce::Decibels::decibelsToGain ((float) positionToDb (p, floorDb));
}

juce::String VolumeFaderParameter::levelText (double p, double floor)
{
    const auto level = positionToDb (p, floor);

    if (std::abs (level) < 0.1)
        return "0 dB";
    if (level <= floor)
        return "-inf";
    return (level >= 0.0 ? "+" : "") + oneDecimal ((float) level) + " dB";
}

double VolumeFaderParameter::snapPosition (double p, double floor) noexcept
{
    return snapPosition (p, floor, p, p);
}

double VolumeFaderParameter::snapPosition (double p, double floor, double lowest, double highest) noexcept
{
    const auto db = positionToDb (p, floor);
    auto level = std::round (db * 10.0) / 10.0;

    // A pixel spanning -6.3 to -5.8 dB gives low = high = -6, so -6 wins. One spanning -6.3 to
    // -6.1 gives low -6 above high -7, and the 0.1 dB step stays.
    if (const auto low = std::ceil (positionToDb (lowest, floor)), high = std::floor (positionToDb (highest, floor)); low <= high)
        level = std::clamp (std::round (db), low, high);

    if (level <= floor)
        return 0.0;
    // A level on a 0.1 step becomes 0 dB at 0.1 but stays at 0.2.
    return dbToPosition (std::abs (level) <= 0.15 ? 0.0 : level);
}

} // namespace cvb
