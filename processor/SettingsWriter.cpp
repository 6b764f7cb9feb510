#include "processor/SettingsWriter.h"

#include "processor/AtomicFile.h"
#include "processor/ForkSafe.h"
#include "processor/SettingsFilesSeen.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iterator>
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

namespace cmn
{
namespace
{
struct Job
{
    Job (SettingsWriter::Save s, SettingsWriter::Done d, juce::uint64 place)
        : save (std::move (s)), done (std::move (d)), sequence (place)
    {
    }

    const SettingsWriter::Save save;
    const SettingsWriter::Done done; // empty for a write() that waits for its result
    const juce::uint64 sequence;     // its place in the order of the saves handed over

    std::atomic<bool> replaced { false };
    int handedBack = 0;     // how often the message thread took the folder for it; its thread's alone
    bool dropped = false;   // a newer save of its key was written or handed over since
    bool comesBack = false; // refused where only the message thread may take the folder: waits for it
    bool ended = false;
    std::optional<juce::Result> result;
};

using JobPtr = std::shared_ptr<Job>;

// The lock is held only to hand jobs over and back, never while a job writes
// or its folder is taken.
struct Queue
{
    std::condition_variable changed;
    std::deque<JobPtr> waiting;
    JobPtr running;
    std::vector<JobPtr> toTell; // for the message thread: ended with a result to tell, or come back
    std::deque<JobPtr> toTake;  // come back, for the taker to take the folder for
    JobPtr taking;              // the one the taker takes the folder for now
    bool tellingPosted = false;
    bool threadStarted = false;
    bool takerStarted = false;

    // The newest save of each key handed over.
    juce::uint64 lastSequence = 0;
    std::map<juce::String, juce::uint64> newest;

