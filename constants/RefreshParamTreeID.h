#pragma once

#include <juce_core/juce_core.h>

namespace pdb
{
/** Key of the global setting that lets parameter forwarding notify the host
    at once; while the setting is false those notifications are deferred.
    A plain string: readers compare setting keys with it and make a
    juce::Identifier from it where they need one. */
inline const juce::String RefreshParamTreeID { "refresh_param_tree" };
} // namespace pdb
