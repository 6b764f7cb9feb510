#pragma once

namespace pdb
{

/** Thermal voltage kT/q of a junction near room temperature, volts. Every diode equation of the
    circuits scales its exponent by it. */
inline constexpr float thermalVoltage = 0.02585f;

} // namespace pdb
