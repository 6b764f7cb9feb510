/*
 * Measures each audio block and gives the levels to the registered clients, along with one
 * smoothed overall level. process() computes the levels and updateClients raises each client's
 * record to the loudest since it was last taken; takeLevelDb hands that out and starts afresh. The
 * measurer's lock guards the client list and each client's own lock guards its records; where both
 * are held, the measurer's is taken first. process() only tries these locks, whereas registration,
 * resets and meter reads wait for them.
 */
#include "processor/LevelMeasurer.h"

#include <cmath>

namespace
{
/** Clip threshold on the linear value. */
constexpr float clipLevel = 0.999f;

/** The smoothed level lives on a normalised scale from -120 dB to +24 dB. */
constexpr float scaleBottomDb = -120.0f;
constexpr float scaleTopDb = 24.0f;
constexpr float scaleSpanDb = scaleTopDb - scaleBottomDb;
constexpr float smoothingFallFactor = 0.98f;

float toScale (float db) noexcept
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (! (db >= scaleBottomDb))
        return 0.0f;
    // -48 dB gives (-48 + 120) / 144 = 0.5.
    return (juce::jmin (db, scaleTopDb) - scaleBottomDb) / scaleSpanDb;
}
} // namespace

//==============================================================================
void LevelMeasurer::Client::reset()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto& r : readings)
        r = ChannelReading {};
    // takeLevelDb leaves these flags alone, so a clip stays marked after its level has been taken.
    for (auto& c : clipped)
        c = false;
}

int LevelMeasurer::Client::getNumChannels() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return numChannels;
}

float LevelMeasurer::Client::takeLevelDb (int channel)
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return unsetDb;

    const juce::SpinLock::ScopedLockType sl (lock);
    auto& r = readings[channel];
    const auto db = r.levelDb;
    // Emptying the record makes the next block start a new peak; a second call before that block
    // gets unsetDb.
    r.levelDb = unsetDb;
    r.level = 0.0f;
    return db;
}

//==============================================================================
LevelMeasurer::LevelMeasurer()
{
    reset();
}

LevelMeasurer::~LevelMeasurer() = default;

float LevelMeasurer::toDb (float value) const noexcept
{
    return value > 0.0f ? 20.0f * std::log10 (value) : floorDb;
}

void LevelMeasurer::updateClients (int index, juce::uint32 timeMs, float levelDb, float level)
{
    for (auto* client : clients)
    {
        // A meter reading its record right now misses this update instead of
        // making the audio thread wait for it.
        const juce::SpinLock::ScopedTryLockType sl (client->lock);
        if (! sl.isLocked())
            continue;

        auto& r = client->readings[index];
        // After -6 dB, a block at -12 dB changes neither level nor time; an equal level renews the
        // time.
        if (r.levelDb <= levelDb)
            r = { timeMs, levelDb, level };
        if (level > clipLevel)
            client->clipped[index] = true;
    }
}

void LevelMeasurer::process (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Registration and resets hold this lock on the message thread; the block is
    // then not measured rather than waited for.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || clients.isEmpty())
        return;

    const auto timeMs = juce::Time::getApproximateMillisecondCounter();
    const auto count = juce::jmin (numSamples, buffer.getNumSamples());
    const auto channels = buffer.getNumChannels();
    const auto currentMode = mode.load();

    // An empty block counts as silence.
    auto magnitude = [&] (int ch) { return count < 1 ? 0.0f : buffer.getMagnitude (ch, 0, count); };

    float blockLevelDb = unsetDb;
    int validReadings = 0;

    if (currentMode == averageAndSpread)
    {
        float sum = 0.0f, highest = 0.0f, lowest = 1.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto v = magnitude (ch);
            sum += v;
            highest = juce::jmax (highest, v);
            lowest = juce::jmin (lowest, v);
        }

        // Channel magnitudes of 0.8 and 0.4 give an average of 0.6 and a spread of 0.4.
        const auto average = channels > 0 ? sum / (float) channels : 0.0f;
        const auto spread = channels > 0 ? juce::jmax (0.0f, highest - lowest) : 0.0f;
        const auto averageDb = toDb (average);

        updateClients (0, timeMs, averageDb, average);
        updateClients (1, timeMs, toDb (spread), spread);
        // The spread is left out of the smoothed level, which follows the average alone in this
        // mode.
        blockLevelDb = juce::jmax (blockLevelDb, averageDb);
        validReadings = 2;
    }
    else
    {
        // Channels from maxChannels on are not measured, which keeps indices within what
        // takeLevelDb accepts.
        validReadings = juce::jmin (channels, maxChannels);
        for (int ch = 0; ch < validReadings; ++ch)
        {
            const auto v = currentMode == rms ? (count < 1 ? 0.0f : buffer.getRMSLevel (ch, 0, count))
                                              : magnitude (ch);
            const auto db = toDb (v);
            updateClients (ch, timeMs, db, v);
            blockLevelDb = juce::jmax (blockLevelDb, db);
        }
    }

    for (auto* client : clients)
    {
        const juce::SpinLock::ScopedTryLockType csl (client->lock);
        if (csl.isLocked())
            client->numChannels = validReadings;
    }

    updateSmoothedLevel (blockLevelDb);
}

void LevelMeasurer::updateSmoothedLevel (float blockLevelDb) noexcept
{
    const auto rising = toScale (blockLevelDb);
    const auto old = toScale (smoothedLevelDb.load());
    // A rise is taken at once, while a fall shrinks the scale position by 2% per block, so its
    // speed depends on the block length: 0.5 (-48 dB) becomes 0.49 (-49.44 dB).
    const auto s = rising > old ? rising : (old > 0.0f ? old * smoothingFallFactor : 0.0f);

    auto db = s < 0.0f ? scaleBottomDb : juce::jmin (s, 1.0f) * scaleSpanDb + scaleBottomDb;
    smoothedLevelDb.store (juce::jmax (db, unsetDb));
}

// The caller must hold the measurer's lock, since this walks the client list.
void LevelMeasurer::resetLocked()
{
    for (auto* client : clients)
        client->reset();
    smoothedLevelDb.store (unsetDb);
}

void LevelMeasurer::reset()
{
    const juce::ScopedLock sl (lock);
    resetLocked();
}

void LevelMeasurer::setMode (Mode newMode)
{
    // Setting the current mode again keeps the readings collected so far.
    if (newMode == mode.load())
        return;

    reset();
    mode.store (newMode);
}

void LevelMeasurer::addClient (Client* client)
{
    const juce::ScopedLock sl (lock);
    clients.add (client);
}

// The list holds bare pointers, so a client must be removed before it is destroyed. Because this
// waits for the lock, process() no longer touches the client once it returns.
void LevelMeasurer::removeClient (Client* client)
{
    const juce::ScopedLock sl (lock);
    clients.removeFirstMatchingValue (client);
    clients.minimiseStorageOverheads();
}

int LevelMeasurer::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}
