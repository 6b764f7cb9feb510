/*
 * Stores the display name, which getName later returns unchanged.
 */
#include "effects/JuceProcWrapper.h"

namespace pdb
{

JuceProcWrapper::JuceProcWrapper (const juce::String& displayName) : name (displayName) {}

JuceProcWrapper::~JuceProcWrapper() = default;

} // namespace pdb
