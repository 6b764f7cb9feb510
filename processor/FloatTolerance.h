#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace cvb
{

/** Whether two values count as the same: equal within the smallest normal value of
    their type, or within one epsilon of the larger magnitude; compared exactly when
    either is not finite. A control that has not moved must not restart a ramp or
    notify anyone, whatever rounding its value went through. */
template <typename FloatType>
bool isSameValue (FloatType a, FloatType b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<FloatType>::min()
        || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace cvb
