#include "processor/FileHelpers.h"

#include "ForkedChild.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Puts the calling process, which must have one thread, in a mount namespace
    of its own (in a user namespace of its own where only that is allowed), so
    that files bound over /etc there are seen by nobody else. */
bool enterMountNamespaceOfItsOwn()
{
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (::unshare (CLONE_NEWNS) != 0)
    {
        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto writeTo = [] (const char* path, const juce::String& text)
        {
            return juce::File (path).replaceWithText (text, false, false, "\n");
        };
        if (! writeTo ("/proc/self/setgroups", "deny") || ! writeTo ("/proc/self/uid_map", juce::String (uid) + " " + juce::String (uid) + " 1")
            || ! writeTo ("/proc/self/gid_map", juce::String (gid) + " " + juce::String (gid) + " 1"))
            return false;
    }
    return ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/** Writes text into the file in place, so that a mount bound over another path stays on it. */
bool writeInPlace (const juce::File& file, const juce::String& text)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const auto bytes = text.toStdString();
    const auto written = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    ::close (fd);
    return written;
}

bool setModificationTime (const juce::File& file, const timespec& when)
{
    const timespec times[] { { 0, UTIME_OMIT }, when };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}
} // namespace

// Whether a group-writable folder's group is the user's private group is read
// from the user list once, not at every save in the folder, and again whenever
// the user list or the group list changes. The check reads the system's lists,
// so the test binds lists of its own over them, in a mount namespace that only
// a forked child of the test sees, and changes them in place there.
TEST (FileHelpers, WhetherAGroupIsTheUsersOwnIsReadAgainWhenTheUserOrGroupListChanges)
{
    const juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    ASSERT_TRUE (root.createDirectory());
    const auto folder = root.getChildFile ("shared"), users = root.getChildFile ("passwd"), groups = root.getChildFile ("group");
    const auto report = root.getChildFile ("answers");
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    ASSERT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), 0770), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0770), 0);

    // Another user, whose primary group differs from the user's in one field of
    // one size either way, so that giving them the user's group keeps the file's size.
    const auto usersWithOtherAs = [&] (gid_t otherGroup)
    {
        return "me:x:" + juce::String (uid) + ":" + juce::String (gid) + "::/:/bin/sh\n"
             + "other:x:4242:" + juce::String (otherGroup).paddedLeft ('0', 10) + "::/:/bin/sh\n";
    };
    const auto alone = "me:x:" + juce::String (gid) + ":\n";
    const auto shared = "me:x:" + juce::String (gid) + ":other\n";
    const auto othersGroup = (gid_t) (gid == 4242 ? 4243 : 4242);
    ASSERT_TRUE (users.replaceWithText (usersWithOtherAs (othersGroup), false, false, "\n"));
    ASSERT_TRUE (groups.replaceWithText (alone, false, false, "\n"));

    const auto result = testhelpers::runInForkedChild ([&]
    {
        if (! enterMountNamespaceOfItsOwn())
            ::_exit (77);
        if (::mount (users.getFullPathName().toRawUTF8(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0
            || ::mount (groups.getFullPathName().toRawUTF8(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            ::_exit (78);

        juce::StringArray answers;
        const auto ask = [&] (const char* when)
        {
            struct stat info {};
            ::stat (folder.getFullPathName().toRawUTF8(), &info);
            const auto why = cvb::whyNotTheUsers (info);
            answers.add (juce::String (when) + ": " + (why.isEmpty() ? juce::String ("the user's own") : why));
        };

        ask ("the group the user's alone");
        if (! writeInPlace (groups, shared))
            ::_exit (79);
        ask ("another member added to the group");
        if (! writeInPlace (groups, alone))
            ::_exit (79);
        ask ("the member taken out again");

        // The user list changed where no stamp shows it (same file, size and
        // time): the answer kept stands, so the list was not read again.
        struct stat before {};
        ::stat (users.getFullPathName().toRawUTF8(), &before);
        if (! writeInPlace (users, usersWithOtherAs (gid)) || ! setModificationTime (users, before.st_mtim))
            ::_exit (79);
        ask ("the other user given the group, the stamps kept");
        if (! setModificationTime (users, { before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec }))
            ::_exit (79);
        ask ("the same list, written a second later");

        ::_exit (report.replaceWithText (answers.joinIntoString ("\n"), false, false, "\n") ? 0 : 80);
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (result.finished);
    if (result.exitCode == 77)
    {
        std::cout << "[ SKIPPED  ] no mount namespace of its own may be made here" << std::endl;
        return;
    }
    ASSERT_EQ (result.exitCode, 0);

    const auto notOwn = "the members of its group (gid " + juce::String (gid) + ") may write in it (mode 0770)";
    juce::StringArray expected { "the group the user's alone: the user's own",
                                 "another member added to the group: " + notOwn,
                                 "the member taken out again: the user's own",
                                 "the other user given the group, the stamps kept: the user's own",
                                 "the same list, written a second later: " + notOwn };
    EXPECT_EQ (report.loadFileAsString(), expected.joinIntoString ("\n"));
}
