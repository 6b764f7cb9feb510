#pragma once

#include "effects/wdft/BaseWDF.h"

namespace cvb::wdft
{

/** An ideal voltage source in series with a capacitor (trapezoidal rule): the usual way to
    feed a signal through a coupling capacitor into a wave digital filter.
*/
template <typename SampleType>
class CapacitiveVoltageSourceT final : public BaseWDF<SampleType>
{
public:
    /** @param capacitance  in farads
        @param sampleRate   in hertz */
    explicit CapacitiveVoltageSourceT (SampleType capacitance, SampleType sampleRate = static_cast<SampleType> (48000))
        : C (capacitance), fs (sampleRate)
    {
        calcImpedance();
    }

    /** Sets the sampling rate in hertz; the caller propagates the change. */
    void setSampleRate (SampleType sampleRate) noexcept { fs = sampleRate; }

    /** Sets the source voltage for the next sample, in volts. */
    void setVoltage (SampleType newVoltage) noexcept { Vs = newVoltage; }

    /** Clears the capacitor state and the remembered source voltage. */
    void reset() noexcept
    {
        z = previousVs = static_cast<SampleType> (0);
        this->a = this->b = static_cast<SampleType> (0);
    }

    void calcImpedance() override
    {
        this->R = static_cast<SampleType> (1) / (static_cast<SampleType> (2) * C * fs);
        this->G = static_cast<SampleType> (1) / this->R;
    }

    SampleType reflected() noexcept
    {
        this->b = z + Vs - previousVs;
        previousVs = Vs;
        return this->b;
    }

    void incident (SampleType x) noexcept
    {
        this->a = x;
        z = x;
    }

private:
    SampleType C;
    SampleType z = static_cast<SampleType> (0);
    SampleType Vs = static_cast<SampleType> (0);
    SampleType previousVs = static_cast<SampleType> (0);
    SampleType fs;
};

} // namespace cvb::wdft
