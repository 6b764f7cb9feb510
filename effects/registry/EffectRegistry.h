#pragma once

#include "effects/EffectDescriptor.h"


namespace pdb
{

/**
    The process-wide catalogue of every circuit, by effect type UID. Lookups are exact and
    case-sensitive. The processor hands it to its chain, which builds effects from saved states
    by it; the chain itself knows no circuit.

    The rows are listed in one table in EffectRegistry.cpp rather than by static
    registrar objects in each effect's own file: the effects live in a static library,
    and the linker would drop an effect file that nothing else refers to, together
    with its registrar. An effect type lands by adding its row there.

    The fixed input and output nodes and helpers made inside other effects have UIDs
    but no row.
*/
class EffectRegistry
{
public:
    using Map = EffectCatalogue;

    /** The descriptor of a type, or null when the UID has no row. */
    static const EffectDescriptor* find (const juce::String& uid);

    /** A new node of the type, owned by the caller; null when the UID has no row. */
    static std::unique_ptr<EffectBase> create (const juce::String& uid, juce::UndoManager* undoManager);

    /** Every row, ordered by UID. */
    static const Map& getEntries();

private:
    static Map makeEntries();
};

} // namespace pdb
