#include "processor/SettingsFilesSeen.h"

#include "processor/ForkSafe.h"

#include <map>
#include <memory>
#include <utility>

namespace cmn
{
namespace
{
struct Note
{
    std::shared_ptr<const cvb::OpenFolder> folder; // null: nowhere to look
    bool exists = false;
    juce::uint64 save = 0;
};

using Notes = std::map<juce::String, Note>; // by the file's full path

cvb::ForkSafe<Notes>& notes()
{
    static auto* const made = new cvb::ForkSafe<Notes>();
    return *made;
}

std::optional<SettingsFilesSeen::Seen> seen (const juce::File& file, std::optional<juce::uint64> bySave)
{
    Note noted;
    {
        auto n = notes().locked();
        const auto found = n->find (file.getFullPathName());
        if (found == n->end() || (bySave.has_value() && found->second.save != *bySave))
            return {};
        noted = found->second;
    }

    SettingsFilesSeen::Seen told { file, noted.exists, {}, file.getFileName() };
    if (noted.folder == nullptr)
        return told;

    // Never the path the folder had: it may lie elsewhere now.
    const auto now = noted.folder->getPathNow();
    told.file = now.path != juce::File() ? now.path.getChildFile (file.getFileName()) : juce::File();
    if (now.removed)
        told.removedFolder = now.path;
    return told;
}
} // namespace

juce::String SettingsFilesSeen::Seen::describeFile() const
{
    return file != juce::File() ? file.getFullPathName() : fileName + " in a folder whose path the system cannot give now";
}

void SettingsFilesSeen::note (const juce::File& file, const cvb::OpenFolder& folder, juce::uint64 save)
{
    // A copy that could not be had leaves the file to be named by its path.
    auto copy = folder.duplicate();
    Note noted { copy.isOpen() ? std::make_shared<const cvb::OpenFolder> (std::move (copy)) : nullptr,
                 folder.hasChild (file.getFileName()), save };

    // The note replaced is let go outside the lock, which forks take: its
    // folder may close there, and a close may wait on the disk.
    {
        auto n = notes().locked();
        std::swap (n->try_emplace (file.getFullPathName()).first->second, noted);
    }
}

void SettingsFilesSeen::noteMade (const juce::File& file, juce::uint64 save)
{
    auto n = notes().locked();
    if (const auto found = n->find (file.getFullPathName()); found != n->end() && found->second.save == save)
        found->second.exists = true;
}

std::optional<SettingsFilesSeen::Seen> SettingsFilesSeen::lastSeen (const juce::File& file)
{
    return seen (file, std::nullopt);
}

std::optional<SettingsFilesSeen::Seen> SettingsFilesSeen::seenBy (const juce::File& file, juce::uint64 save)
{
    return seen (file, save);
}

} // namespace cmn
