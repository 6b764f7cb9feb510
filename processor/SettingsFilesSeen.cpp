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
};

using Notes = std::map<juce::String, Note>; // by the file's full path

cvb::ForkSafe<Notes>& notes()
{
    static auto* const made = new cvb::ForkSafe<Notes>();
    return *made;
}
} // namespace

void SettingsFilesSeen::note (const juce::File& file, const cvb::OpenFolder& folder)
{
    Note noted { folder.isOpen() ? std::make_shared<const cvb::OpenFolder> (folder.duplicate()) : nullptr,
                 folder.hasChild (file.getFileName()) };
    notes().locked()->insert_or_assign (file.getFullPathName(), std::move (noted));
}

void SettingsFilesSeen::noteMade (const juce::File& file)
{
    auto n = notes().locked();
    if (const auto found = n->find (file.getFullPathName()); found != n->end())
        found->second.exists = true;
}

std::optional<SettingsFilesSeen::Seen> SettingsFilesSeen::lastSeen (const juce::File& file)
{
    Note noted;
    {
        auto n = notes().locked();
        const auto found = n->find (file.getFullPathName());
        if (found == n->end())
            return {};
        noted = found->second;
    }

    Seen seen { file, noted.exists, {} };
    auto removed = false;
    if (const auto folder = noted.folder != nullptr ? noted.folder->getPathNow (removed) : juce::File(); folder != juce::File())
    {
        seen.file = folder.getChildFile (file.getFileName());
        if (removed)
            seen.removedFolder = folder;
    }
    return seen;
}

} // namespace cmn
