/*
 * Checks the wave digital filter elements, alone and in small trees, against values worked out
 * from circuit formulas. Waves travel up through reflected() and down through incident(), and a
 * port's voltage is half the sum of the two. Adaptors and the diode pair derive their values from
 * the elements below them, so after a change of resistance or sample period the tests call
 * propagateImpedanceChange() before reading the parent.
 */
#include "effects/circuits/OmegaProvider.h"
#include "effects/wdft/CapacitiveVoltageSourceT.h"
#include "effects/wdft/DiodePairT.h"
#include "effects/wdft/ResistorCapacitorParallelT.h"
#include "effects/wdft/ResistorCapacitorSeriesT.h"
#include "effects/wdft/ResistorT.h"
#include "effects/wdft/WDFParallelT.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cvb::wdft;

TEST (WdfElements, ResistorReflectsNothingWhateverArrives)
{
    ResistorT<float> r (2200.0f);
    EXPECT_FLOAT_EQ (r.R, 2200.0f);
    EXPECT_FLOAT_EQ (r.G, 1.0f / 2200.0f);

    // A port matched to the resistor's own value absorbs the incoming wave, hence the zero; the
    // wave is still stored in a.
    for (auto x : { 0.0f, 1.0f, -3.5f, 1.0e6f })
    {
        r.incident (x);
        EXPECT_EQ (r.reflected(), 0.0f);
        EXPECT_EQ (r.a, x);
    }
}

TEST (WdfElements, ParallelOfCapacitiveSourceAndResistor)
{
    CapacitiveVoltageSourceT<float> source (1.0e-6f, 48000.0f);
    ResistorT<float> r (10000.0f);
    WDFParallelT<float, CapacitiveVoltageSourceT<float>, ResistorT<float>> parallel (source, r);

    // 1 / (2 C fs) = 1 / 0.096 = 10.4167 ohm. Adding the resistor's 0.0001 S gives 0.0961 S, or
    // 10.4058 ohm, and the first port's share is 0.096 / 0.0961 = 0.99896.
    EXPECT_NEAR (source.R, 1.0f / (2.0f * 1.0e-6f * 48000.0f), 1.0e-5f);
    EXPECT_NEAR (parallel.R, 10.405828f, 1.0e-4f);
    EXPECT_NEAR (parallel.G, 0.0961f, 1.0e-6f);
    EXPECT_NEAR (parallel.getPort1Reflection(), 0.99895942f, 1.0e-7f);
    EXPECT_EQ (source.getParent(), &parallel);
    EXPECT_EQ (r.getParent(), &parallel);
}

TEST (WdfElements, ReactiveOnePortsHaveTheirImpedanceAndCoefficient)
{
    // The capacitor counts as 221.63 ohm at this rate, so R = 4700 + 221.63 and k = 221.63 /
    // 4921.63 = 0.04503.
    ResistorCapacitorSeriesT<float> series (4700.0f, 4.7e-8f, 48000.0f);
    EXPECT_NEAR (series.R, 4921.6313f, 2.0e-3f);
    EXPECT_NEAR (series.getK(), 0.045032062f, 1.0e-8f);

    // Here the capacitor counts as 204248 ohm. In parallel with 51000 that makes 40809.9, and k =
    // 51000 / (51000 + 204248) = 0.19981.
    ResistorCapacitorParallelT<float> parallel (51000.0f, 5.1e-11f, 48000.0f);
    EXPECT_NEAR (parallel.R, 40809.926f, 1.0e-2f);
    EXPECT_NEAR (parallel.getK(), 0.19980539f, 1.0e-7f);
}

TEST (WdfElements, ChangesPropagateUpToTheAdaptor)
{
    ResistorCapacitorParallelT<float> rc (51000.0f, 5.1e-11f, 48000.0f);
    ResistorT<float> r (10000.0f);
    WDFParallelT<float, ResistorCapacitorParallelT<float>, ResistorT<float>> parallel (rc, r);

    rc.setResistanceValue (551000.0f);
    rc.propagateImpedanceChange();

    EXPECT_NEAR (parallel.G, rc.G + r.G, 1.0e-12f);
    EXPECT_NEAR (parallel.getPort1Reflection(), rc.G / (rc.G + r.G), 1.0e-7f);

    // Halving the period doubles the capacitor's conductance 2 C / T from 4.896e-6 to 9.792e-6 S,
    // and the adaptor's sum must follow.
    rc.setSamplePeriod (1.0f / 96000.0f);
    rc.propagateImpedanceChange();
    EXPECT_NEAR (parallel.G, rc.G + r.G, 1.0e-12f);
}

