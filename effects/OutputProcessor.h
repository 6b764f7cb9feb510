#pragma once

#include "effects/EffectBase.h"

namespace pdb
{

/** The chain's fixed output node: one Audio input, no output. Processing records the
    buffer that reached it in its first port buffer entry, which the processor reads
    after the walk as the chain's output. */
class OutputProcessor : public EffectBase
{
public:
    static constexpr const char* typeUid = "647C342B-348E-4BD1-830C-424DE2A9F6E3";

    explicit OutputProcessor (juce::UndoManager* undoManager);
    ~OutputProcessor() override;

    int getCategory() const override { return categoryInternal; }
    juce::String getUid() const override { return typeUid; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer) override { portBuffers.set (0, &buffer); }

    /** The buffer recorded in this walk, or null. */
    juce::AudioBuffer<float>* getRecordedBuffer() const noexcept { return portBuffers[0]; }

    /** Forgets the recorded buffer; the chain does this before every walk, since a
        buffer from an earlier block may belong to a node that is gone. */
    void clearRecord() noexcept { portBuffers.set (0, nullptr); }
};

} // namespace pdb
