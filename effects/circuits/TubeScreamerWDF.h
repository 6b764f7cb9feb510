#pragma once

#include "effects/circuits/OmegaProvider.h"
#include "effects/circuits/ThermalVoltage.h"
#include "effects/wdft/CapacitiveVoltageSourceT.h"
#include "effects/wdft/DiodePairT.h"
#include "effects/wdft/ResistorCapacitorParallelT.h"
#include "effects/wdft/ResistorCapacitorSeriesT.h"
#include "effects/wdft/ResistorT.h"
#include "effects/wdft/RtypeAdaptor.h"
#include "effects/wdft/WDFParallelT.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace pdb
{

/** One channel of the overdrive's clipping stage: an op-amp gain stage with a diode pair in
    its feedback path, as a wave digital filter solved one sample at a time.
*/
class TubeScreamerWDF
{
public:
    /** Fills the op-amp network's scattering matrix from its three children's resistances.
        The expression tree is the circuit's own: it is evaluated in single precision with
        fused multiply-adds exactly where they are written.
    */
    struct ImpedanceCalc
    {
        template <typename Adaptor>
        static void calcImpedance (Adaptor& adaptor)
        {
            const float Ra = adaptor.template getChildR<0>();
            const float Rb = adaptor.template getChildR<1>();
            const float Rc = adaptor.template getChildR<2>();

            float S[4][4];
            float upwardR;
            compute (Ra, Rb, Rc, S, upwardR);

            for (size_t i = 0; i < 4; ++i)
                for (size_t j = 0; j < 4; ++j)
                    adaptor.setS (i, j, S[i][j]);

            adaptor.R = upwardR;
            adaptor.G = 1.0f / upwardR;
        }

        /** The matrix S[row][column] and the upward port resistance for children Ra, Rb, Rc. */
        static void compute (float Ra, float Rb, float Rc, float (&S)[4][4], float& upwardR) noexcept;
    };

    using CapSource = cvb::wdft::CapacitiveVoltageSourceT<float>;
    using Resistor = cvb::wdft::ResistorT<float>;
    using InputNode = cvb::wdft::WDFParallelT<float, CapSource, Resistor>;
    using ToneLeg = cvb::wdft::ResistorCapacitorSeriesT<float>;
    using FeedbackNetwork = cvb::wdft::ResistorCapacitorParallelT<float>;
    using OpAmpNetwork = cvb::wdft::RtypeAdaptor<float, 4, ImpedanceCalc, InputNode, ToneLeg, Resistor>;
    using FeedbackJunction = cvb::wdft::WDFParallelT<float, FeedbackNetwork, OpAmpNetwork>;
    using Clipper = cvb::wdft::DiodePairT<float, FeedbackJunction, cvb::wdft::DiodeQuality::Good, OmegaProvider>;

    TubeScreamerWDF();

    /** Sets the sampling rate (hertz) of every reactive element and clears all circuit state. */
    void prepare (double sampleRate);

    /** Clears every element's wave state; the sample rate and the settings stay. */
    void reset() noexcept;

    /** Runs one input sample (volts) through the circuit and returns the output voltage. */
    float process (float x) noexcept
    {
        inputSource.setVoltage (x);
        clipper.incident (feedbackJunction.reflected());
        feedbackJunction.incident (clipper.reflected());
        return outputLoad.voltage();
    }

    /** Writes a new drive-pot resistance (ohms) when it differs, updating the tree above it. */
    void setPotResistance (float ohms) noexcept
    {
        if (ohms != feedbackNetwork.getResistanceValue())
        {
            feedbackNetwork.setResistanceValue (ohms);
            feedbackNetwork.propagateImpedanceChange();
        }
    }

    /** Sets the diode pair from its saturation current (amperes) and number of diodes. */
    void setDiodes (float saturationCurrent, float numDiodes) noexcept
    {
        clipper.setDiodeParameters (saturationCurrent, numDiodes * thermalVoltage);
    }

    juce::LinearSmoothedValue<float> numDiodesSmoother;
    juce::LinearSmoothedValue<float> potSmoother;
    float Is = 4.352e-9f;

    // Elements, exposed for inspection by tests.
    CapSource inputSource { 1.0e-6f, 48000.0f };
    Resistor inputResistor { 10000.0f };
    InputNode inputNode { inputSource, inputResistor };
    ToneLeg toneLeg { 4700.0f, 4.7e-8f, 48000.0f };
    Resistor outputLoad { 1.0e6f };
    OpAmpNetwork opAmpNetwork { inputNode, toneLeg, outputLoad };
    FeedbackNetwork feedbackNetwork { 51000.0f, 5.1e-11f, 48000.0f };
    FeedbackJunction feedbackJunction { feedbackNetwork, opAmpNetwork };
    Clipper clipper { feedbackJunction };

private:
    JUCE_DECLARE_NON_COPYABLE (TubeScreamerWDF)
};

} // namespace pdb
