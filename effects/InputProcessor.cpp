/*
 * Builds the chain's source node by giving EffectBase an on/off-only parameter layout, no input
 * ports and one Audio output.
 */
#include "effects/InputProcessor.h"

#include "effects/EffectParams.h"

namespace pdb
{

static PortList audioOutputOnly()
{
    PortList outputs;
    outputs.add (PortType::Audio);
    return outputs;
}

InputProcessor::InputProcessor (juce::UndoManager* undoManager)
    : EffectBase ({}, EffectParams::onOffOnlyLayout(), {}, audioOutputOnly(), undoManager)
{
}

InputProcessor::~InputProcessor() = default;

} // namespace pdb
