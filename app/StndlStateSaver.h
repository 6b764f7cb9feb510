#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace cmn
{

/**
    Keeps what a crash or a kill would lose to the last few seconds: it learns
    of every change of what the standalone program stores (the processor's
    parameters and whatever it reports as changed, the edits of its undo history
    such as chain edits and preset loads, its view values, and the audio device
    set-up) and calls save at most savePeriodMs after the first change not yet
    saved, then at most once per that period while changes go on.

    Its timer runs only while a change is unsaved, and nothing reads the state
    to find out whether it changed: save itself writes only what differs.

    Built, destroyed and saving on the message thread; the processor may report
    changes from any thread, which only post a message.
*/
class StndlStateSaver final : private juce::AudioProcessorListener,
                              private juce::ChangeListener,
                              private juce::ValueTree::Listener,
                              private juce::AsyncUpdater,
                              private juce::Timer
{
public:
    /** Longest time a change stays unsaved, ms. */
    static constexpr int savePeriodMs = 5000;

    /** Listens to the processor and the device manager, which must outlive it. */
    StndlStateSaver (juce::AudioProcessor& processor, juce::AudioDeviceManager& devices,
                     std::function<void()> save, int periodMs = savePeriodMs);
    ~StndlStateSaver() override;

    /** Notes a change to be saved. Any thread. */
    void changed();

    /** Whether a change waits for its save (and so the timer runs). Message thread. */
    bool hasUnsavedChange() const { return isTimerRunning(); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { changed(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { changed(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { changed(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeRedirected (juce::ValueTree&) override { changed(); }
    void handleAsyncUpdate() override;
    void timerCallback() override;

    juce::AudioProcessor& processor;
    juce::AudioDeviceManager& devices;
    std::function<void()> save;
    const int periodMs;

    // Of the framework's processor; null for any other.
    juce::ValueTree* viewValues = nullptr;
    juce::UndoManager* undoManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlStateSaver)
};

} // namespace cmn
