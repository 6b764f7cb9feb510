#pragma once

namespace cvb::wdft
{

/** Common part of every wave digital filter element: its link to the element above, its
    port resistance and conductance, and the incident and reflected waves at that port.

    Elements are assembled into static trees (see the adaptors); only impedance changes travel
    through the virtual interface, the per-sample steps are plain member calls of the concrete
    templates so that a tree compiles to straight-line code.
*/
template <typename SampleType>
class BaseWDF
{
public:
    BaseWDF() = default;
    virtual ~BaseWDF() = default;

    BaseWDF (const BaseWDF&) = delete;
    BaseWDF& operator= (const BaseWDF&) = delete;

    /** Recomputes R and G (and an adaptor's coefficients) from the present component values. */
    virtual void calcImpedance() = 0;

    /** Recomputes this element and then every element above it, so adaptors update bottom-up. */
    virtual void propagateImpedanceChange()
    {
        if (dontPropagateImpedance)
            return;

        calcImpedance();

        if (parent != nullptr)
            parent->propagateImpedanceChange();
    }

    /** Called by an adaptor when it takes this element as a child. */
    void connectToParent (BaseWDF* newParent) noexcept { parent = newParent; }

    BaseWDF* getParent() const noexcept { return parent; }

    /** Voltage across the port, (a + b) / 2. */
    SampleType voltage() const noexcept { return (a + b) / static_cast<SampleType> (2); }

    BaseWDF* parent = nullptr;
    bool dontPropagateImpedance = false;

    SampleType R = static_cast<SampleType> (1.0e-9);
    SampleType G = static_cast<SampleType> (1.0e9);
    SampleType a = static_cast<SampleType> (0);
    SampleType b = static_cast<SampleType> (0);
};

} // namespace cvb::wdft