    // A forked child that saves (rather than run another program) has no
    // writer thread nor taker: the parent's saves are the parent's, and the
    // child starts threads of its own.
    void afterFork()
    {
        // The parent's threads, which the child lacks, may have been waiting
        // on it, and a broadcast would wait for them for ever.
        new (&changed) std::condition_variable();
        waiting.clear();
        running = nullptr;
        toTell.clear();
        toTake.clear();
        taking = nullptr;
        tellingPosted = false;
        threadStarted = false;
        takerStarted = false;
    }
};

using SharedQueue = cvb::ForkSafe<Queue>;

// Never destroyed: saves made as static objects go are written too.
SharedQueue& queue()
{
    static auto* const made = new SharedQueue();
    return *made;
}

void tellResults();

constexpr const char* notEndedInTime = "the disk did not finish the save in time, and it goes on without waiting for it";

// A save whose folder changes again each time the message thread takes it
// for it is given up after so many takes, and tried again at the next change.
constexpr int maxHandBacks = 3;
constexpr const char* keptChanging = "the settings folder was removed or replaced again each time the program took it for this save";

// Results are posted to the message loop only while JUCE's message manager
// lives: JUCE deletes it at its shutdown, just after the objects it deletes
// at shutdown, and a post from the writer's thread beside that deletion would
// race with it. Once JUCE has shut down, finishWithin tells the results.
struct PostingEnds;
struct Posting
{
    // Null once JUCE has shut down. Held here as well as in JUCE's list, which
    // goes with the static objects: a process that never shuts JUCE down still
    // holds it when it exits.
    PostingEnds* ends = nullptr;
};

cvb::ForkSafe<Posting>& posting()
{
    static auto* const made = new cvb::ForkSafe<Posting>();
    return *made;
}

struct PostingEnds final : juce::DeletedAtShutdown
{
    ~PostingEnds() override { posting().locked()->ends = nullptr; }
};

/** Asks the message loop to tell the results that wait; false when it cannot. */
bool askTheLoopToTell()
{
    const auto p = posting().locked();
    return p->ends != nullptr && juce::MessageManager::callAsync (tellResults);
}

/** Makes the sentinel once, before the first save is handed over. */
void startPosting()
{
    static const auto once = [] { return posting().locked()->ends = new PostingEnds(); }();
    juce::ignoreUnused (once);
}

/** True when a newer save of the job's key was handed over: the job's text is
    older than what that one writes. Called with the queue's lock held. */
bool isSuperseded (const Queue& q, const Job& job)
{
    const auto newest = q.newest.find (job.save.key);
    return newest != q.newest.end() && newest->second > job.sequence;
}

/** The next waiting job, marked as running: waits for one when asked to, else
    null when none waits. */
JobPtr takeNext (SharedQueue& shared, bool waitForOne)
{
    auto q = shared.locked();
    if (waitForOne)
        q->changed.wait (q.held, [&] { return ! q->waiting.empty(); });
    else if (q->waiting.empty())
        return nullptr;

    q->running = q->waiting.front();
    q->waiting.pop_front();
    return q->running;
}

/** Ends a job, written or not: whoever waits for it goes on. Called with the queue's lock held. */
void end (Queue& q, const JobPtr& job, std::optional<juce::Result> result = {})
{
    job->result = std::move (result);
    job->ended = true;
    q.changed.notify_all();
}

/** Puts the job in the message thread's hands, and asks the loop to take it
    when nothing asked it yet: true when that is for the caller to do, once
    the queue's lock is let go. Called with the queue's lock held. */
bool forTheMessageThread (Queue& q, const JobPtr& job)
{
    q.toTell.push_back (job);
    return ! std::exchange (q.tellingPosted, true);
}

void askTheLoop (SharedQueue& shared)
{
    // A loop that has stopped takes no message: finishWithin tells them then.
    if (! askTheLoopToTell())
        shared.locked()->tellingPosted = false;
}

/** Asked just before a save puts its file in place: while the folder written
    in is still the one at the path, and no end has given the saves up, which
    lets no rename begin from then on (SettingsWrites::refuseRenamesForGood). */
juce::Result confirmRename (const cvb::OpenFolder& folder)
{
    auto confirmed = SettingsFolderGuard::confirmStillHeld (folder);
    if (confirmed.wasOk() && ! SettingsWrites::beginRename())
        return juce::Result::fail ("the program was ending, and its time to save had run out");
    return confirmed;
}

/** Writes the save on this thread, in the writers' turn, noting where its
    file lies for what is told should it not end: in the folder its path leads
    to now until the save is handed its folder, then in that folder, each held
    open, so that it is named where it lies even once moved aside. Its file is
    put in place only while that folder is still the one at the path. */
std::optional<juce::Result> writeNoting (const SettingsWriter::Save& save, juce::uint64 sequence, std::atomic<bool>& replaced)
{
    {
        cvb::OpenFolder atPath;
        atPath.open (save.file.getParentDirectory());
        SettingsFilesSeen::note (save.file, atPath, sequence);
    }
    const SettingsFolderGuard::HandOutWatch watch ([&] (const cvb::OpenFolder& folder) { SettingsFilesSeen::note (save.file, folder, sequence); });
    const cvb::RenameConfirmation confirm (confirmRename, SettingsWrites::renameEnded);

    auto result = save.write (replaced);
    if (result.has_value() && result->wasOk())
        SettingsFilesSeen::noteMade (save.file, sequence);
    return result;
}

void run (SharedQueue& shared, const JobPtr& job)
{
    std::optional<juce::Result> result;
    {
        // Saves waiting when the run ends without its message thread write nothing.
        const SettingsWrites::Scope turn;
        const auto dropped = [&]
        {
            const auto q = shared.locked();
            return job->dropped || isSuperseded (*q, *job);
        }();

        if (turn.mayWrite() && ! dropped)
            result = writeNoting (job->save, job->sequence, job->replaced);
    }

    auto ask = false;
    {
        auto q = shared.locked();
        q->running = nullptr;

        // The writer may only use the folder this copy holds: a save that finds
        // it must be taken again goes to the message thread, whoever waits for it.
        if (result.has_value() && SettingsFolderGuard::needsMessageThread (*result))
        {
            job->comesBack = true;
            ask = forTheMessageThread (*q, job);
            q->changed.notify_all();
        }
        else
        {
            const auto tell = job->done != nullptr && result.has_value();
            end (*q, job, std::move (result));
            ask = tell && forTheMessageThread (*q, job);
        }
    }

    if (ask)
        askTheLoop (shared);
}

void runJobs()
{
    ::pthread_setname_np (::pthread_self(), "SettingsWriter");
    auto& shared = queue();

    for (;;)
        run (shared, takeNext (shared, true));
}

/** Queues the job, in place of a waiting one of its key, unless a newer save
    of its key was handed over already. Called with the queue's lock held. */
void enqueue (Queue& q, const JobPtr& job)
{
    if (job->handedBack > 0 && isSuperseded (q, *job))
    {
        end (q, job);
        return;
    }

    bool replaced = false;
    for (auto& waiting : q.waiting)
        if (waiting->save.key == job->save.key)
        {
            end (q, waiting);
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

/** Writes what waits on the caller's thread, where no writer thread could be had. */
void runWithoutAWriter (SharedQueue& shared)
{
    if (shared.locked()->threadStarted)
        return;

    while (const auto next = takeNext (shared, false))
        run (shared, next);
}

/** Hands a new save over, at the next place in the order. */
JobPtr handOver (SettingsWriter::Save save, SettingsWriter::Done done)
{
    startPosting();
    auto& shared = queue();
    JobPtr job;
    {
        auto q = shared.locked();
        const auto sequence = ++q->lastSequence;
        q->newest[save.key] = sequence;
        job = std::make_shared<Job> (std::move (save), std::move (done), sequence);
        enqueue (*q, job);
    }

    runWithoutAWriter (shared);
    return job;
}

/** Takes the folder for a save that came back and hands it over again,
    keeping its place in the order, unless a newer save of its file was handed
    over since; or ends it with why the folder could not be taken, told on the
    message thread. On the message thread, or the taker's. */
void takeTheFolderFor (const JobPtr& job, bool onTheMessageThread)
{
    auto& shared = queue();
    const auto failure = job->handedBack > maxHandBacks ? juce::Result::fail (keptChanging) : SettingsFolderGuard::open().result;
    if (failure.wasOk())
    {
        enqueue (*shared.locked(), job);
        runWithoutAWriter (shared);
        return;
    }

    auto ask = false;
    {
        auto q = shared.locked();
        end (*q, job, failure);
        ask = ! onTheMessageThread && job->done != nullptr && forTheMessageThread (*q, job);
    }

    if (onTheMessageThread && job->done != nullptr)
        job->done (failure);
    if (ask)
        askTheLoop (shared);
}

void runTakes()
{
    ::pthread_setname_np (::pthread_self(), "SettingsTake");
    const SettingsFolderGuard::TakesForTheMessageThread standIn;
    auto& shared = queue();

    for (;;)
    {
        JobPtr job;
        {
            auto q = shared.locked();
            q->changed.wait (q.held, [&] { return ! q->toTake.empty(); });
            job = q->taking = q->toTake.front();
            q->toTake.pop_front();
        }

        takeTheFolderFor (job, false);

        auto q = shared.locked();
        q->taking = nullptr;
        q->changed.notify_all();
    }
}

/** Hands the job to the taker, started on first use: false where no thread can be had. */
bool handToTheTaker (Queue& q, const JobPtr& job)
{
    if (! q.takerStarted)
    {
        try
        {
            std::thread (runTakes).detach();
            q.takerStarted = true;
        }
        catch (...)
        {
            return false;
        }
    }

    q.toTake.push_back (job);
    q.changed.notify_all();
    return true;
}

/** The message thread hands a save that came back over again, taking the
    folder for it first, unless a newer save of its file was handed over since.
    Within a wait with a bound (an end, write()) the taker takes the folder,
    and the wait waits for it as for any save: whatever the take meets on the
    disk holds up only the taker, and a save whose take has not ended by the
    bound is named unfinished. Elsewhere the message thread takes it itself. */
void handBack (const JobPtr& job, bool withinABound)
{
    auto& shared = queue();
    {
        auto q = shared.locked();
        job->comesBack = false;
        if (isSuperseded (*q, *job))
        {
            end (*q, job);
            return;
        }

        ++job->handedBack;
        if (withinABound && job->handedBack <= maxHandBacks && handToTheTaker (*q, job))
            return;
    }

    takeTheFolderFor (job, true);
}

/** On the message thread: tells the results that wait and, unless told not
    to, hands back the saves that came back (which otherwise stay for
    describeUnfinished), within a wait's bound when it waits with one; only
    job's part when one is given. */
void handBackAndTell (const JobPtr& only, bool mayHandBack, bool withinABound)
{
    std::vector<JobPtr> jobs;
    {
        auto q = queue().locked();
        if (only == nullptr)
        {
            const auto told = std::stable_partition (q->toTell.begin(), q->toTell.end(),
                                                     [&] (const JobPtr& job) { return job->comesBack && ! mayHandBack; });
            jobs.assign (told, q->toTell.end());
            q->toTell.erase (told, q->toTell.end());
            q->tellingPosted = false;
        }
        else if (const auto found = std::find (q->toTell.begin(), q->toTell.end(), only); found != q->toTell.end())
        {
            q->toTell.erase (found);
            jobs.push_back (only);
        }
    }

    for (const auto& job : jobs)
    {
        if (job->comesBack)
            handBack (job, withinABound);
        else
            job->done (*job->result);
    }

    // What the taker's takes brought (another copy in the folder, whose
    // refusals go untold) is this thread's to tell.
    SettingsFolderGuard::tellWhatTakesBrought (withinABound);
}

void tellResults()
{
    handBackAndTell (nullptr, true, false);
}

using Clock = std::chrono::steady_clock;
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
        auto& shared = queue();
        juce::uint64 sequence = 0;
        {
            auto q = shared.locked();
            q->newest[save.key] = sequence = ++q->lastSequence;
            std::erase_if (q->waiting, [&] (const JobPtr& job) { return job->save.key == save.key && (end (*q, job), true); });
            if (q->running != nullptr && q->running->save.key == save.key)
                q->running->dropped = true;
        }

        const SettingsWrites::Scope turn;
        if (! turn.mayWrite())
            return {};

        // A folder replaced while the save wrote is taken again here, where
        // this thread may take it, as a save that came back would be.
        for (int take = 0;; ++take)
        {
            std::atomic<bool> replaced { false };
            const auto result = writeNoting (save, sequence, replaced);
            if (! result.has_value() || ! SettingsFolderGuard::needsMessageThread (*result) || take >= maxHandBacks
                || ! SettingsFolderGuard::mayTakeTheLockHere())
                return result;
        }
    }

    const auto until = Clock::now() + std::chrono::milliseconds (juce::jmax (0, maxWaitMs));
    const auto job = handOver (save, nullptr);

    // Only the thread that may take the folder hands the save back itself, and
    // only within the bound: after it, the save goes on without its caller, and
    // the loop hands it back should it come back.
    const auto handsBack = SettingsFolderGuard::mayTakeTheLockHere();
    for (;;)
    {
        std::optional<std::optional<juce::Result>> ended;
        {
            auto q = queue().locked();
            q->changed.wait_until (q.held, until, [&] { return job->ended || (handsBack && job->comesBack); });
            if (job->ended)
                ended = job->result;
            else if (! job->comesBack || Clock::now() >= until)
                ended = juce::Result::fail (notEndedInTime);
        }

        if (! ended.has_value())
        {
            handBackAndTell (job, true, true);
            continue;
        }

        // Told before the result, which the caller may tell in its turn.
        SettingsFolderGuard::tellWhatTakesBrought (true);
        return *ended;
    }
}

bool SettingsWriter::finishWithin (int maxWaitMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds (juce::jmax (0, maxWaitMs));

    const auto allEnded = [] (const Queue& q)
    {
        return q.waiting.empty() && q.running == nullptr && q.toTell.empty() && q.toTake.empty() && q.taking == nullptr;
    };

    for (;;)
    {
        {
            auto q = queue().locked();
            q->changed.wait_until (q.held, until, [&] { return allEnded (*q) || ! q->toTell.empty(); });
        }

        // Told here too, the loop that would take them may have stopped, and
        // also once the bound has run out: a result says what a save did. A
        // save that came back is handed over again only within the bound:
        // after it an end waits on nothing more, neither the folder's keeper
        // nor the disk, and leaves it to describeUnfinished.
        const auto inTime = Clock::now() < until;
        handBackAndTell (nullptr, inTime, true);

        if (allEnded (*queue().locked()))
            return true;
        if (! inTime)
            return false;
    }
}

juce::String SettingsWriter::describeUnfinished()
{
    // Once for each file: the save under way, and whether a later one waits behind it.
    struct Unfinished
    {
        JobPtr job;
        bool later;
    };
    std::vector<Unfinished> unfinished;
    JobPtr beingRenamed;
    {
        auto q = queue().locked();
        beingRenamed = SettingsWrites::wereRenamesRefusedWithOneUnderWay() ? q->running : nullptr;
        std::vector<JobPtr> jobs;
        if (q->running != nullptr)
            jobs.push_back (q->running);
        jobs.insert (jobs.end(), q->waiting.begin(), q->waiting.end());
        std::copy_if (q->toTell.begin(), q->toTell.end(), std::back_inserter (jobs), [] (const JobPtr& job) { return job->comesBack; });
        if (q->taking != nullptr)
            jobs.push_back (q->taking);
        jobs.insert (jobs.end(), q->toTake.begin(), q->toTake.end());

        for (const auto& job : jobs)
            if (std::none_of (unfinished.begin(), unfinished.end(), [&] (const Unfinished& u) { return u.job->save.key == job->save.key; }))
                unfinished.push_back ({ job, std::any_of (q->waiting.begin(), q->waiting.end(), [&] (const JobPtr& w)
                                                          { return w != job && w->save.key == job->save.key; }) });
    }

    juce::StringArray told;
    for (const auto& [job, later] : unfinished)
    {
        const auto& save = job->save;

        // Where the file lies as the save saw it: the folder it was handed may
        // have been moved aside since. One that has not begun is told of by
        // the file at its path, of which only its owner knows anything.
        const auto seen = SettingsFilesSeen::seenBy (save.file, job->sequence);
        const auto path = seen.has_value() ? seen->describeFile() : save.file.getFullPathName();

        if (! seen.has_value())
            told.add (save.fileMayExist ? save.what + ": not saved to " + path + ", which it had not begun to write"
                                        : save.what + ": not saved, and " + path + " was not made");
        else if (seen->removedFolder != juce::File())
            told.add (save.what + ": not saved, and the folder it lay in, " + seen->removedFolder.getFullPathName() + ", was removed");
        else if (! job->replaced && job == beingRenamed)
            told.add (save.what + ": " + path + " was being put in place as the program ended: it holds the save, or "
                      + (seen->exists ? "what it held before" : "was not made"));
        else if (! job->replaced)
            told.add (seen->exists ? save.what + ": not saved to " + path + ", which keeps what it held before"
                                 : save.what + ": not saved, and " + path + " was not made");
        else if (later)
            told.add (save.what + ": saved to " + path + " as they stood before the last changes, which were not saved; "
                                                         "the disk had not yet confirmed the save");
        else
            told.add (save.what + ": saved to " + path + ", but the disk had not yet confirmed the save");
    }

    return told.joinIntoString (". ") + (told.isEmpty() ? "" : ".");
}

juce::String SettingsWriter::giveUpUnfinished()
{
    SettingsWrites::refuseRenamesForGood();
    return describeUnfinished();
}

} // namespace cmn
