#pragma once

#include "processor/FloatTolerance.h"

namespace pdb
{

/** Whether a new smoothing target counts as the present one (cvb::isSameValue). */
inline bool isSameTarget (float a, float b) noexcept
{
    return cvb::isSameValue (a, b);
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
