#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdb
{

/** Whether a new smoothing target counts as the present one: equal within the smallest normal
    float, or within 2^-23 of the larger magnitude; exact comparison when either is not finite.
    A knob that has not moved must not restart a ramp.
*/
inline bool isSameTarget (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** Gives a JUCE smoother (or anything with getTargetValue/setTargetValue) a new target unless it
    counts as the present one. */
template <typename Smoother>
void setTargetIfChanged (Smoother& smoother, float newTarget) noexcept
{
    if (! isSameTarget (newTarget, smoother.getTargetValue()))
        smoother.setTargetValue (newTarget);
}

} // namespace pdb
