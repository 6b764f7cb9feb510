#pragma once

#include <cstdint>

namespace cvb::ParamUtils
{

/**
    The modulation interface shared by the framework's parameters. A parameter
    that supports modulation keeps an offset, in the 0..1 domain, that shifts the
    value the audio code reads; the others keep these do-nothing answers.
*/
class ModParameterMixin
{
public:
    virtual ~ModParameterMixin() = default;

    /** True when setModulationOffset has an effect on the value the audio code reads. */
    virtual bool supportsModulation() const noexcept { return false; }

    /** Nothing in the system modulates continuously, so this stays false. */
    virtual bool isModulated() const noexcept { return false; }

    /** Sets the offset added to the normalised value (0..1 domain). */
    virtual void setModulationOffset (double /*offset*/) noexcept {}

    /** A hook for per-block modulation sources; unused here. */
    virtual void updateModulation (std::intptr_t /*source*/, std::int16_t, std::int16_t, std::int16_t) noexcept {}
};

} // namespace cvb::ParamUtils
