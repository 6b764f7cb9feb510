#include "processor/SettingsWriter.h"

#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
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
    Job (SettingsWriter::Save s, SettingsWriter::Done d, juce::uint64 place, bool again)
        : save (std::move (s)), done (std::move (d)), sequence (place), retried (again)
    {
    }

    const SettingsWriter::Save save;
    const SettingsWriter::Done done; // empty for a write() that waits for its result
    const juce::uint64 sequence;     // its place in the order of the saves handed over
    const bool retried;              // handed over again once the message thread took the folder

    std::atomic<bool> replaced { false };
    bool dropped = false; // a newer save of its key was written or handed over since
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

    // The newest save of each key handed over, and whether its file lay on the
    // disk as the writer last saw it.
    juce::uint64 lastSequence = 0;
    std::map<juce::String, juce::uint64> newest;
    std::map<juce::String, bool> fileFound;
};

// Never destroyed: saves made as static objects go are written too.
Queue* theQueue = nullptr;

void tellResults();

constexpr const char* notEndedInTime = "the disk did not finish the save in time, and it goes on without waiting for it";

// Results are posted to the message loop only while JUCE's message manager
// lives: JUCE deletes it at its shutdown, just after the objects it deletes
// at shutdown, and a post from the writer's thread beside that deletion would
// race with it. Once JUCE has shut down, finishWithin tells the results.
std::mutex postLock;

struct PostingEnds;
// Null once JUCE has shut down. Held here as well as in JUCE's list, which
// goes with the static objects: a process that never shuts JUCE down still
// holds it when it exits.
PostingEnds* postingEnds = nullptr;

struct PostingEnds final : juce::DeletedAtShutdown
{
    ~PostingEnds() override
    {
        const std::lock_guard<std::mutex> held (postLock);
        postingEnds = nullptr;
    }
};

/** Asks the message loop to tell the results that wait; false when it cannot. */
bool askTheLoopToTell()
{
    const std::lock_guard<std::mutex> held (postLock);
    return postingEnds != nullptr && juce::MessageManager::callAsync (tellResults);
}

