#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace pdb
{

class EffectBase;

/** Settles a circuit at its resting point: runs the circuit's own process on silence, block
    after block, until at least `samples` have passed, so the first real block starts from rest.
    The buffer is sized in prepare, so a settling that the audio thread asks for (a drive whose
    stage count changes) allocates nothing.
*/
class CircuitWarmUp
{
public:
    static constexpr int samples = 10000;

    /** Sizes the silent buffer: two channels of blockSize samples (at least one). Allocates only
        when it grows. */
    void prepare (int blockSize);

    /** Runs circuit.process on the cleared buffer until `samples` have passed. Does nothing
        before prepare. */
    void run (EffectBase& circuit) noexcept;

    bool isPrepared() const noexcept { return buffer.getNumSamples() > 0; }

private:
    juce::AudioBuffer<float> buffer;
};

} // namespace pdb
