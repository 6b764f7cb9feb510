#include "processor/VolumeFaderParameter.h"

#include <cmath>

namespace cvb
{

VolumeFaderParameter::VolumeFaderParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                            float minimumDb, float maximumDb, float defaultValue)
    : FloatParameter (parameterID, parameterName, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue,
                      [minimumDb, maximumDb] (float x) { return levelText (x, minimumDb, maximumDb); },
                      leadingNumber),
      minDb (minimumDb),
      maxDb (maximumDb)
{
}

VolumeFaderParameter::~VolumeFaderParameter() = default;

void VolumeFaderParameter::make (ParameterList& list, const juce::ParameterID& parameterID,
                                                  const juce::String& parameterName)
{
    auto p = std::make_unique<VolumeFaderParameter> (parameterID, parameterName, floorDb, topDb, zeroDbValue);
    list.push_back (std::move (p));
}

float VolumeFaderParameter::levelDb (float x, float minDb, float maxDb) noexcept
{
    return x > 0.0f ? 20.0f * std::log (x) + maxDb : minDb;
}

float VolumeFaderParameter::gainOf (float x) noexcept
{
    return juce::Decibels::decibelsToGain (levelDb (x, floorDb, topDb));
}

juce::String VolumeFaderParameter::levelText (float x, float minDb, float maxDb)
{
    const auto level = levelDb (x, minDb, maxDb);

    if (std::abs (level) < 0.1f)
        return "0 dB";
    if (level <= minDb)
        return "-inf";
    return (level >= 0.0f ? "+" : "") + oneDecimal (level) + " dB";
}

} // namespace cvb
