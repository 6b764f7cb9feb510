/*
 * Computes how the op-amp network scatters waves between its ports, and readies a channel's
 * circuit for a sampling rate. The elements form a tree with the diode pair at its root:
 * resistances travel from the leaves upward, and at the op-amp network compute() turns its three
 * children's resistances into a matrix and a resistance for the port above. The matrix depends on
 * resistances alone, so samples can run on it until one of them changes. prepare() must come
 * before the first sample, since the elements start out with a 48 kHz rate.
 */
#include "effects/circuits/TubeScreamerWDF.h"

#include <cmath>

namespace pdb
{

namespace
{
    // One rounding, as the circuit's expressions require.
    inline float fma (float x, float y, float z) noexcept { return std::fma (x, y, z); }
} // namespace

// Evaluates a closed-form solution, with no matrix inversion at run time. The q values are shared
// products, the u values are numerators of matrix entries and the d values are denominators.
// Regrouping a term or splitting an fma changes the rounding, and with it the matrix.
void TubeScreamerWDF::ImpedanceCalc::compute (float Ra, float Rb, float Rc, float (&S)[4][4], float& upwardR) noexcept
{
    // The op-amp's open-loop gain and a small resistance that keeps the matrix well posed.
    constexpr float A = 1.0e9f;
    constexpr float e = 0.1f;

    const float q1 = Ra + Rb;
    const float q2 = Ra * Rb;
    const float q3 = Rb * 101.0f;
    const float q4 = q3 * Rc;
    const float q5 = Rb * q3 * Rc;
    const float q6 = q4 * A;
    const float q7 = Ra * Ra;

    const float u1 = fma (Rb * (-q7), Rc, fma (q5, A, q6 * A));

    const float q8 = fma (Ra, Ra, -(Rb * Rb));
    const float q9 = fma (Rb, Rb, (Rb + Rb) * Rc);

    const float u2 = fma (fma (q9, -A, fma (q8, Rc, fma (q7, Rb, (Rb + Rc) * A * (-A)))), e, u1);

    const float q10 = fma (Ra * 102.0f, Rb, Rb * q3);
    const float q11 = fma (q6, A, Rc * q10 * A);
    const float q12 = fma (q7, Rb, Rb * q2);
    const float q13 = Ra + Ra;

    const float q14 = fma (Rb, Rb, fma (Ra, Ra, q13 * Rb));
    const float q15 = fma (q14, Rc, fma ((Rb + Rc) * A, A, q12));

    const float q16 = fma (fma (q1 + q1, Rc, fma (q13, Rb, Rb * Rb)), A, q15);

    const float u3 = fma (Ra * 101.0f * Rb * Rc, A, q7 * Rb * Rc);
    const float q17 = fma (Ra, Ra, q2);

    const float q18 = fma (fma (Ra, Rb, q13 * Rc), A, fma (q7, Rb, Rc * (q17 + q17)));
    const float u4 = fma (q18, -e, u3);

    const float q19 = Rb * 100.0f;
    const float q20 = fma (q19 * Rc * A, A, Rb * q2 * Rc);
    const float q21 = fma (Rc * fma (Ra * 100.0f, Rb, Rb * (Rb * 201.0f)), A, q20);

    const float q22 = fma (Ra, Rb, Rb * Rb);
    const float u5 = fma (fma (q9, A, fma (q2, Rb, Rc * (q22 + q22))), -e, q21);

    const float q23 = Rc * A;
    const float q24 = fma (Rb, Rb, Rc * (-q13));

    const float u6 = fma (-fma (q24, A, fma (-q8, Rc, fma (q2, Rb, q23 * (-A)))), -e, -fma (q5, A, Rb * q2 * Rc));

    const float d1 = fma (q16, -e, fma (q12, Rc, q11));

    const float q25 = Rc * fma (Ra * 200.0f, Rb, Rb * q19);
    // Terms in A squared come close to the range of a float. With Rb = 5000 and Rc = 1e6 the first
    // product here reaches 5.1e37, against a limit of about 3.4e38, so a much larger gain or load
    // would overflow to infinity.
    const float q26 = fma (Rc * (Rb * 10200.0f * Rc) * A, A, Rc * q25 * A);

    const float q27 = fma (fma (Rb * Rc, A, q22 * Rc) * e, e, q26);

    const float q28 = fma (q22 * Rc, Rc, fma (Rb * 200.0f, Rc, Rc * (Rc * 100.0f)) * A * A);
    const float q29 = fma (fma (Ra, 100.0f, q3) * Rc, Rc, q25);

    const float u7 = fma (fma (q29, A, q28), -e, q27);

    const float q30 = fma (Rb * 102.0f, Rc, Rc * Rc);
    const float q31 = fma (q12 + q12, Rc, fma (Rc * q14, Rc, q30 * A * A));

    const float q32 = fma ((q1 + q1) * Rc, Rc, Rc * fma (Ra * 104.0f, Rb, Rb * (Rb * 102.0f)));
    const float q33 = fma (q32, A, q31);

    const float d2 = fma (q33, -e, fma (q16 * e, e, fma (Rc * q12, Rc, fma (Rc * q4 * A, A, Rc * (Rc * q10) * A))));

    const float q34 = fma (Rc * (Ra * 100.0f * Rb * Rc), A, Rc * (Rb * 10100.0f * Rc) * A * A);

    const float q35 = fma (fma (q17, Rc, fma (fma (Ra, 2.0f, Rb) * Rc, A, q23 * A)) * (-e), e, q34);

    const float q36 = fma (q19, Rc, Rc * (Rc * 99.0f)) * A * (-A);
    const float q37 = fma (q17 * Rc, Rc, q36);
    const float q38 = Rc * (fma (Ra, 98.0f, Rb * 99.0f) * Rc);

    const float u8 = fma (-fma (fma (Ra * 100.0f * Rb, Rc, q38), -A, q37), e, -q35);

    const float u9 = fma (Rb, e, fma (Rc * 100.0f, A, Rc * (-Rb)));

    const float q39 = q1 * Rc;
    const float q40 = fma (Rb + Rc, A, fma (Ra, Rb, q39));
    const float q41 = fma (Ra, Rb, Rb * A);

    const float q42 = fma (Rc * q4, A, Rc * (q2 * Rc));
    const float q43 = fma (q40 * e, e, q42);
    const float q44 = fma (q41 * (-e), e, q42);
    const float q45 = fma (q39, Rc, Rc * Rc * A);

    const float d3 = fma (fma (q30, A, fma (q13 * Rb, Rc, Rc * q39)), -e, q43);

    const float u10 = fma (-(Ra + A), -e, -fma (Rc * 101.0f, A, Ra * Rc));
    const float d4 = fma (q40, -e, fma (q4, A, q2 * Rc));

    const float q46 = fma (q1, Rc, q23);
    const float d5 = fma (q1 + A, -e, q46);
    const float u11 = fma (q19 * Rc, A, q46 * (-e));

    const float u12 = fma (-q41, -e, -fma (q2, Rc, Rb * Rc * A));

    // The upward port is matched: its outgoing wave does not depend on the wave coming in. The
    // tree above can therefore collect its waves before the diode pair has answered. This holds
    // only together with the upwardR computed below.
    S[0][0] = 0.0f;
    S[0][1] = u9 / d5;
    S[0][2] = u10 / d5;
    // Rc must stay well above e, or the denominator nears zero. The 1 megohm load gives about
    // -1e-7.
    S[0][3] = -e / (Rc + (-e));

    S[1][0] = fma (-q2, Rc, -(q2 * (-e))) / d4;
    S[1][1] = u2 / d1;
    S[1][2] = u4 / d1;
    S[1][3] = q2 * (-e) / d4;

    S[2][0] = u12 / d4;
    S[2][1] = u5 / d1;
    S[2][2] = u6 / d1;
    S[2][3] = q41 * (-e) / d4;

    S[3][0] = u11 / d4;
    S[3][1] = u7 / d2;
    S[3][2] = u8 / d2;
    S[3][3] = fma (-q45, -e, -q44) / d3;

    // The terms in A dominate both parts, so the result lies close to 101 * Rb: about 505 kilohms
    // for Rb = 5000.
    upwardR = d4 / d5;
}

// Members are constructed in the order the class declares them, which puts every element before
// the adaptor built on it and the clipper last. Reordering the declarations would break that.
TubeScreamerWDF::TubeScreamerWDF() = default;

void TubeScreamerWDF::prepare (double sampleRate)
{
    const auto fs = static_cast<float> (sampleRate);
    const auto T = 1.0f / fs;

    // This element takes the rate, the other two reactive ones the period. Each change has to be
    // propagated, or the adaptors above would go on scattering with resistances of the old rate.
    // The tree is consistent once the third has been passed up.
    inputSource.setSampleRate (fs);
    inputSource.propagateImpedanceChange();
    inputSource.reset();

    toneLeg.setSamplePeriod (T);
    toneLeg.propagateImpedanceChange();
    toneLeg.reset();

    feedbackNetwork.setSamplePeriod (T);
    feedbackNetwork.propagateImpedanceChange();
    feedbackNetwork.reset();

    inputResistor.reset();
    outputLoad.reset();
    inputNode.reset();
    opAmpNetwork.reset();
    feedbackJunction.reset();
    // The root's incoming and outgoing waves are cleared by hand, so no wave from an earlier run
    // is left there.
    clipper.a = clipper.b = 0.0f;

    // Ramps last 10 ms, rounded down to whole samples: 480 at 48 kHz, 220 at 22.05 kHz. Resetting
    // a smoother also ends a running ramp at its target.
    const auto steps = static_cast<int> (std::floor (sampleRate * 0.01));
    numDiodesSmoother.reset (steps);
    potSmoother.reset (steps);
}

} // namespace pdb
