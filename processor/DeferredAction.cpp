#include "processor/DeferredAction.h"

namespace cvb
{

namespace
{
// Every queue of the process, for the pumps. Queues may be made and destroyed
// on any thread; the lock is recursive, so a job may do so while drainAll runs.
struct Registry
{
    juce::CriticalSection lock;
    juce::Array<DeferredAction*> queues;
    int pumps = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

DeferredAction::DeferredAction (size_t capacity, int interval)
    : queue (capacity),
      realtimeProducer (queue),
      intervalMs (interval)
{
    // Let the real-time producer take two blocks now and keep them: an explicit
    // producer reuses its own empty blocks, so later real-time posts find room without
    // allocating as long as fewer than a block's worth of jobs wait.
    for (size_t i = 0; i < realtimeRoom + 1; ++i)
        queue.enqueue (realtimeProducer, Job ([] {}));
    Job discard;
    while (queue.try_dequeue_from_producer (realtimeProducer, discard))
        discard = nullptr;

    {
        const juce::ScopedLock sl (registry().lock);
        registry().queues.add (this);
    }

    lastJobMs = juce::Time::getMillisecondCounter();
    startTimer (intervalMs);
}

DeferredAction::~DeferredAction()
{
    {
        const juce::ScopedLock sl (registry().lock);
        registry().queues.removeFirstMatchingValue (this);
    }
    stopTimer();
}

bool DeferredAction::post (Job&& job)
{
    const bool queued = queue.enqueue (std::move (job));
    pending.store (true, std::memory_order_release);
    return queued;
}

bool DeferredAction::postRealtime (Job&& job) noexcept
{
    bool queued = false;
    if (! realtimeProducerBusy.test_and_set (std::memory_order_acquire))
    {
        queued = queue.try_enqueue (realtimeProducer, std::move (job));
        realtimeProducerBusy.clear (std::memory_order_release);
    }
    pending.store (true, std::memory_order_release);
    return queued;
}

void DeferredAction::callOrPost (Job&& job)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        job();
    else
        post (std::move (job));
}

void DeferredAction::timerCallback()
{
    const auto hadWork = isPending();
    drain();
    const auto now = juce::Time::getMillisecondCounter();

    if (hadWork)
    {
        lastJobMs = now;
        if (getTimerInterval() != intervalMs)
            startTimer (intervalMs);
        return;
    }

    if (now - lastJobMs < 1000)
        return;

    bool pumped = false;
    {
        const juce::ScopedLock sl (registry().lock);
        pumped = registry().pumps > 0;
    }

    if (pumped)
        stopTimer();
    else if (getTimerInterval() < idleIntervalMs)
        startTimer (idleIntervalMs);
}

void DeferredAction::drainAll()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);

    // By index: a job may add or remove a queue.
    for (int i = 0; i < r.queues.size(); ++i)
        r.queues.getUnchecked (i)->drain();
}

DeferredAction::Pump::Pump()
{
    const juce::ScopedLock sl (registry().lock);
    ++registry().pumps;
}

DeferredAction::Pump::~Pump()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);

    if (--r.pumps > 0)
        return;

    // Nobody drains the resting queues any more.
    for (auto* queue : r.queues)
        if (! queue->isTimerRunning())
            queue->startTimer (juce::jmax (queue->intervalMs, idleIntervalMs));
}

void DeferredAction::drain()
{
    bool expected = true;
    if (! pending.compare_exchange_strong (expected, false, std::memory_order_acq_rel))
        return;

    Job job;
    while (queue.try_dequeue (job))
    {
        job();
        job = nullptr;
    }
}

} // namespace cvb
