#include "effects/circuits/OmegaProvider.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace pdb
{

float OmegaProvider::lnApprox (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto e = static_cast<float> (static_cast<int> ((bits >> 23) & 0xffu) - 127);
    const auto m = std::bit_cast<float> ((bits & 0x007fffffu) | 0x3f800000u);

    return (e + (-2.2134752f + 3.148298f * m + m * m * (-1.0988653f + 0.16404256f * m))) * 0.6931472f;
}

float OmegaProvider::expApprox (float t) noexcept
{
    // The exponent is kept to what a float holds before it becomes an int, a
    // conversion undefined for NaN and out-of-range values; NaN goes to the low end.
    const auto scaled = t * 1.442695f;
    const auto u = scaled > 127.0f ? 127.0f : (scaled >= -126.0f ? scaled : -126.0f);
    auto n = static_cast<int> (u);

    if (u < 0.0f)
        n -= 1;

    const auto f = u - static_cast<float> (n);
    const auto twoToN = std::bit_cast<float> (static_cast<std::uint32_t> (n + 127) << 23);

    return twoToN * (1.0f + 0.6931472f * f + f * f * (0.22741129f + 0.07944154f * f));
}

float OmegaProvider::omega (float x) noexcept
{
    float y;

    if (x < -3.3414595f)
        y = 0.0f;
    else if (x < 8.0f)
        y = 0.6313183f + 0.3631953f * x + x * x * (0.04775931f - 0.0013142931f * x);
    else
        y = x - lnApprox (x);

    return y - (y - expApprox (x - y)) / (y + 1.0f);
}

} // namespace pdb
