// Where the system says a folder held open lies now, and what is told from it
// of a file that a save did not write there.

#include "TestHelpers.h"
#include "processor/OpenFolder.h"
#include "processor/SettingsFilesSeen.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
/** A chain of folders under base whose innermost path is longer than the
    system names a folder by (PATH_MAX), reached only through descriptors;
    removed with what was moved into it moved out again first. */
class DeepFolder final
{
public:
    explicit DeepFolder (const juce::File& base) : top (base.getChildFile ("deep"))
    {
        const std::string name (250, 'd');
        auto at = ::open (base.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int depth = 0; depth < 18 && at >= 0; ++depth)
        {
            const auto* here = depth == 0 ? "deep" : name.c_str();
            ::mkdirat (at, here, 0700);
            const auto inner = ::openat (at, here, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folders.push_back (at);
            names.push_back (here);
            at = inner;
        }
        innermost = at;
    }

    ~DeepFolder()
    {
        if (innermost >= 0)
            ::close (innermost);
        for (auto i = folders.size(); i-- > 0;)
        {
            ::unlinkat (folders[i], names[i].c_str(), AT_REMOVEDIR);
            ::close (folders[i]);
        }
    }

    /** Moves the folder at from into the innermost one, and back once undone. */
    bool moveIn (const juce::File& from)
    {
        moved = from;
        return innermost >= 0 && ::renameat (AT_FDCWD, from.getFullPathName().toRawUTF8(), innermost, "moved") == 0;
    }

    void moveBack() const
    {
        ::renameat (innermost, "moved", AT_FDCWD, moved.getFullPathName().toRawUTF8());
    }

    const juce::File top;

private:
    std::vector<int> folders;
    std::vector<std::string> names;
    int innermost = -1;
    juce::File moved;
};
} // namespace

// The path the system names a held folder by follows a move; a folder removed
// is known by its own link count, so a live folder whose name ends as the
// system marks a removed one is named whole; a folder the system cannot name
// gets no path at all, never the one it was opened at.
TEST (OpenFolder, ItsPathNowIsTheSystemsNameOrNoneNeverAnOldOne)
{
    const auto base = juce::File::createTempFile ("open_folder");
    ASSERT_TRUE (base.createDirectory());
    const auto folder = base.getChildFile ("settings");
    const auto aside = base.getChildFile ("settings_aside");
    const auto marked = base.getChildFile ("settings (deleted)");

    struct Case
    {
        const char* what;
        juce::File openedAt;
        std::function<void()> change;
        juce::File path; // none: the system gives none
        bool removed;
    };
    auto deepOwned = std::make_unique<DeepFolder> (base);
    auto& deep = *deepOwned;
    const Case cases[] = {
        { "left where it is", folder, [] {}, folder, false },
        { "moved aside", folder, [&] { ASSERT_TRUE (folder.moveFileTo (aside)); }, aside, false },
        { "removed", folder, [&] { ASSERT_TRUE (folder.deleteRecursively()); }, folder, true },
        { "named as a removed one is marked", marked, [] {}, marked, false },
        { "moved under a path longer than the system names", folder, [&] { ASSERT_TRUE (deep.moveIn (folder)); }, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.openedAt.createDirectory());
        cvb::OpenFolder held;
        ASSERT_EQ (held.open (c.openedAt), 0);

        c.change();
        const auto now = held.getPathNow();
        EXPECT_EQ (now.path, c.path);
        EXPECT_EQ (now.removed, c.removed);

        deep.moveBack();
        for (const auto& made : { folder, aside, marked })
            made.deleteRecursively();
    }

    // What a save that noted that folder tells of its file.
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("settings.settings");
    {
        cvb::OpenFolder held;
        ASSERT_EQ (held.open (folder), 0);
        cmn::SettingsFilesSeen::note (file, held, 1);
    }
    ASSERT_TRUE (deep.moveIn (folder));
    const auto seen = cmn::SettingsFilesSeen::seenBy (file, 1);
    deep.moveBack();
    ASSERT_TRUE (seen.has_value());
    EXPECT_EQ (seen->describeFile(), "settings.settings in a folder whose path the system cannot give now");
    EXPECT_FALSE (cmn::SettingsFilesSeen::seenBy (file, 2).has_value()) << "another save's note";

    deepOwned.reset();
    base.deleteRecursively();
}
