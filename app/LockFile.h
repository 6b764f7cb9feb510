#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

/**
    The one-copy lock file (SingleInstance): how it is opened and locked, and
    what its holder writes into it and a later start reads from it. The claim
    and the keeper of the settings folder both take it this way.
*/
namespace cmn::lockfile
{

/** What the copy that holds the lock writes into the lock file: its process
    on the first line, its state on the second. */
constexpr const char* startingState = "starting";
constexpr const char* listeningState = "listening "; // followed by the socket's path
constexpr const char* unreachableState = "unreachable "; // followed by why
constexpr const char* quittingState = "quitting";

/** What lockHolder gives for a lock nobody holds. */
constexpr int notHeld = -1;

/** Opens the lock file called name in folder, made (mode 0600) when missing:
    never through a symbolic link, without blocking on a pipe planted there, and
    only a plain file of this user's, which is made private when others may
    write it. The descriptor, or -1 with failure saying why (errno then holds
    the system's error, or 0 when the file lies there but cannot be used). */
int openLockFile (const cvb::OpenFolder& folder, const juce::String& name, juce::String& failure);

/** True when opening the lock called name in folder failed with error because
    nothing can be made there (a read-only folder): no copy can hold a lock
    there then, and a lock that lies there but cannot be used is not one. */
bool cannotHoldALock (const cvb::OpenFolder& folder, const juce::String& name, int error);

/** A folder that cannot be written cannot be changed by this copy either. */
bool cannotBeWritten (int error);

/** Takes a write lock on the whole file open on fd, without waiting. The system
    lets it go when the process ends, however it ends, or when any descriptor of
    this process on that file is closed. False, with errno set, when it was not
    taken: EACCES or EAGAIN when another process holds it. */
bool lockWholeFile (int fd);

/** Empty when error, from lockWholeFile, means that another process holds
    the lock; otherwise why the lock at path cannot be taken, as the user reads
    it. */
juce::String whyLockCannotBeTaken (const juce::File& lock, int error);

/** The process that holds a lock on the file; 0 when it is held but the system
    does not say by whom (or cannot be asked), notHeld when nobody holds it. */
int lockHolder (int fd);

/** The state the holder wrote, when it is believed (believedState). */
juce::String readState (int fd, int holderPid);

/** Writes this process and state into the lock file open on fd, and tells
    onProblem, once for each cause in a row (lastFailure keeps it), when that
    failed: later starts look for the copy where its socket is named after the
    lock, and the user must know why they may have to wait. */
void publishState (int fd, const juce::File& lock, const juce::String& state, juce::String& lastFailure,
                   const std::function<void (const juce::String&)>& onProblem);

/** The state that a lock file's text gives, when it is believed: only while
    the process that the system names as the lock's holder (holderPid, 0 when
    unknown) is the one the text names on its first line. Empty otherwise, and
    for a text that is not whole. */
juce::String believedState (const std::string& lockText, int holderPid);

/** The text with every control character (C0, DEL and C1) replaced by '?':
    what another process wrote is printed without acting on a terminal. */
juce::String printable (const juce::String& text);

} // namespace cmn::lockfile
