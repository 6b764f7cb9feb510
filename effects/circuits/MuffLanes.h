#pragma once

namespace pdb
{

/**
    The clipping stages of one or more Muff circuits laid out as lanes of one pass: lane
    k * channels + c is stage k of the line on channel c. Stage k works on sample t - k while
    stage 0 takes sample t, so every lane is an independent Newton solve that sees its own
    samples in order, and all lanes of a time step run together in one vector.

    Before its coupling section each lane may run the sections between two circuits: the
    previous circuit's output high-pass and level, then its own circuit's input low-pass and
    drive gain. Lanes without them carry pass-through coefficients (b0 1, b1 0, a1 0, gain 1).
    These sections compute exactly as cvb::FirstOrderFilter and the gain stages do, so a line
    run as one pass gives the samples its circuits give one after another.

    The stage equation, per lane, for coupling output u, feedback conductance G, capacitor
    history h and diode exponents a and b (the drive's symmetric diodes have a = b = 1/Vt):
        F(v) = -200/3 (1e5 (G d - h + 470k^-1 d + Is (e^(a d) - e^(-b d)) / 2) + u) - v, d = v - 0.7,
    solved by Newton steps from the lane's last voltage, each lane stopping once its step is
    below 1e-5 V or when it has taken its step count (4, or 8 with "high_q").

    Plain data: the owner copies its circuits' settings and states in, runs the pass, and copies
    the states back. The kernels compute all maxLanes lanes of a vector, so the lanes the owner
    leaves unused start at zero (no Newton steps) rather than at whatever the stack held. Two
    kernels run it: one with AVX2 and FMA, chosen at start-up when the processor has them, and a
    plain one for any other processor.
*/
struct alignas (32) MuffLanes
{
    static constexpr int maxLanes = 8;

    // The stage's circuit values.
    static constexpr float Is = 5.04e-9f;           // diode saturation current, A
    static constexpr float bias = 0.7f;             // operating point, V
    static constexpr float gLoad = 2.1276596e-6f;   // 470 kOhm as a conductance
    static constexpr float stageGain = -66.666664f; // -200/3
    static constexpr float rCollector = 100000.0f;
    static constexpr float stepLimit = 1.0e-5f;     // a solve ends once its step is below this, V

    /** First-order sections y = b0 x + s, s = b1 x - a1 y, one per lane. */
    struct Sections
    {
        alignas (32) float b0[maxLanes] {};
        alignas (32) float b1[maxLanes] {};
        alignas (32) float a1[maxLanes] {};
        alignas (32) float s[maxLanes] {};

        void set (int lane, float newB0, float newB1, float newA1, float state) noexcept
        {
            b0[lane] = newB0;
            b1[lane] = newB1;
            a1[lane] = newA1;
            s[lane] = state;
        }
        void setPassThrough (int lane) noexcept { set (lane, 1.0f, 0.0f, 0.0f, 0.0f); }
    };

    /** Per-sample stage settings while a knob ramps; a null pointer leaves the lanes' own. */
    struct Ramps
    {
        const float* a = nullptr;
        const float* b = nullptr;
        const float* G = nullptr;
    };

    enum class Kernel
    {
        plain,
        avx2
    };

    int channels = 1; // lanes of one stage: 1 or 2
    int lanes = 0;    // stages x channels, at most maxLanes

    Sections highPass, lowPass, coupling;
    alignas (32) float level[maxLanes] {};
    alignas (32) float drive[maxLanes] {};

    // The stage's settings: diode exponents (1/V), feedback conductance (S), most Newton steps.
    alignas (32) float a[maxLanes] {};
    alignas (32) float b[maxLanes] {};
    alignas (32) float G[maxLanes] {};
    alignas (32) int steps[maxLanes] {};

    // The stage's state: last solved voltage (V) and capacitor history current (A).
    alignas (32) float v[maxLanes] {};
    alignas (32) float h[maxLanes] {};

    /** Runs numSamples through every lane. io holds one pointer per channel: stage 0 reads
        them and the last stage writes its output back in place. With ramps, every lane must
        belong to one stage (lanes == channels). */
    void run (float* const* io, int numSamples, const Ramps* ramps = nullptr) noexcept;

    /** The kernels' exponential, e^x for x held to -87.33654..88.72283 (the float range),
        count values: within 1e-7 of the exact value, relative (8.7e-8 at worst over every
        float of that range, both kernels). */
    static void exp (const float* x, float* y, int count) noexcept;

    /** The kernel in use: AVX2 with FMA when the processor has them, else the plain one. */
    static Kernel getKernel() noexcept;

    /** Switches kernel (the tests compare them); false, and no switch, when the processor
        lacks what it needs. */
    static bool useKernel (Kernel kernel) noexcept;
};

} // namespace pdb
