/*
 * Plays silence through a circuit to settle it; prepare sizes the buffer that run uses.
 */
#include "effects/circuits/CircuitWarmUp.h"

#include "effects/EffectBase.h"

namespace pdb
{

void CircuitWarmUp::prepare (int blockSize)
{
    buffer.setSize (2, juce::jmax (1, blockSize), false, false, true);
}

void CircuitWarmUp::run (EffectBase& circuit) noexcept
{
    const auto blockSize = buffer.getNumSamples();
    // With a block size of zero the loop below would never advance.
    if (blockSize <= 0)
        return;

    for (int done = 0; done < samples; done += blockSize)
    {
        // The circuit writes its output into this buffer, so silence has to be restored before
        // each pass. Blocks of 512 take 20 passes.
        buffer.clear();
        circuit.process (buffer);
    }
}

} // namespace pdb
