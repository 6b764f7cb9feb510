#pragma once

#include "look/DisplayTick.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A small horizontal bar that shows one of the device manager's levels (its
    input or its output), on a cube-root scale: half level fills about 79 %.

    It reads the level every 66 ms on the shared display tick and repaints only when the level moved
    by more than 0.002 or fell to 0, and not at all while it is not showing.
    The level getter it holds keeps the device manager measuring. The audio
    thread writes the level; it is read as an atomic, so nothing is locked.

    Message thread only.
*/
class DeviceManagerLevelMeter : public juce::Component,
                                private DisplayTick::Client
{
public:
    static constexpr int timerMs = 66;
    static constexpr float repaintThreshold = 0.002f;

    explicit DeviceManagerLevelMeter (juce::AudioDeviceManager::LevelMeter::Ptr levelGetter);
    ~DeviceManagerLevelMeter() override;

    /** The level drawn now, 0..1. */
    float getShownLevel() const noexcept { return shownLevel; }

    /** Share of the track that a level fills: its cube root. */
    static float fillShare (float level);

    void paint (juce::Graphics& g) override;

private:
    void displayTick() override;

    juce::AudioDeviceManager::LevelMeter::Ptr levelGetter;
    float shownLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManagerLevelMeter)
};

} // namespace cmn
