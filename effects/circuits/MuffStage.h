#pragma once

#include "effects/circuits/ThermalVoltage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdb
{

/** The transistor clipping stage shared by the Muff drive and the Muff clipper: a common-emitter
    stage with a diode pair and a capacitor in its feedback, solved per sample with a fixed number
    of Newton steps. Holds one channel's solved voltage and capacitor history.

    All arithmetic is single precision in the circuit's own order: the sound depends on it.
*/
struct MuffStage
{
    static constexpr float Is = 5.04e-9f;           // diode saturation current, A
    static constexpr float Vt = thermalVoltage;     // V
    static constexpr float bias = 0.7f;             // operating point, V
    static constexpr float gLoad = 2.1276596e-6f;   // 470 kOhm as a conductance
    static constexpr float isOverVt = 1.9497098e-7f;
    static constexpr float stageGain = -66.666664f; // -200/3
    static constexpr float rCollector = 100000.0f;

    /** Exponential whose argument is held inside the float range, so a wild Newton step on an
        extreme input stays finite; inside that range it is the plain exponential. */
    static float boundedExp (float x) noexcept
    {
        return std::exp (std::clamp (x, -87.33654f, 88.72283f));
    }

    /** One Newton step of the symmetric stage (identical diodes) from voltage x, for coupling
        output u, feedback conductance G (siemens) and capacitor history h. */
    static float symmetricStep (float x, float u, float G, float h) noexcept
    {
        const auto d = x - bias;
        const auto e = boundedExp (d / Vt);
        const auto sinhTerm = e / 2.0f - 1.0f / (2.0f * e);
        const auto coshTerm = e / 2.0f + 1.0f / (2.0f * e);
        const auto current = G * d - h + gLoad * d + Is * sinhTerm;
        const auto F = stageGain * (rCollector * current + u) - x;
        const auto dF = stageGain * rCollector * (G + gLoad + isOverVt * coshTerm) - 1.0f;
        return x - F / dF;
    }

    /** One Newton step of the asymmetric stage: forward and reverse diode exponents a and b (1/V). */
    static float asymmetricStep (float x, float u, float G, float a, float b, float h) noexcept
    {
        const auto d = x - bias;
        const auto ea = boundedExp (a * d);
        const auto eb = boundedExp (b * d);
        const auto diode = Is * (ea / 2.0f - 1.0f / (2.0f * eb));
        const auto current = G * d - h + gLoad * d + diode;
        const auto F = stageGain * (rCollector * current + u) - x;
        // Far out in a wild step the exponential's own range is not enough: the product with
        // the exponent can overflow, and an infinite slope would freeze the stage where it is.
        const auto slope = std::min (a * ea + b * (1.0f / eb), std::numeric_limits<float>::max());
        const auto dF = stageGain * rCollector * (Is * slope / 2.0f + gLoad + G) - 1.0f;
        return x - F / dF;
    }

    /** The capacitor history after a sample solved at voltage x. */
    static float nextHistory (float x, float G, float h) noexcept { return 2.0f * G * (x - bias) - h; }

    /** One sample of the symmetric stage for coupling output u, feedback conductance G and the
        given Newton step count. Returns the new voltage. */
    float processSymmetric (float u, float G, int iterations) noexcept
    {
        auto x = v;
        for (int i = 0; i < iterations; ++i)
            x = symmetricStep (x, u, G, h);
        return finish (x, G);
    }

    /** One sample of the asymmetric stage. */
    float processAsymmetric (float u, float G, float a, float b, int iterations) noexcept
    {
        auto x = v;
        for (int i = 0; i < iterations; ++i)
            x = asymmetricStep (x, u, G, a, b, h);
        return finish (x, G);
    }

    void reset() noexcept { v = h = 0.0f; }

    float v = 0.0f; // last solved voltage, V
    float h = 0.0f; // capacitor history current, A

private:
    float finish (float x, float G) noexcept
    {
        h = nextHistory (x, G, h);
        v = x;
        return x;
    }
};

} // namespace pdb
