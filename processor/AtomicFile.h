#pragma once

#include <juce_core/juce_core.h>

namespace cvb
{

/** Writes bytes to a new file beside target, flushes them to disk and renames the
    file over target, so that target holds either its old or its new content and
    never a part of it. The folder is created when missing. target keeps the mode
    it had, or gets the ordinary 0644. Returns false, with a log line, when nothing
    was replaced. Not for the audio thread. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** The same with the text in UTF-8, without a byte-order mark. */
bool writeFileAtomically (const juce::File& target, const juce::String& text);

/** The same, saying why nothing was replaced: the failed result's message is the
    system's reason (such as "No space left on device"), led by "its folder
    could not be made: " when that is what failed. */
juce::Result writeFileAtomicallyWithReason (const juce::File& target, const void* data, size_t numBytes);
juce::Result writeFileAtomicallyWithReason (const juce::File& target, const juce::String& text);

} // namespace cvb
