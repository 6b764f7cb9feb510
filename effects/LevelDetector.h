#pragma once

#include "processor/MultiChannelBuffer.h"

#include <atomic>
#include <cmath>

namespace cvb
{

/**
    A level follower with a 15 ms attack and a 150 ms release (time constants in
    real milliseconds at the prepared rate). The coefficient of a step follows the
    direction of the previous step. The published level may be read from any thread.
*/
template <typename FloatType>
class LevelDetector
{
public:
    LevelDetector() = default;
    virtual ~LevelDetector() = default;

    LevelDetector (LevelDetector&& other) noexcept
        : timeFactor (other.timeFactor), level (other.level), rising (other.rising),
          attackCoefficient (other.attackCoefficient), releaseCoefficient (other.releaseCoefficient),
          scratch (std::move (other.scratch)), publishedLevel (other.publishedLevel.load())
    {
    }

    /** Sets the coefficients for the rate (Hz), sizes the scratch buffer to one channel
        of blockSize samples and publishes -100. Allocates on growth. */
    void prepare (double sampleRate, int blockSize)
    {
        timeFactor = (FloatType) (-1000.0 / sampleRate);
        scratch.setSize (1, blockSize);
        level = 0;
        rising = true;
        attackCoefficient = (FloatType) 1 - std::exp (timeFactor / (FloatType) 15);
        releaseCoefficient = (FloatType) 1 - std::exp (timeFactor / (FloatType) 150);
        publishedLevel.store (-100, std::memory_order_relaxed);
    }

    /** One smoothing step toward the target. */
    virtual void process (FloatType target) noexcept
    {
        const auto c = rising ? attackCoefficient : releaseCoefficient;
        const auto previous = level;
        level = level + c * (target - level);
        rising = level > previous;
    }

    FloatType getLevel() const noexcept { return level; }
    void publish() noexcept { publishedLevel.store (level, std::memory_order_relaxed); }
    void publish (FloatType value) noexcept { publishedLevel.store (value, std::memory_order_relaxed); }
    FloatType getPublishedLevel() const noexcept { return publishedLevel.load (std::memory_order_relaxed); }

    FloatType getAttackCoefficient() const noexcept  { return attackCoefficient; }
    FloatType getReleaseCoefficient() const noexcept { return releaseCoefficient; }

private:
    FloatType timeFactor = 1;
    FloatType level = 0;
    bool rising = true;
    FloatType attackCoefficient = 1, releaseCoefficient = 1;
    MultiChannelBuffer scratch;
    std::atomic<FloatType> publishedLevel { 0 };
};

} // namespace cvb