TEST (WdfElements, CapacitorHoldsCharge)
{
    // A capacitive source driven by a step and discharged into a resistor: the voltage across
    // the resistor jumps and then decays with time constant R C.
    CapacitiveVoltageSourceT<float> source (1.0e-6f, 48000.0f);
    ResistorT<float> r (1000.0f);
    WDFParallelT<float, CapacitiveVoltageSourceT<float>, ResistorT<float>> parallel (source, r);

    // Close the tree with an open circuit (reflection equal to incidence).
    auto step = [&] (float vin)
    {
        // The order matters: the source is set before the upward pass collects the waves, and the
        // resistor's voltage belongs to this sample only once incident() has sent the wave back
        // down.
        source.setVoltage (vin);
        const auto up = parallel.reflected();
        parallel.incident (up);
        return r.voltage();
    };

    // On the first sample the capacitor holds no charge yet, so the divider gives 1000 / (1000 +
    // 10.42) = 0.99.
    EXPECT_NEAR (step (1.0f), 1.0f, 0.02f);
    float v = 0.0f;
    for (int i = 0; i < 48; ++i) // 1 ms = one time constant
        v = step (1.0f);

    EXPECT_NEAR (v, std::exp (-1.0f), 0.02f);
}

namespace
{
using Pair = DiodePairT<float, ResistorT<float>, DiodeQuality::Good, pdb::OmegaProvider>;
}

TEST (WdfElements, DiodePairIsOddAndPassesZero)
{
    ResistorT<float> r (40000.0f);
    Pair pair (r, 2.52e-9f, 0.02585f);

    EXPECT_EQ (pair.reflect (0.0f), 0.0f);

    // Exact equality, with no tolerance: both signs have to go through the same arithmetic.
    for (auto a : { 1.0e-4f, 0.01f, 0.3f, 1.0f, 4.0f, 10.0f })
        EXPECT_EQ (pair.reflect (-a), -pair.reflect (a)) << a;
}

TEST (WdfElements, DiodePairSolvesTheShockleyEquation)
{
    // Port voltage v = (a + b) / 2 and current i = (a - b) / (2 R) must satisfy
    // i = 2 Is sinh(v / Vt), to the accuracy of the omega approximation.
    constexpr float Is = 2.52e-9f, Vt = 0.02585f;

    for (auto R : { 1000.0f, 40000.0f, 200000.0f })
    {
        ResistorT<float> r (R);
        Pair pair (r, Is, Vt);

        for (auto a : { 0.2f, 0.8f, 2.0f, 6.0f })
        {
            const auto b = pair.reflect (a);
            // For a = 6 and R = 1000 the solution is v of about 0.378 V and i of about 5.62 mA.
            const auto v = 0.5 * ((double) a + b);
            const auto i = ((double) a - b) / (2.0 * R);
            const auto diode = 2.0 * Is * std::sinh (v / Vt);

            // The solved voltage is what matters: compare it with the exact voltage for the
            // current that flows.
            const auto vExact = Vt * std::asinh (i / (2.0 * Is));
            // Current grows exponentially with voltage: 2 mV more changes it by about 8 percent,
            // so a bound on the current would have to be far looser.
            EXPECT_NEAR (v, vExact, 2.0e-3) << "R " << R << " a " << a << " diode " << diode;
        }
    }
}

TEST (WdfElements, DiodePairValuesFollowTheElementBelow)
{
    ResistorT<float> r (1000.0f);
    Pair pair (r, 1.0e-9f, 0.0517f);

    EXPECT_FLOAT_EQ (pair.getTwoVt(), 0.1034f);
    EXPECT_FLOAT_EQ (pair.getOneOverVt(), 1.0f / 0.0517f);
    EXPECT_FLOAT_EQ (pair.getRIs(), 1.0e-6f);
    EXPECT_FLOAT_EQ (pair.getLogRIsOverVt(), std::log (1.0e-6f / 0.0517f));

    // R Is goes from 1000 * 1e-9 to 2000 * 1e-9, and the pair learns of it only through the
    // propagation from the resistor.
    r.setResistanceValue (2000.0f);
    r.propagateImpedanceChange();
    EXPECT_FLOAT_EQ (pair.getRIs(), 2.0e-6f);
}
