#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cvb
{

/**
    One timer for all the program's parameter trees.

    A juce::AudioProcessorValueTreeState copies its parameters' values into its
    value tree (and so into the undo history) from a timer of its own, which
    ticks every 20 ms while values change and backs off to every 500 ms once
    they rest. With a tree for each effect that is some thirty ticks a second,
    each at its own moment, for a window where nothing happens. The clock stops
    each added tree's timer and copies every tree on one timer with the same
    schedule, ticking every 20 ms while any tree changed and backing off to 500
    ms when none did.

    add and remove from any thread but the audio thread; the copying runs on
    the message thread. The clock holds no lock of its own while a tree
    copies, so a tree may be taken away while another tree's lock is held (a
    state restore holds the processor's tree while its undo history drops an
    effect). A tree taken away during a tick is skipped; one taken away on
    another thread while it copies is waited for, so that caller must not
    hold what the copy takes (the tree's own lock, or a lock its value tree's
    listeners take).
*/
class ParameterTreeClock
{
public:
    /** Takes over the tree's copying until remove; the tree must outlive that. */
    static void add (juce::AudioProcessorValueTreeState& tree);

    /** Gives the copying back to nobody: the tree is about to go. */
    static void remove (juce::AudioProcessorValueTreeState& tree);

    /** The clock's period now, in milliseconds; 0 without trees. */
    static int getIntervalMs();

    /** The fastest and the slowest period, as the trees' own timers have them. */
    static constexpr int busyIntervalMs = 1000 / 50;
    static constexpr int restingIntervalMs = 500;

private:
    class Clock;
};

} // namespace cvb
