#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>

namespace cvb
{

/** Writes bytes to a new file beside target, flushes them to disk and renames the
    file over target, so that target holds either its old or its new content and
    never a part of it. The folder is created when missing. target keeps the mode
    it had, or gets the ordinary 0644. Returns false, with a log line, when nothing
    was replaced. Not for the audio thread.

    The new file is named "." + target's name + "." + six letters or digits, and
    is held under an exclusive flock() from before its first byte until it is
    renamed or removed, so that removeStaleTemporaryFiles can tell it from one
    that a killed save left. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** The same with the text in UTF-8, without a byte-order mark. */
bool writeFileAtomically (const juce::File& target, const juce::String& text);

/** The same, saying why nothing was replaced: the failed result's message is the
    system's reason (such as "No space left on device"), led by "its folder
    could not be made: " when that is what failed. */
juce::Result writeFileAtomicallyWithReason (const juce::File& target, const void* data, size_t numBytes);
juce::Result writeFileAtomicallyWithReason (const juce::File& target, const juce::String& text);

/** writeFileAtomicallyWithReason for a file that is read back only up to maxBytes:
    longer text is not written at all, and the reason, which names the limit but not
    the text's size (so that every such failure of one file has one reason), says so.
    Named apart from the overload whose size_t is the byte count, so that a cap can
    never be taken for the length of a buffer. */
juce::Result writeFileAtomicallyWithinLimit (const juce::File& target, const juce::String& text, size_t maxBytes);

/** Removes the temporary files of target that writes killed before their rename
    left beside it: regular files of the user, named exactly as the write names
    them, that no write holds. An empty one goes only once it is older than
    freshTemporaryFileMs, since a write creates its file a moment before it
    takes the lock. Returns how many were removed, each with a log line. */
int removeStaleTemporaryFiles (const juce::File& target);

/** See removeStaleTemporaryFiles. */
constexpr int freshTemporaryFileMs = 60 * 1000;

/** The forms above for the file called name in a folder held open: the file is
    written, and what killed saves left is removed, in that folder whatever its
    path leads to meanwhile. The temporary file is made there without following
    a link, and a link at name is replaced, never followed. The path forms open
    the file's folder by its path and call these. */
juce::Result writeFileAtomicallyAt (const OpenFolder& folder, const juce::String& name, const void* data, size_t numBytes);
juce::Result writeFileAtomicallyAt (const OpenFolder& folder, const juce::String& name, const juce::String& text);
juce::Result writeFileAtomicallyWithinLimitAt (const OpenFolder& folder, const juce::String& name, const juce::String& text,
                                               size_t maxBytes);
int removeStaleTemporaryFilesAt (const OpenFolder& folder, const juce::String& name);

/** While one lives, a write on its thread asks it, just before the rename that
    puts the new file in place, whether the folder written in may still take
    the file (a folder moved aside meanwhile may not): where the answer fails,
    the new file is removed, nothing is replaced, and the write fails with that
    answer. A move between that answer and the rename still lands the file in
    the folder moved: no look can close that moment. Where it allowed the
    rename, done (where given) is told once the rename returned, and whether
    it put the file in place. One at a time on a thread. */
class RenameConfirmation final
{
public:
    using Check = juce::Result (*) (const OpenFolder& folder);
    using Done = void (*) (bool renamed) noexcept;

    explicit RenameConfirmation (Check check, Done done = nullptr) noexcept;
    ~RenameConfirmation();

    RenameConfirmation (const RenameConfirmation&) = delete;
    RenameConfirmation& operator= (const RenameConfirmation&) = delete;
};

/** While one lives, a write on its thread raises the flag as soon as it has
    renamed its new file over the target: from then on the target holds the new
    content, should the flush of the folder that follows never return (a disk
    that hangs). For a caller that must say, after giving up on a write, whether
    its file was replaced. One at a time on a thread. */
class ReplacementWatch final
{
public:
    explicit ReplacementWatch (std::atomic<bool>& replaced) noexcept;
    ~ReplacementWatch();

    ReplacementWatch (const ReplacementWatch&) = delete;
    ReplacementWatch& operator= (const ReplacementWatch&) = delete;
};

} // namespace cvb
