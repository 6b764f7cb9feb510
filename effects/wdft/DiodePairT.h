#pragma once

#include "effects/wdft/BaseWDF.h"

#include <cmath>

namespace cvb::wdft
{

/** Accuracy of the diode-pair model; only the first form is implemented. */
enum class DiodeQuality
{
    Good = 1
};

/** Root element: an antiparallel pair of identical diodes, solved in closed form with the
    Wright omega function.

    OmegaType must offer
        static void omega2 (SampleType x1, SampleType x2, SampleType& w1, SampleType& w2)
    evaluating the omega approximation on two arguments side by side.
*/
template <typename SampleType, typename NextType, DiodeQuality quality, typename OmegaType>
class DiodePairT final : public BaseWDF<SampleType>
{
public:
    static_assert (quality == DiodeQuality::Good, "only the first diode model exists");

    /** @param nextElement       the element below (its R sets the diode's working values)
        @param saturationCurrent in amperes
        @param thermalVoltage    in volts, times the number of diodes in series */
    explicit DiodePairT (NextType& nextElement,
                         SampleType saturationCurrent = static_cast<SampleType> (4.352e-9),
                         SampleType thermalVoltage = static_cast<SampleType> (0.049270101))
        : next (nextElement)
    {
        next.connectToParent (this);
        setDiodeParameters (saturationCurrent, thermalVoltage);
    }

    /** Sets Is (amperes) and Vt (volts) and recomputes the values that depend on them. */
    void setDiodeParameters (SampleType saturationCurrent, SampleType thermalVoltage) noexcept
    {
        Is = saturationCurrent;
        Vt = thermalVoltage;
        twoVt = static_cast<SampleType> (2) * Vt;
        oneOverVt = static_cast<SampleType> (1) / Vt;
        calcImpedance();
    }

    void calcImpedance() override
    {
        R_Is = next.R * Is;
        R_Is_overVt = next.R * Is / Vt;
        logR_Is_overVt = std::log (R_Is_overVt);
    }

    /** The root has nothing above it: only its own values follow a change below. */
    void propagateImpedanceChange() override { calcImpedance(); }

    SampleType getIs() const noexcept { return Is; }
    SampleType getVt() const noexcept { return Vt; }
    SampleType getTwoVt() const noexcept { return twoVt; }
    SampleType getOneOverVt() const noexcept { return oneOverVt; }
    SampleType getRIs() const noexcept { return R_Is; }
    SampleType getLogRIsOverVt() const noexcept { return logR_Is_overVt; }

    void incident (SampleType x) noexcept { this->a = x; }

    /** Computes b from the stored incident wave a. */
    SampleType reflected() noexcept
    {
        this->b = reflect (this->a);
        return this->b;
    }

    /** The pair's reflection for incident wave x; odd in x, and 0 maps to 0. */
    SampleType reflect (SampleType x) const noexcept
    {
        const auto zero = static_cast<SampleType> (0);
        const auto sign = x > zero ? static_cast<SampleType> (1) : (x < zero ? static_cast<SampleType> (-1) : zero);
        const auto magnitude = std::abs (x) / Vt;

        SampleType w1, w2;
        OmegaType::omega2 (logR_Is_overVt + magnitude, logR_Is_overVt - magnitude, w1, w2);

        return x - twoVt * sign * (w1 - w2);
    }

private:
    NextType& next;

    SampleType Is {};
    SampleType Vt {};
    SampleType twoVt {};
    SampleType oneOverVt {};
    SampleType R_Is {};
    SampleType R_Is_overVt {};
    SampleType logR_Is_overVt {};
};

} // namespace cvb::wdft
