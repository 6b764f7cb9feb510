#pragma once

#include "effects/wdft/BaseWDF.h"

namespace cvb::wdft
{

/** Two-port parallel adaptor joining two child elements into one port.

    The children are held by reference and must outlive the adaptor; they are typed, so the
    per-sample steps of a whole tree inline.
*/
template <typename SampleType, typename Port1Type, typename Port2Type>
class WDFParallelT final : public BaseWDF<SampleType>
{
public:
    WDFParallelT (Port1Type& port1, Port2Type& port2) : p1 (port1), p2 (port2)
    {
        p1.connectToParent (this);
        p2.connectToParent (this);
        calcImpedance();
    }

    void calcImpedance() override
    {
        this->G = p1.G + p2.G;
        this->R = static_cast<SampleType> (1) / this->G;
        c1 = p1.G / this->G;
    }

    /** Reflection coefficient of port 1, G1 / (G1 + G2). */
    SampleType getPort1Reflection() const noexcept { return c1; }

    void reset() noexcept { this->a = this->b = d = static_cast<SampleType> (0); }

    SampleType reflected() noexcept
    {
        const auto b1 = p1.reflected();
        const auto b2 = p2.reflected();
        d = b2 - b1;
        this->b = b2 - c1 * d;
        return this->b;
    }

    void incident (SampleType x) noexcept
    {
        const auto e = this->b - p2.b + x;
        p1.incident (e + d);
        p2.incident (e);
        this->a = x;
    }

private:
    Port1Type& p1;
    Port2Type& p2;
    SampleType c1 = static_cast<SampleType> (0);
    SampleType d = static_cast<SampleType> (0);
};

} // namespace cvb::wdft
