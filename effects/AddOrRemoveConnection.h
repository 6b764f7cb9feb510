#pragma once

#include "effects/ConnectionInfo.h"

#include <juce_data_structures/juce_data_structures.h>

namespace pdb
{

class EffectsChain;

/**
    Adds or removes one connection of the chain as an undoable action, and keeps the
    current preset's changed mark in step unless silent. A connection that is not
    valid in the chain or that would close a cycle is refused: perform then fails and
    the undo manager does not record the action.
*/
class AddOrRemoveConnection : public juce::UndoableAction
{
public:
    AddOrRemoveConnection (EffectsChain& chain, const ConnectionInfo& connection, bool isRemoval, bool silent);
    ~AddOrRemoveConnection() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    bool add();
    void remove();
    void updateMark (bool performing);

    EffectsChain* chain;
    ConnectionInfo connection;
    bool isRemoval;
    bool silent;
};

} // namespace pdb