Queue& queue()
{
    static auto* const q = []
    {
        theQueue = new Queue();
        postingEnds = new PostingEnds();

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

/** True when a newer save of the job's key was handed over: the job's text is
    older than what that one writes. Called with the queue's lock held. */
bool isSuperseded (Queue& q, const Job& job)
{
    const auto newest = q.newest.find (job.save.key);
    return newest != q.newest.end() && newest->second > job.sequence;
}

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
            return job->dropped || isSuperseded (q, *job);
        }();

        if (turn.mayWrite() && ! dropped)
        {
            // For what an end that does not wait for this save tells of its file.
            const auto found = job->save.file.existsAsFile();
            {
                const std::lock_guard<std::mutex> held (q.lock);
                q.fileFound[job->save.key] = found;
            }

            result = job->save.write (job->replaced);

            const std::lock_guard<std::mutex> held (q.lock);
            q.fileFound[job->save.key] = found || (result.has_value() && result->wasOk());
        }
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
    if (postTelling && ! askTheLoopToTell())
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

/** Ends a job unwritten: a write() that waits for it goes on. Called with the queue's lock held. */
void endUnwritten (const JobPtr& job)
{
    job->ended = true;
}

/** Queues the job, in place of a waiting one of its key, unless a newer save
    of its key was handed over already. Called with the queue's lock held. */
void enqueue (Queue& q, const JobPtr& job)
{
    if (job->retried && isSuperseded (q, *job))
    {
        endUnwritten (job);
        q.changed.notify_all();
        return;
    }

    bool replaced = false;
    for (auto& waiting : q.waiting)
        if (waiting->save.key == job->save.key)
        {
            endUnwritten (waiting);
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

/** Hands the save over: a new one (sequence 0) takes the next place in the
    order; one handed over again keeps its own. */
JobPtr handOver (SettingsWriter::Save save, SettingsWriter::Done done, juce::uint64 sequence = 0)
{
    auto& q = queue();
    JobPtr job;
    bool writerRuns = false;
    {
        const std::lock_guard<std::mutex> held (q.lock);
        const auto retried = sequence != 0;
        if (! retried)
            q.newest[save.key] = sequence = ++q.lastSequence;

        job = std::make_shared<Job> (std::move (save), std::move (done), sequence, retried);
        enqueue (q, job);
        writerRuns = q.threadStarted;
    }

    if (! writerRuns)
        while (const auto next = takeNext (q, false))
            run (q, next);

    return job;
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
        // once more, unless a newer one of the same file was handed over since.
        // The guard confirms the folder without waiting for a save under way.
        if (SettingsFolderGuard::needsMessageThread (result) && ! job->retried)
        {
            if (const auto access = SettingsFolderGuard::open(); access.result.failed())
            {
                result = access.result;
            }
            else
            {
                handOver (job->save, job->done, job->sequence);
                continue;
            }
        }

        job->done (result);
    }
}

/** The job's result once it ended, or nothing when it has not by until. */
std::optional<std::optional<juce::Result>> waitFor (const JobPtr& job, std::chrono::steady_clock::time_point until)
{
    auto& q = queue();
    std::unique_lock<std::mutex> held (q.lock);
    if (! q.changed.wait_until (held, until, [&] { return job->ended; }))
        return std::nullopt;
    return job->result;
}
} // namespace

void SettingsWriter::post (Save save, Done done)
{
    handOver (std::move (save), std::move (done));
}

std::optional<juce::Result> SettingsWriter::write (const Save& save, int maxWaitMs)
{
    // A thread that has the turn already (the last save, or a save that one
    // starts) writes here: the writer thread would wait for that turn. What waits
    // of the same file, its turn included, is older, and goes.
    if (SettingsWrites::hasTurn())
    {
        {
            auto& q = queue();
            const std::lock_guard<std::mutex> held (q.lock);
            q.newest[save.key] = ++q.lastSequence;
            std::erase_if (q.waiting, [&] (const JobPtr& job) { return job->save.key == save.key && (endUnwritten (job), true); });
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

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, maxWaitMs));
    const auto job = handOver (save, nullptr);
    auto result = waitFor (job, until);

    if (result.has_value() && result->has_value() && SettingsFolderGuard::needsMessageThread (**result))
    {
        // As tellResults does for a save handed over.
        if (const auto access = SettingsFolderGuard::open(); access.result.failed())
            return access.result;
        result = waitFor (handOver (save, nullptr, job->sequence), until);
    }

    if (! result.has_value())
        return juce::Result::fail (notEndedInTime);
    return *result;
}

bool SettingsWriter::didNotEndInTime (const juce::Result& result)
{
    return result.failed() && result.getErrorMessage() == notEndedInTime;
}

bool SettingsWriter::finishWithin (int maxWaitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, maxWaitMs));
    auto& q = queue();
    const auto allEnded = [&q] { return q.waiting.empty() && q.running == nullptr; };

    for (;;)
    {
        {
            std::unique_lock<std::mutex> held (q.lock);
            q.changed.wait_until (held, until, allEnded);
        }

        // Told here too: the loop that would take them may have stopped. A
        // save that comes back to this thread is handed over again.
        tellResults();

        const std::lock_guard<std::mutex> held (q.lock);
        if (allEnded() && q.toTell.empty())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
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
        const auto seen = q.fileFound.find (save.key);
        const auto fileExists = seen != q.fileFound.end() ? seen->second : save.fileMayExist;

        if (! job->replaced)
            told.add (fileExists ? save.what + ": not saved to " + path + ", which keeps what it held before"
                                 : save.what + ": not saved, and " + path + " was not made");
        else if (later)
            told.add (save.what + ": saved to " + path + " as they stood before the last changes, which were not saved; "
                                                         "the disk had not yet confirmed the save");
        else
            told.add (save.what + ": saved to " + path + ", but the disk had not yet confirmed the save");
    }

    return told.joinIntoString (". ") + (told.isEmpty() ? "" : ".");
}

} // namespace cmn
