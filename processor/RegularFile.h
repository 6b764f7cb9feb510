#pragma once

#include "processor/FileHelpers.h"
#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace cvb
{

/** The largest settings file read, in bytes: the standalone application's
    properties files and the global settings file. A larger one is not the
    program's own and is refused like a damaged one. */
constexpr size_t maxSettingsFileBytes = 16u * 1024u * 1024u;

/** Reads a whole file that anybody may have put in the program's way (a
    settings file) into bytes. Fails, with bytes empty and the reason as the
    user reads it, for anything but a regular file once links are followed (a
    folder, a FIFO, a device such as /dev/zero, a socket), for a file larger
    than maxBytes, also one that grows past it while it is read, and for a file
    that cannot be read.

    The kind of file is checked before it is opened, so a FIFO without a writer
    does not block, and again on the opened file, which is opened without
    waiting, so a file swapped in between is refused too. Not for the audio
    thread. */
juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes);

/** readRegularFile for the file called name in a folder held open, where a
    symbolic link is refused too, and not followed: the reason is then
    symbolicLinkReason. */
juce::Result readRegularFileAt (const OpenFolder& folder, const juce::String& name, size_t maxBytes, juce::MemoryBlock& bytes);

/** A size limit as the user reads it: "16 MiB" for whole mebibytes, else in bytes. */
juce::String describeSizeLimit (size_t bytes);

} // namespace cvb
