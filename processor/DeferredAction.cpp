#include "processor/DeferredAction.h"

namespace cvb
{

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

    startTimer (intervalMs);
}

DeferredAction::~DeferredAction()
{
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

    if (hadWork)
    {
        quietTicks = 0;
        if (getTimerInterval() != intervalMs)
            startTimer (intervalMs);
    }
    else if (intervalMs > 0 && intervalMs < idleIntervalMs && ++quietTicks == 1000 / intervalMs)
    {
        startTimer (idleIntervalMs);
    }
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
