#include "processor/SettingsFolderGuard.h"

#include "processor/FileHelpers.h"
#include "processor/ForkSafe.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <condition_variable>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{
namespace
{
/** The keeper asked, and the answers it is giving now. The lock is held only
    to read or set the keeper and to count its answers, never while it answers:
    a keeper's look at the folder may wait on the disk, and holds nobody else up. */
struct KeeperSlot
{
    SettingsFolderGuard::Keeper* keeper = nullptr;
    int answering = 0;
    std::condition_variable answered;

    void afterFork()
    {
        // The answers the parent's other threads were giving go on only there.
        new (&answered) std::condition_variable();
        answering = 0;
    }
};

// Never destroyed: static objects that go at the end of the process still save.
cvb::ForkSafe<KeeperSlot>& slot()
{
    static auto* const made = new cvb::ForkSafe<KeeperSlot>();
    return *made;
}

/** Counts an answer of the keeper for as long as it is being given. */
class Answering final
{
public:
    Answering() : keeper ([] {
        auto s = slot().locked();
        if (s->keeper != nullptr)
            ++s->answering;
        return s->keeper;
    }())
    {
    }

    ~Answering()
    {
        if (keeper == nullptr)
            return;
        auto s = slot().locked();
        if (--s->answering == 0)
            s->answered.notify_all();
    }

    SettingsFolderGuard::Keeper* const keeper;

    JUCE_DECLARE_NON_COPYABLE (Answering)
};

constexpr const char* offTheMessageThread = "the settings folder was removed or replaced while the program ran, and this save could not take it again";

thread_local bool takesForTheMessageThread = false;
thread_local const std::function<void (const cvb::OpenFolder&)>* handOutWatch = nullptr;
} // namespace

SettingsFolderGuard::TakesForTheMessageThread::TakesForTheMessageThread() noexcept
{
    takesForTheMessageThread = true;
}

SettingsFolderGuard::TakesForTheMessageThread::~TakesForTheMessageThread()
{
    takesForTheMessageThread = false;
}

bool SettingsFolderGuard::TakesForTheMessageThread::isHere() noexcept
{
    return takesForTheMessageThread;
}

void SettingsFolderGuard::tellWhatTakesBrought (bool withinABound)
{
    if (TakesForTheMessageThread::isHere() || ! mayTakeTheLockHere())
        return;

    const Answering answer;
    if (answer.keeper != nullptr)
        answer.keeper->tellWhatTakesBrought (withinABound);
}

SettingsFolderGuard::HandOutWatch::HandOutWatch (std::function<void (const cvb::OpenFolder&)> toTell) noexcept
    : told (std::move (toTell))
{
    handOutWatch = &told;
}

SettingsFolderGuard::HandOutWatch::~HandOutWatch()
{
    handOutWatch = nullptr;
}

SettingsFolderGuard::Access SettingsFolderGuard::open()
{
    Access access;

    if (! SettingsWrites::mayThisThreadWrite())
    {
        access.result = juce::Result::fail ("the program is ending, and only its last save writes");
        return access;
    }

    {
        const Answering answer;
        if (answer.keeper == nullptr)
            access = openChecked (getFolder());
        else
            access.result = answer.keeper->confirmHold (access.folder, mayTakeTheLockHere());
    }

    if (access.result.failed())
        access.folder.close();
    else if (handOutWatch != nullptr)
        (*handOutWatch) (access.folder);
    return access;
}

juce::Result SettingsFolderGuard::confirmStillHeld (const cvb::OpenFolder& folder)
{
    struct stat writtenIn {}, held {};
    if (const auto error = folder.getInfo (writtenIn); error != 0)
        return meansGone (error) ? refuseOffTheMessageThread() : lookFailed (error);

    cvb::OpenFolder now;
    {
        const Answering answer;
        if (answer.keeper == nullptr)
        {
            // As open() without a keeper would find it.
            if (const auto error = now.open (getFolder()); error != 0)
                return meansGone (error) ? refuseOffTheMessageThread() : lookFailed (error);
        }
        else if (auto holds = answer.keeper->confirmHold (now, false); holds.failed())
        {
            return holds;
        }
    }

    if (const auto error = now.getInfo (held); error != 0)
        return meansGone (error) ? refuseOffTheMessageThread() : lookFailed (error);
    return cvb::isSameFile (held, writtenIn) ? juce::Result::ok() : refuseOffTheMessageThread();
}

juce::Result SettingsFolderGuard::lookFailed (int error)
{
    return juce::Result::fail ("the program could not make sure that the settings folder " + getFolder().getFullPathName()
                               + " is still the one it holds (" + cvb::systemReason (error) + ")");
}

bool SettingsFolderGuard::meansGone (int error) noexcept
{
    // A network home's server answers for a folder removed there with ESTALE,
    // and a file system that a program of its own serves (FUSE) passes on
    // that program's answer, such as ENODEV for a device that went away.
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ESTALE || error == ENODEV;
}

bool SettingsFolderGuard::mayTakeTheLockHere()
{
    if (takesForTheMessageThread)
        return true;
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating())
        return messages->isThisTheMessageThread();
    return ::gettid() == ::getpid();
}

bool SettingsFolderGuard::needsMessageThread (const juce::Result& refusal)
{
    return refusal.failed() && refusal.getErrorMessage() == offTheMessageThread;
}

juce::Result SettingsFolderGuard::refuseOffTheMessageThread()
{
    return juce::Result::fail (offTheMessageThread);
}

SettingsFolderGuard::Access SettingsFolderGuard::openChecked (const juce::File& path)
{
    Access access;
    const auto name = "the settings folder " + path.getFullPathName();

    if (const auto error = cvb::makeFolders (path); error != 0)
        access.result = juce::Result::fail (name + " could not be made (" + cvb::systemReason (error) + ")");
    else if (const auto opened = access.folder.open (path); opened != 0)
        access.result = juce::Result::fail (name + " could not be opened (" + cvb::systemReason (opened) + ")");
    else if (const auto why = cvb::whyNotTheUsers (access.folder); why.isNotEmpty())
        access.result = juce::Result::fail (name + " is not this user's own: " + why + ", so nothing is written there");

    if (access.result.failed())
        access.folder.close();
    return access;
}

juce::File SettingsFolderGuard::getFolder()
{
    {
        auto s = slot().locked();
        if (s->keeper != nullptr)
            return s->keeper->getFolder();
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (IAppAdapter::makerName);
}

void SettingsFolderGuard::setKeeper (Keeper* keeper) noexcept
{
    // A keeper that goes may still be answering another thread: it goes once that answer is given.
    auto s = slot().locked();
    s->keeper = keeper;
    s->answered.wait (s.held, [&] { return s->answering == 0; });
}

} // namespace cmn
