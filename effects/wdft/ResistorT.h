#pragma once

#include "effects/wdft/BaseWDF.h"

namespace cvb::wdft
{

/** A resistor: a one-port that absorbs every incident wave and reflects nothing. */
template <typename SampleType>
class ResistorT final : public BaseWDF<SampleType>
{
public:
    /** @param value  resistance in ohms */
    explicit ResistorT (SampleType value) : resistance (value) { calcImpedance(); }

    /** Sets the resistance in ohms; the caller propagates the change. */
    void setResistanceValue (SampleType value) noexcept { resistance = value; }
    SampleType getResistanceValue() const noexcept { return resistance; }

    void calcImpedance() override
    {
        this->R = resistance;
        this->G = static_cast<SampleType> (1) / this->R;
    }

    SampleType reflected() noexcept
    {
        this->b = static_cast<SampleType> (0);
        return this->b;
    }

    void incident (SampleType x) noexcept { this->a = x; }

    void reset() noexcept { this->a = this->b = static_cast<SampleType> (0); }

private:
    SampleType resistance;
};

} // namespace cvb::wdft
