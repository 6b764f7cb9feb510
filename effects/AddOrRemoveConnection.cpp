/*
 * Runs one connection change forwards or backwards: the removal flag decides whether perform adds
 * or removes, and undo does the opposite. The changed mark is touched only after the chain has
 * accepted the change.
 */
#include "effects/AddOrRemoveConnection.h"

#include "effects/EffectsChain.h"

namespace pdb
{

AddOrRemoveConnection::AddOrRemoveConnection (EffectsChain& c, const ConnectionInfo& info, bool removal, bool isSilent)
    : chain (&c), connection (info), isRemoval (removal), silent (isSilent)
{
}

AddOrRemoveConnection::~AddOrRemoveConnection() = default;

bool AddOrRemoveConnection::add()
{
    // Checked on every run, as redo or the undo of a removal may meet a different chain; a refusal
    // changes nothing.
    if (! chain->canConnect (connection))
        return false;

    chain->addConnection (connection);
    chain->connectionAdded (connection);
    return true;
}

void AddOrRemoveConnection::remove()
{
    chain->removeConnection (connection);
    chain->connectionRemoved (connection);
}

void AddOrRemoveConnection::updateMark (bool performing)
{
    if (silent)
        return;
    // The host may have no mark to update.
    if (auto* mark = chain->getHost().getPresetChangedMark())
        mark->setPresetChanged (performing);
}

bool AddOrRemoveConnection::perform()
{
    if (isRemoval)
        remove();
    else if (! add())
        return false;

    updateMark (true);
    return true;
}

bool AddOrRemoveConnection::undo()
{
    if (isRemoval)
    {
        // Putting a removed connection back can be refused; undo then fails and leaves the mark
        // alone.
        if (! add())
            return false;
    }
    else
    {
        remove();
    }

    updateMark (false);
    return true;
}

} // namespace pdb
