#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace pdb
{

class EffectBase;
class EffectsChain;

/**
    Moves one user effect into or out of the chain as an undoable action. The action
    owns the node while it is outside the chain, so undo then redo gives back the very
    same node with its parameter values and its instance number. Keeps the preset's changed mark in step
    unless silent.
*/
class AddOrRemoveEffect : public juce::UndoableAction
{
public:
    /** An adding action: performing it puts the node into the chain. */
    AddOrRemoveEffect (EffectsChain& chain, std::unique_ptr<EffectBase> nodeToAdd, bool silent);
    /** A removing action: performing it takes the listed node out. */
    AddOrRemoveEffect (EffectsChain& chain, EffectBase* nodeToRemove, bool silent);
    ~AddOrRemoveEffect() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 100; }

private:
    bool putIn();
    bool takeOut();
    void updateMark (bool performing);

    EffectsChain* chain;
    std::unique_ptr<EffectBase> heldNode;
    EffectBase* nodeInChain = nullptr;
    int instanceWhenOut = -1;
    bool isRemoval;
    bool silent;
};

} // namespace pdb
