#include "processor/SettingsFolderGuard.h"

#include "processor/FileHelpers.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>

#include <atomic>

#include <unistd.h>

namespace cmn
{
namespace
{
std::atomic<SettingsFolderGuard::Keeper*> currentKeeper { nullptr };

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

    // The keeper may take a new lock here: never beside a save on another thread.
    const SettingsWrites::Scope writing;
    if (! writing.mayWrite())
    {
        access.result = juce::Result::fail ("the program is ending, and only its last save writes");
        return access;
    }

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
    const SettingsWrites::Scope writing;
    currentKeeper = keeper;
}

} // namespace cmn
