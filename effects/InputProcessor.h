#pragma once

#include "effects/EffectBase.h"

namespace pdb
{

/** The chain's fixed input node: no input, one Audio output; the walk starts here and
    the node hands the work buffer on untouched. */
class InputProcessor : public EffectBase
{
public:
    static constexpr const char* typeUid = "33B2FF10-84EF-4858-93A2-84F33E90DE3C";

    explicit InputProcessor (juce::UndoManager* undoManager);
    ~InputProcessor() override;

    int getCategory() const override { return categoryInternal; }
    juce::String getUid() const override { return typeUid; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&) override {}
};

} // namespace pdb
