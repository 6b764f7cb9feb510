#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{

/**
    Lets only the copy of the program that holds the settings folder's lock
    write in that folder, and only in a folder that is the user's own.

    The settings folder is the maker's folder ("Corvane") in JUCE 7.0.5's
    userApplicationDataDirectory: the folder that an "XDG_CONFIG_HOME=" line of
    ~/.config/user-dirs.dirs names ($HOME standing for the home folder), when
    that is an existing folder, else ~/.config. The XDG_CONFIG_HOME variable
    itself is not read. The folder may be a symbolic link (to keep the
    configuration elsewhere); the real folder it leads to must belong to the
    user and be writable by nobody else (SettingsFolderGuard::open).

    The folder can change under a running copy: its lock file or the folder
    itself removed, a folder that could not be written when the copy started
    made writable, or a link swapped for one that leads elsewhere. A later
    start then takes a new lock there and runs beside the first, and two copies
    that write one settings file lose each other's changes. So whatever is
    written, replaced or removed in the folder (the settings files, their aside
    copies, backups and damaged copies, the preset folder's link file, the
    logs) is reached through the folder that open() hands out, never by its
    path: a write lands only in the folder whose lock this copy holds, however
    the path changed meanwhile.

    The standalone application's keeper answers for the lock. Without a keeper
    (a plug-in in a host, a test) the folder is opened by its path at each
    write, with the same check that it is the user's.

    Any thread; the keeper's work that changes anything runs on the message
    thread only (see open()). The keeper answers several threads at once, and
    keeps what it holds consistent itself.
*/
class SettingsFolderGuard final
{
public:
    /** Whoever holds the settings folder's lock. */
    class Keeper
    {
    public:
        virtual ~Keeper() = default;

        /** The folder whose lock it keeps. */
        virtual juce::File getFolder() const = 0;

        /** Ok, with the folder open in folder, when this copy holds the lock
            that lies in that folder and the folder is the user's; otherwise
            why this copy may not write there, with folder closed. Only when
            mayTakeLock may it make the folder, take its lock anew and tell
            what that brings (the message thread's turn); otherwise it hands
            out only the folder it holds, and fails with
            SettingsFolderGuard::refuseOffTheMessageThread() where the lock must
            be taken first. Called on several threads at once. */
        virtual juce::Result confirmHold (cvb::OpenFolder& folder, bool mayTakeLock) = 0;

        /** Tells, on the message thread, what the takes that a thread made for
            it (TakesForTheMessageThread) brought and left for it to tell;
            within a wait's bound only what waits on no disk of the keeper's,
            leaving the rest for the message loop to tell after it. */
        virtual void tellWhatTakesBrought (bool withinABound) { juce::ignoreUnused (withinABound); }
    };

    /** The settings folder, open for this copy to write in, or why it may not. */
    struct Access
    {
        juce::Result result = juce::Result::ok();
        cvb::OpenFolder folder; ///< open only when result is ok
    };

    /** The settings folder held open for a write now, when this copy may write
        there; otherwise why not, as the user reads it. Without a keeper:
        openChecked (getFolder()).

        Every write in the settings folder comes through here: once saves are
        stopped for the end of the run (SettingsWrites::stopForEnd), it refuses
        every writer but the last save. It never waits for the writers' turn,
        which a save holds through its whole write, nor for another thread's
        answer: the keeper answers each caller on the caller's own thread, so
        that a look at the folder that waits on the disk holds up only the
        thread that looks. Off the message thread (the settings writer's
        thread, a thread that found the display lost) it hands out only the
        folder this copy holds while its lock still stands at the folder's
        path, and otherwise fails without making, locking, listening or
        telling anything (needsMessageThread() is then true). */
    static Access open();

    /** True for a refusal of open() off the message thread where the message
        thread could go on: the folder's lock must be taken (again) first. */
    static bool needsMessageThread (const juce::Result& refusal);

    /** That refusal, for a keeper, in words for the user (it is told where the
        message thread cannot take the folder in its place). */
    static juce::Result refuseOffTheMessageThread();

    /** Why a look at whether the settings folder is still the one this copy
        holds could not tell (error: the system's), as the user reads it: the
        look's own failure, which is told as such, never taken for a folder
        removed or replaced. */
    static juce::Result lookFailed (int error);

    /** True for an error of a look at the folder's path, or at a folder held
        open, that means nothing lies there to hold (removed, also on a network
        home's server or with its file system unmounted, or a part of the path
        replaced). */
    static bool meansGone (int error) noexcept;

    /** True on the thread that may take the folder's lock anew and tell what
        that brings: the message thread, or, while there is none, the
        process's main thread; and a thread that takes it for the message
        thread (TakesForTheMessageThread). */
    static bool mayTakeTheLockHere();

    /** Ok while folder, which open() handed out, is still the folder this copy
        holds at the folder's path; otherwise why a write there must not put a
        file in place, as open() off the message thread refuses (the folder's
        lock must be taken again first). Only looks: it makes, takes and tells
        nothing, on any thread. What a save asks just before the rename that
        puts its file in place, so that a folder moved aside meanwhile gets
        nothing (cvb::RenameConfirmation). Where the look itself fails (no
        descriptor to be had, a refused open, a folder that cannot be read),
        it says so (lookFailed): the save fails as any other write does. */
    static juce::Result confirmStillHeld (const cvb::OpenFolder& folder);

    /** While one lives, its thread takes the folder for the message thread
        (mayTakeTheLockHere): the settings writer's own thread for the takes
        that a wait with a bound would otherwise make itself, so that the wait
        keeps its bound whatever the take meets on the disk. A keeper lets one
        thread take at a time, and leaves what such a take brings for the
        message thread to tell (tellWhatTakesBrought). */
    class TakesForTheMessageThread final
    {
    public:
        TakesForTheMessageThread() noexcept;
        ~TakesForTheMessageThread();

        /** True on a thread where one lives. */
        static bool isHere() noexcept;

        JUCE_DECLARE_NON_COPYABLE (TakesForTheMessageThread)
    };

    /** Has the keeper tell what takes made for the message thread brought
        (Keeper::tellWhatTakesBrought). Message thread; elsewhere it does nothing. */
    static void tellWhatTakesBrought (bool withinABound = false);

    /** While one lives, open() on its thread tells it every folder it hands
        out: for the settings writer, which says where the file of a save that
        did not end lies. One at a time on a thread. */
    class HandOutWatch final
    {
    public:
        explicit HandOutWatch (std::function<void (const cvb::OpenFolder&)> told) noexcept;
        ~HandOutWatch();

        JUCE_DECLARE_NON_COPYABLE (HandOutWatch)

    private:
        std::function<void (const cvb::OpenFolder&)> told;
    };

    /** The folder at path, made when missing (mode 0700) and opened by its
        path, when it is the user's own (cvb::whyNotTheUsers); otherwise why
        not, as the user reads it. What open() does without a keeper, and what a
        keeper does with a folder before it makes anything there. */
    static Access openChecked (const juce::File& path);

    /** The settings folder's path: the keeper's, or where JUCE's
        userApplicationDataDirectory puts the maker's folder. For what the user
        is told, and for reading: writes go through open(). */
    static juce::File getFolder();

    /** Sets the keeper asked from now on; null for none. Returns once the
        keeper asked until now has given every answer it was giving, so that
        it may go then. */
    static void setKeeper (Keeper* keeper) noexcept;

    SettingsFolderGuard() = delete;
};

} // namespace cmn
