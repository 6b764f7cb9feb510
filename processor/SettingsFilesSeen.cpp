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

/** The name the system gives the folder held open now, which follows a move;
    empty where it cannot say. Looks at no disk. */
juce::String currentName (const cvb::OpenFolder& folder, bool& removed)
{
    const juce::String removedMark (" (deleted)");
    auto name = juce::File ("/proc/self/fd/" + juce::String (folder.getDescriptor())).getNativeLinkedTarget();
    removed = name.endsWith (removedMark);
    if (removed)
        name = name.dropLastCharacters (removedMark.length());
    return juce::File::isAbsolutePath (name) ? name : juce::String();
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
    if (const auto name = noted.folder != nullptr ? currentName (*noted.folder, removed) : juce::String(); name.isNotEmpty())
    {
        seen.file = juce::File (name).getChildFile (file.getFileName());
        if (removed)
            seen.removedFolder = juce::File (name);
    }
    return seen;
}

} // namespace cmn
