#pragma once

#include <juce_events/juce_events.h>

#include <type_traits>

namespace cmn
{

/** The timer that a JUCE class polls on through a private juce::Timer base
    (the desktop's look at the mouse, the tooltip window's look for tips), to
    stop, start or ask it: a C-style cast is the one way to reach a private
    base. */
template <typename Owner>
juce::Timer& privateTimerOf (Owner& owner) noexcept
{
    // Without the base the cast would still compile, into a pointer to something else.
    static_assert (std::is_base_of_v<juce::Timer, Owner>);
    return *(juce::Timer*) &owner;
}

} // namespace cmn
