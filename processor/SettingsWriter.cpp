#include "processor/SettingsWriter.h"

#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace cmn
{
namespace
{
struct Job
{
    Job (SettingsWriter::Save s, SettingsWriter::Done d, bool again) : save (std::move (s)), done (std::move (d)), retried (again) {}

    const SettingsWriter::Save save;
    const SettingsWriter::Done done; // empty for a write() that waits for its result
    const bool retried;              // handed over again once the message thread took the folder

    std::atomic<bool> replaced { false };
    bool dropped = false; // a save of its key written since by a thread with the turn
    bool ended = false;
    std::optional<juce::Result> result;
};

using JobPtr = std::shared_ptr<Job>;

// The lock is held only to hand jobs over and back, never while a job writes.
struct Queue
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<JobPtr> waiting;
    JobPtr running;
    std::vector<JobPtr> toTell; // ended, with a result for the message thread
    bool tellingPosted = false;
    bool threadStarted = false;
    pid_t process = ::getpid(); // whose writer thread this is
};

// Never destroyed: saves made as static objects go are written too.
Queue* theQueue = nullptr;

Queue& queue()
{
    static auto* const q = []
    {
        theQueue = new Queue();

        // The lock is never held for long: a fork waits for it, so that the
        // child does not find it held by a thread it does not have. Only the
        // lock, in the child above all, which may do no more before it execs.
        ::pthread_atfork ([] { theQueue->lock.lock(); }, [] { theQueue->lock.unlock(); }, [] { theQueue->lock.unlock(); });
        return theQueue;
    }();

    // A forked child that saves (rather than run another program) has no
    // writer thread: the parent's saves are the parent's, and the child starts
    // a writer of its own.
    if (q->process != ::getpid())
    {
        const std::lock_guard<std::mutex> held (q->lock);
        // Made anew: the parent's writer thread, which the child lacks, may have
        // been waiting on it, and a broadcast would wait for that thread for ever.
        new (&q->changed) std::condition_variable();
        q->waiting.clear();
        q->running = nullptr;
        q->toTell.clear();
        q->tellingPosted = false;
        q->threadStarted = false;
        q->process = ::getpid();
    }

    return *q;
}

void tellResults();

/** The next waiting job, marked as running: waits for one when asked to, else
    null when none waits. */
JobPtr takeNext (Queue& q, bool waitForOne)
{
    std::unique_lock<std::mutex> held (q.lock);
    if (waitForOne)
        q.changed.wait (held, [&] { return ! q.waiting.empty(); });
    else if (q.waiting.empty())
        return nullptr;

    q.running = q.waiting.front();
    q.waiting.pop_front();
    return q.running;
}

void run (Queue& q, const JobPtr& job)
{
    std::optional<juce::Result> result;
    {
        // Saves waiting when the run ends without its message thread write nothing.
        const SettingsWrites::Scope turn;
        const auto dropped = [&]
        {
            const std::lock_guard<std::mutex> held (q.lock);
            return job->dropped;
        }();

        if (turn.mayWrite() && ! dropped)
            result = job->save.write (job->replaced);
    }

    auto postTelling = false;
    {
        const std::lock_guard<std::mutex> held (q.lock);
        job->result = std::move (result);
        job->ended = true;
        q.running = nullptr;

        // Posted once for whatever gathers meanwhile.
        if (job->done != nullptr && job->result.has_value())
        {
            q.toTell.push_back (job);
            postTelling = ! std::exchange (q.tellingPosted, true);
        }

        q.changed.notify_all();
    }

    // A loop that has stopped takes no message: finishWithin tells them then.
    if (postTelling && ! juce::MessageManager::callAsync (tellResults))
    {
        const std::lock_guard<std::mutex> held (q.lock);
        q.tellingPosted = false;
    }
}

void runJobs()
{
    ::pthread_setname_np (::pthread_self(), "SettingsWriter");
    auto& q = queue();

    for (;;)
        run (q, takeNext (q, true));
}

/** Queues the job, in place of a waiting one of its key. Called with the queue's lock held. */
void enqueue (Queue& q, const JobPtr& job)
{
    bool replaced = false;
    for (auto& waiting : q.waiting)
        if (waiting->save.key == job->save.key)
        {
            // Ended unwritten: a write() that waits for it goes on.
            waiting->ended = true;
            waiting = job;
            replaced = true;
            break;
        }

    if (! replaced)
        q.waiting.push_back (job);

    if (! q.threadStarted)
    {
        try
        {
            std::thread (runJobs).detach();
            q.threadStarted = true;
        }
        catch (...)
        {
            // No thread to be had: the caller writes, as before there was a writer.
        }
    }

    q.changed.notify_all();
}

JobPtr handOver (SettingsWriter::Save save, SettingsWriter::Done done, bool retried)
{
    auto job = std::make_shared<Job> (std::move (save), std::move (done), retried);
    auto& q = queue();
    bool writerRuns = false;
    {
        const std::lock_guard<std::mutex> held (q.lock);
        enqueue (q, job);
        writerRuns = q.threadStarted;
    }

    if (! writerRuns)
        while (const auto next = takeNext (q, false))
            run (q, next);

    return job;
}

bool isWaiting (Queue& q, const juce::String& key)
{
    for (const auto& waiting : q.waiting)
        if (waiting->save.key == key)
            return true;
    return false;
}

void tellResults()
{
    auto& q = queue();
    std::vector<JobPtr> ended;
    {
        const std::lock_guard<std::mutex> held (q.lock);
        ended.swap (q.toTell);
        q.tellingPosted = false;
    }

    for (const auto& job : ended)
    {
        auto result = *job->result;

        // The writer may only use the folder this copy holds: the message thread
        // takes it again, as a save of its own would, and the save is written
        // once more, unless a newer one of the same file waits already.
        if (SettingsFolderGuard::needsMessageThread (result) && ! job->retried)
        {
            if (const auto access = SettingsFolderGuard::open(); access.result.failed())
            {
                result = access.result;
            }
            else
            {
                const std::lock_guard<std::mutex> held (q.lock);
                if (! isWaiting (q, job->save.key))
                    enqueue (q, std::make_shared<Job> (job->save, job->done, true));
                continue;
            }
        }

        job->done (result);
    }
}

std::optional<juce::Result> waitFor (const JobPtr& job)
{
    auto& q = queue();
    std::unique_lock<std::mutex> held (q.lock);
    q.changed.wait (held, [&] { return job->ended; });
    return job->result;
}
} // namespace

