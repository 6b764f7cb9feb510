/*
 * Answers which effect types exist and builds nodes of them, from one table that maps a UID to a
 * descriptor. create asks find, find asks getEntries, and getEntries has makeEntries fill the
 * table the first time, so whichever is called first needs no set-up call before it.
 */
#include "effects/registry/EffectRegistry.h"

#include "effects/EffectBase.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/CleanGain.h"
#include "effects/circuits/Gate.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/TubeScreamer.h"

namespace pdb
{

EffectRegistry::Map EffectRegistry::makeEntries()
{
    Map rows;
    // emplace keeps the first row of a repeated UID.
    auto add = [&rows] (const juce::String& uid, EffectDescriptor descriptor) { rows.emplace (uid, std::move (descriptor)); };

    add (CleanGain::typeUid, EffectDescriptor::of<CleanGain> (EffectBase::categoryDynamics));
    add (Gate::typeUid, EffectDescriptor::of<Gate> (EffectBase::categoryDynamics));
    add (BigMuffDrive::typeUid, EffectDescriptor::of<BigMuffDrive> (EffectBase::categoryDrive));
    add (MuffClipper::typeUid, EffectDescriptor::of<MuffClipper> (EffectBase::categoryDrive));
    add (TubeScreamer::typeUid, EffectDescriptor::of<TubeScreamer> (EffectBase::categoryDrive));
    add (BigMuffTone::typeUid, EffectDescriptor::of<BigMuffTone> (EffectBase::categoryTone));

    return rows;
}

const EffectRegistry::Map& EffectRegistry::getEntries()
{
    // Built on first use and never changed afterwards, so lookups from any thread
    // need no lock.
    static const Map entries = makeEntries();
    return entries;
}

const EffectDescriptor* EffectRegistry::find (const juce::String& uid)
{
    const auto& entries = getEntries();
    const auto it = entries.find (uid);
    // The pointer leads into the static table, so it is not the caller's to delete and stays good
    // after the call.
    return it != entries.end() ? &it->second : nullptr;
}

std::unique_ptr<EffectBase> EffectRegistry::create (const juce::String& uid, juce::UndoManager* undoManager)
{
    // A row whose factory is empty yields null just like an unknown UID, so callers have a single
    // failure to check.
    if (const auto* descriptor = find (uid); descriptor != nullptr && descriptor->factory)
        return descriptor->factory (undoManager);
    return nullptr;
}

} // namespace pdb
