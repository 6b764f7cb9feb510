#include "processor/VolumeFaderParameter.h"

#include <cmath>

namespace cvb
{

VolumeFaderParameter::VolumeFaderParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                            float floorDb, float topDb, float defaultValue)
    : FloatParameter (parameterID, parameterName, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue,
                      [floorDb, topDb] (float x) { return levelText (x, floorDb, topDb); },
                      leadingNumber),
      minDb (floorDb),
      maxDb (topDb)
{
}

VolumeFaderParameter::~VolumeFaderParameter() = default;

void VolumeFaderParameter::make (ParameterList& list, const juce::ParameterID& parameterID,
                                                  const juce::String& parameterName)
{
    auto p = std::make_unique<VolumeFaderParameter> (parameterID, parameterName, -96.0f, 6.0f, zeroDbValue);
    list.push_back (std::move (p));
}

juce::String VolumeFaderParameter::levelText (float x, float floorDb, float topDb)
{
    float level = floorDb;
    if (x > 0.0f)
        level = 20.0f * std::log (x) + topDb;

    if (std::abs (level) < 0.1f)
        return "0 dB";
    if (level <= floorDb)
        return "-inf";
    return (level >= 0.0f ? "+" : "") + oneDecimal (level) + " dB";
}

} // namespace cvb