void SettingsWriter::post (Save save, Done done)
{
    handOver (std::move (save), std::move (done), false);
}

std::optional<juce::Result> SettingsWriter::write (const Save& save)
{
    // A thread that has the turn already (the last save, or a save that one
    // starts) writes here: the writer thread would wait for that turn. What waits
    // of the same file, its turn included, is older, and goes.
    if (SettingsWrites::hasTurn())
    {
        {
            auto& q = queue();
            const std::lock_guard<std::mutex> held (q.lock);
            // Ended unwritten: a write() that waits for one of them goes on.
            std::erase_if (q.waiting, [&] (const JobPtr& job) { return job->save.key == save.key && (job->ended = true); });
            if (q.running != nullptr && q.running->save.key == save.key)
                q.running->dropped = true;
            q.changed.notify_all();
        }

        const SettingsWrites::Scope turn;
        if (! turn.mayWrite())
            return {};
        std::atomic<bool> replaced { false };
        return save.write (replaced);
    }

    auto result = waitFor (handOver (save, nullptr, false));

    if (result.has_value() && SettingsFolderGuard::needsMessageThread (*result))
    {
        // As tellResults does for a save handed over.
        if (const auto access = SettingsFolderGuard::open(); access.result.failed())
            return access.result;
        result = waitFor (handOver (save, nullptr, true));
    }

    return result;
}

bool SettingsWriter::finishWithin (int maxWaitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);
    auto& q = queue();

    for (;;)
    {
        bool allEnded = false;
        {
            std::unique_lock<std::mutex> held (q.lock);
            allEnded = q.changed.wait_until (held, until, [&] { return q.waiting.empty() && q.running == nullptr; });
        }

        // Told here too: the loop that would take them may have stopped.
        tellResults();

        const std::lock_guard<std::mutex> held (q.lock);
        const auto handedOverAgain = ! q.waiting.empty();
        if (! allEnded || ! handedOverAgain || std::chrono::steady_clock::now() >= until)
            return allEnded && ! handedOverAgain;
    }
}

juce::String SettingsWriter::describeUnfinished()
{
    auto& q = queue();
    const std::lock_guard<std::mutex> held (q.lock);

    std::vector<JobPtr> unfinished;
    if (q.running != nullptr)
        unfinished.push_back (q.running);
    unfinished.insert (unfinished.end(), q.waiting.begin(), q.waiting.end());

    // Once for each file: the save under way, and whether a later one waits behind it.
    juce::StringArray told;
    std::vector<juce::String> toldOf;
    for (const auto& job : unfinished)
    {
        const auto& save = job->save;
        if (std::find (toldOf.begin(), toldOf.end(), save.key) != toldOf.end())
            continue;
        toldOf.push_back (save.key);

        const auto later = std::any_of (q.waiting.begin(), q.waiting.end(), [&] (const JobPtr& w) { return w != job && w->save.key == save.key; });
        const auto path = save.file.getFullPathName();

        if (! job->replaced)
            told.add (save.what + ": not saved to " + path + ", which keeps what it held before");
        else if (later)
            told.add (save.what + ": saved to " + path + " as they stood before the last changes, which were not saved; "
                                                         "the disk had not yet confirmed the save");
        else
            told.add (save.what + ": saved to " + path + ", but the disk had not yet confirmed the save");
    }

    return told.joinIntoString (". ") + (told.isEmpty() ? "" : ".");
}

} // namespace cmn
