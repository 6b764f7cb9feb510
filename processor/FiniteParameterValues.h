#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace cvb
{

/** Removes from a saved parameter tree (its "PARAM" children) every "value" that is
    not a finite number, such as "nan" or "inf". Saved states and presets come from
    files and hosts; a parameter set to NaN would silence the audio path for good,
    while one without a saved value takes its default when the tree is restored. */
inline void removeNonFiniteParameterValues (juce::XmlElement& parameterState)
{
    for (auto* param : parameterState.getChildIterator())
        if (param->hasAttribute ("value") && ! std::isfinite (param->getStringAttribute ("value").getFloatValue()))
            param->removeAttribute ("value");
}

} // namespace cvb
