#pragma once

#include <juce_core/juce_core.h>

namespace pdb
{

/** The type of a node port. */
enum class PortType : int
{
    Audio = 0,
    Modulation = 1,
    Level = 2
};

/** The port types of a node's inputs or outputs, in port order. */
using PortList = juce::Array<PortType>;

} // namespace pdb
