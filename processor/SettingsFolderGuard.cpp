#include "processor/SettingsFolderGuard.h"

#include "processor/FileHelpers.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsWrites.h"

#include <atomic>

namespace cmn
{
namespace
{
std::atomic<SettingsFolderGuard::Keeper*> currentKeeper { nullptr };
} // namespace

SettingsFolderGuard::Access SettingsFolderGuard::open()
{
    Access access;

    if (auto* keeper = currentKeeper.load())
    {
        // The keeper may take a new lock here: never beside a save on another thread.
        const SettingsWrites::Scope writing;
        access.result = keeper->confirmHold (access.folder);
        if (access.result.failed())
            access.folder.close();
        return access;
    }

    return openChecked (getFolder());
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
    currentKeeper = keeper;
}

} // namespace cmn
