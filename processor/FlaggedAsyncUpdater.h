#pragma once

#include <juce_events/juce_events.h>

#include <set>

/** A juce::AsyncUpdater that carries a set of flags naming what is pending, for
    owners that want to know in handleAsyncUpdate what to refresh. */
class FlaggedAsyncUpdater : public juce::AsyncUpdater
{
public:
    ~FlaggedAsyncUpdater() override = default;

    void handleAsyncUpdate() override = 0;

    /** Names of the pending updates; message thread only. */
    std::set<juce::String> flags;
};
