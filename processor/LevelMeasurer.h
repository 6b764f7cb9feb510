#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    Measures the level of the audio passing one tap of the processor and hands it
    to the meters registered as clients.

    The audio thread calls process for every block; each registered client's
    reading of a channel is raised to the block's level when that is at least as
    high, and only the meter lowers it again (to -100 dB) when it reads it, so a
    reading always holds the highest level since the meter last looked.

    The audio thread never waits here: when the message thread holds the
    measurer's lock (a client registering, a reset) the block is not measured, and
    when a meter holds a client's lock that client misses this block's update.
    Either way a meter update is dropped rather than the audio thread blocked.

    Shared by reference count between the processor and the meters holding it.
*/
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 6;

    /** Level reported for a channel whose linear value is not above 0, in dB. */
    static constexpr float defaultFloorDb = -96.0f;

    /** Level of a reading that holds nothing (after a reset or a read), in dB. */
    static constexpr float unsetDb = -100.0f;

    enum Mode : int
    {
        peak = 0,
        rms = 1,
        averageAndSpread = 2
    };

    struct ChannelReading
    {
        juce::uint32 timeMs = 0; ///< juce::Time::getApproximateMillisecondCounter when taken
        float levelDb = unsetDb;
        float level = 0.0f;      ///< the linear value levelDb came from
    };

    /**
        The record a meter derives and registers. The measurer writes it on the
        audio thread, the meter reads and resets it on its own timer; `lock`
        guards readings, clipped and numChannels between the two.
    */
    struct Client
    {
        ChannelReading readings[maxChannels];
        bool clipped[maxChannels] = {};
        int numChannels = 0;
        juce::SpinLock lock;

        /** All readings back to {0, -100 dB, 0} and every clip flag cleared. */
        void reset();

        /** The number of valid readings after the last measured block. */
        int getNumChannels() const;

        /** The level of one reading in dB, which is then set back to -100 dB (and
            its linear value to 0). -100 for a channel outside 0..5. */
        float takeLevelDb (int channel);
    };

    LevelMeasurer();
    ~LevelMeasurer() override;

    /** Measures samples 0..numSamples-1 of every channel into every client.
        Audio thread; never blocks and never allocates. */
    void process (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Resets every client and the smoothed level. */
    void reset();

    /** Changes the measuring mode; a real change resets first. */
    void setMode (Mode newMode);

    void addClient (Client* client);
    void removeClient (Client* client);
    int getNumClients() const;

    /** Smoothed level of the loudest channel in dB: rises at once, falls by 0.98 per
        measured block on a -120..+24 dB scale, never below -100 dB. */
    float getSmoothedLevelDb() const noexcept { return smoothedLevelDb.load(); }

private:
    float toDb (float value) const noexcept;
    void updateClients (int index, juce::uint32 timeMs, float levelDb, float level);
    void updateSmoothedLevel (float blockLevelDb) noexcept;
    void resetLocked();

    const float floorDb = defaultFloorDb;
    std::atomic<int> mode { peak };
    std::atomic<float> smoothedLevelDb { unsetDb };
    juce::Array<Client*> clients;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeasurer)
};
