#pragma once

#include "effects/wdft/BaseWDF.h"

namespace cvb::wdft
{

/** A resistor in series with a capacitor, folded into one one-port. */
template <typename SampleType>
class ResistorCapacitorSeriesT final : public BaseWDF<SampleType>
{
public:
    /** @param resistance   in ohms
        @param capacitance  in farads
        @param sampleRate   in hertz */
    ResistorCapacitorSeriesT (SampleType resistance, SampleType capacitance,
                              SampleType sampleRate = static_cast<SampleType> (48000))
        : resistorValue (resistance), C (capacitance), T (static_cast<SampleType> (1) / sampleRate)
    {
        calcImpedance();
    }

    /** Sets the sampling period in seconds; the caller propagates the change. */
    void setSamplePeriod (SampleType period) noexcept { T = period; }
    /** Sets the resistance in ohms; the caller propagates the change. */
    void setResistanceValue (SampleType value) noexcept { resistorValue = value; }
    SampleType getResistanceValue() const noexcept { return resistorValue; }

    /** Clears the capacitor state and the waves. */
    void reset() noexcept { z = this->a = this->b = static_cast<SampleType> (0); }

    void calcImpedance() override
    {
        this->R = resistorValue + T / (static_cast<SampleType> (2) * C);
        this->G = static_cast<SampleType> (1) / this->R;
        k = T / (static_cast<SampleType> (2) * C * resistorValue + T);
    }

    SampleType getK() const noexcept { return k; }

    SampleType reflected() noexcept
    {
        this->b = -z;
        return this->b;
    }

    void incident (SampleType x) noexcept
    {
        this->a = x;
        z = z - k * (x + z);
    }

private:
    SampleType resistorValue;
    SampleType C;
    SampleType k = static_cast<SampleType> (0);
    SampleType z = static_cast<SampleType> (0);
    SampleType T;
};

} // namespace cvb::wdft
