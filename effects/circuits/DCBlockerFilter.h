#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace pdb
{

/** Second-order state-variable high-pass in topology-preserving form, Butterworth damping:
    removes the DC offset that the overdrive's asymmetric operating point leaves behind.
*/
class DCBlockerFilter
{
public:
    /** Stores the rate, sizes the per-channel states to numChannels (cleared) and designs the
        filter for the stored cutoff. Allocates; call from prepare only. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** Sets the cutoff in hertz and redesigns the coefficients. */
    void setCutoff (float newCutoffHz) noexcept
    {
        cutoff = newCutoffHz;
        updateCoefficients();
    }

    float getCutoff() const noexcept { return cutoff; }

    /** Filters every channel in place; channels beyond the prepared count pass unchanged. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Clears the filter memory of every channel. */
    void reset() noexcept;

private:
    void updateCoefficients() noexcept;

    std::vector<float> s1, s2;
    float cutoff = 1000.0f;
    float resonance = 0.70710677f;
    float g = 0.0f;
    float R2 = 1.4142135f;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    double sampleRate = 44100.0;
};

} // namespace pdb
