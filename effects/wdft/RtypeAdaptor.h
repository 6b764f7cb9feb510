#pragma once

#include "effects/wdft/BaseWDF.h"

#include <array>
#include <tuple>

namespace cvb::wdft
{

/** N-port R-type adaptor: one upward port (port 0) and N - 1 children (ports 1 .. N - 1),
    joined through a full scattering matrix that an impedance calculator derives from the
    children's port resistances.

    ImpedanceCalcType must offer
        static void calcImpedance (RtypeAdaptor& adaptor)
    which fills the matrix (setS) and the upward R and G from the children's R (getChildR).

    The upward reflected wave is the first entry of the scattered vector of the previous
    incident step; the reflected step only gathers the children's waves. That one-sample
    delay on the upward port is how this adaptor is meant to be used.
*/
template <typename SampleType, int numPorts, typename ImpedanceCalcType, typename... ChildTypes>
class RtypeAdaptor final : public BaseWDF<SampleType>
{
public:
    static_assert (sizeof... (ChildTypes) == numPorts - 1, "one child per port below the upward port");

    explicit RtypeAdaptor (ChildTypes&... childElements) : children (childElements...)
    {
        std::apply ([this] (auto&... child) { (child.connectToParent (this), ...); }, children);
        calcImpedance();
    }

    void calcImpedance() override { ImpedanceCalcType::calcImpedance (*this); }

    /** Port resistance of child i (0-based, i.e. adaptor port i + 1). */
    template <int i>
    SampleType getChildR() const noexcept { return std::get<i> (children).R; }

    /** Scattering matrix entry, row i, column j (port 0 is the upward port). */
    SampleType getS (size_t i, size_t j) const noexcept { return S[j][i]; }
    void setS (size_t i, size_t j, SampleType value) noexcept { S[j][i] = value; }

    /** Clears the wave vectors and the port waves. */
    void reset() noexcept
    {
        bv.fill (static_cast<SampleType> (0));
        av.fill (static_cast<SampleType> (0));
        this->a = this->b = static_cast<SampleType> (0);
    }

    SampleType reflected() noexcept
    {
        gatherChildren (std::make_index_sequence<static_cast<size_t> (numPorts - 1)>());
        this->b = av[0];
        return this->b;
    }

    void incident (SampleType x) noexcept
    {
        this->a = x;
        bv[0] = x;

        // av = S * bv, one column multiply-add at a time.
        for (size_t i = 0; i < (size_t) numPorts; ++i)
            av[i] = S[0][i] * bv[0];

        for (size_t j = 1; j < (size_t) numPorts; ++j)
            for (size_t i = 0; i < (size_t) numPorts; ++i)
                av[i] = av[i] + S[j][i] * bv[j];

        scatterChildren (std::make_index_sequence<static_cast<size_t> (numPorts - 1)>());
    }

private:
    template <size_t... is>
    void gatherChildren (std::index_sequence<is...>) noexcept
    {
        ((bv[is + 1] = std::get<is> (children).reflected()), ...);
    }

    template <size_t... is>
    void scatterChildren (std::index_sequence<is...>) noexcept
    {
        (std::get<is> (children).incident (av[is + 1]), ...);
    }

    std::tuple<ChildTypes&...> children;

    // Stored column by column: S[j][i] is row i, column j.
    std::array<std::array<SampleType, (size_t) numPorts>, (size_t) numPorts> S {};
    std::array<SampleType, (size_t) numPorts> bv {};
    std::array<SampleType, (size_t) numPorts> av {};
};

} // namespace cvb::wdft
