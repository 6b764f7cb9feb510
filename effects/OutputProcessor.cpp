/*
 * Builds the chain's end node by giving EffectBase an on/off-only parameter layout, one Audio
 * input and no output ports.
 */
#include "effects/OutputProcessor.h"

#include "effects/EffectParams.h"

namespace pdb
{

static PortList audioInputOnly()
{
    PortList inputs;
    inputs.add (PortType::Audio);
    return inputs;
}

OutputProcessor::OutputProcessor (juce::UndoManager* undoManager)
    : EffectBase ({}, EffectParams::onOffOnlyLayout(), audioInputOnly(), {}, undoManager)
{
}

OutputProcessor::~OutputProcessor() = default;

} // namespace pdb
