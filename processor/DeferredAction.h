#pragma once

#include <concurrentqueue/concurrentqueue.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace cvb
{

/**
    Runs work on the message thread that arose on another thread. Jobs go into a
    lock-free multi-producer queue; a timer on the message thread drains it whenever
    a producer has raised the pending flag. The timer looks every intervalMs while
    jobs come, and every idleIntervalMs once none has come for a second: waking
    the message thread a hundred times a second for an empty queue was most of
    what an idle program cost.

    Something that wakes the message thread anyway (the window's display clock)
    can take the polling over: while a Pump exists, its owner calls drainAll() at
    least every pumpPeriodMs, and a queue that has been quiet for a second stops
    its own timer; when the last pump goes, the timers of resting queues start
    again at idleIntervalMs. A producer never starts anything: the audio thread
    may not touch the message loop.

    Two ways in:
    - post: any thread that may allocate (host threads). The queue makes a producer
      for the calling thread on first use and new blocks when full.
    - postRealtime: the audio thread. Uses a producer made in advance whose storage is
      reserved at construction, so it never allocates, never blocks, and fails instead
      when the reserved room is full or another thread is using that producer.
*/
class DeferredAction : private juce::Timer
{
public:
    /** A job: no arguments, no result, closure stored inline in 256 bytes. */
    using Job = juce::dsp::FixedSizeFunction<256, void()>;
    using JobQueue = moodycamel::ConcurrentQueue<Job>;

    /** The timer's period once no job has come for a second, in milliseconds. */
    static constexpr int idleIntervalMs = 50;

    /** The longest a pump may leave between two drainAll() calls, in milliseconds. */
    static constexpr int pumpPeriodMs = 100;

    /** While one exists, its owner drains every queue (drainAll) at least every
        pumpPeriodMs, and quiet queues let their own timers rest. Message thread. */
    class Pump
    {
    public:
        Pump();
        ~Pump();

        JUCE_DECLARE_NON_COPYABLE (Pump)
    };

    /** Jobs the real-time producer can hold at once without allocating. */
    static constexpr size_t realtimeRoom = JobQueue::BLOCK_SIZE;

    /** A queue with room for capacity jobs; the timer starts at once (message thread). */
    explicit DeferredAction (size_t capacity, int intervalMs = 10);
    ~DeferredAction() override;

    /** Queues a job from any non-real-time thread and raises the pending flag. Returns
        false (the job destroyed unrun) when the queue could not take it. */
    bool post (Job&& job);

    /** Queues a job into the room reserved for real time and raises the pending flag.
        Never allocates or blocks; returns false (the job destroyed unrun) when the
        room is full or another thread is posting through it at the same moment. */
    bool postRealtime (Job&& job) noexcept;

    /** On the message thread, runs the job at once; elsewhere posts it. */
    void callOrPost (Job&& job);

    /** What the timer does: when the pending flag was set, clears it and runs every
        queued job until the queue is empty. Message thread. */
    void drain();

    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Whether its own timer runs; false while it rests on a pump. Message thread. */
    bool isPolling() const noexcept { return isTimerRunning(); }

    /** Drains every queue of the process (the pump's call). Message thread. */
    static void drainAll();

private:
    void timerCallback() override;

    JobQueue queue;
    std::atomic<bool> pending { false };
    moodycamel::ProducerToken realtimeProducer;
    std::atomic_flag realtimeProducerBusy = ATOMIC_FLAG_INIT;
    const int intervalMs;
    juce::uint32 lastJobMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeferredAction)
};

} // namespace cvb
