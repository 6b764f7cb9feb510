#include "processor/SettingsFolderGuard.h"

#include "processor/FileHelpers.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <new>

#include <unistd.h>

namespace cmn
{
namespace
{
std::atomic<SettingsFolderGuard::Keeper*> currentKeeper { nullptr };

// Keeps the keeper's answers one at a time: the message thread's take-over of a
// new lock never runs beside another thread's look at the folder held. Held
// only while the keeper answers, never while a file is written, so that the
// message thread never waits for a save under way (the writers' turn, which a
// save holds through its whole write, fsync included). Recursive: the keeper's
// take-over writes to the run's log, which may open its folder through here.
// Never destroyed: static objects that go at the end of the process still save.
std::recursive_mutex& keeperLock()
{
    static auto* const lock = new std::recursive_mutex();
    static std::atomic<pid_t> process { ::getpid() };

    // A forked child that saves lacks the thread that may have held it as it
    // forked: it is made anew in the child, as the writers' turn is.
    if (process.load() != ::getpid())
    {
        new (lock) std::recursive_mutex();
        process = ::getpid();
    }

    return *lock;
}

constexpr const char* offTheMessageThread =
    "this copy does not hold the lock of the settings folder that lies at its path now, and only the program's main thread takes it";

/** The thread that may take the folder's lock anew and tell what that brings:
    the message thread, or, while there is none, the process's main thread. */
bool isTheOwnersThread()
{
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating())
        return messages->isThisTheMessageThread();
    return ::gettid() == ::getpid();
}
} // namespace

SettingsFolderGuard::Access SettingsFolderGuard::open()
{
    Access access;

    if (! SettingsWrites::mayThisThreadWrite())
    {
        access.result = juce::Result::fail ("the program is ending, and only its last save writes");
        return access;
    }

    const std::lock_guard<std::recursive_mutex> answering (keeperLock());
    if (auto* keeper = currentKeeper.load())
    {
        access.result = keeper->confirmHold (access.folder, isTheOwnersThread());
        if (access.result.failed())
            access.folder.close();
        return access;
    }

    return openChecked (getFolder());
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
    if (const auto* keeper = currentKeeper.load())
        return keeper->getFolder();

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (IAppAdapter::makerName);
}

void SettingsFolderGuard::setKeeper (Keeper* keeper) noexcept
{
    // Never while a writer on another thread asks the keeper that goes.
    const std::lock_guard<std::recursive_mutex> answering (keeperLock());
    currentKeeper = keeper;
}

} // namespace cmn
