#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/** Hands a folder, a file or a web address to the desktop's opener (xdg-open).

    JUCE's own openers run "/bin/sh -c" with the target inside the command text,
    where "$(...)" and backquotes stay live; these start xdg-open directly with the
    target as its one argument, so no shell ever reads it. The opener gets its
    standard streams and no other descriptor of this process; it runs on a
    thread of its own, which also reaps it. */
struct ExternalOpener
{
    /** Opens an existing file or folder given by an absolute path. False (and
        nothing started) for a path that does not exist. */
    static bool openPath (const juce::File& target);

    /** Opens an "https://" address. False (and nothing started) for any other
        scheme, or text with whitespace or control characters. Callers that take
        the address from outside check its host themselves. */
    static bool openUrl (const juce::String& url);

    /** True for text that no safe address holds: a space or C0 control, DEL, a C1
        control, a no-break space or a line or paragraph separator (which some
        programs end a line at). */
    static bool hasWhitespaceOrControl (const juce::String& text);

    /** The program started in place of "xdg-open" (a name looked up on PATH, or a
        path); tests point it at a fake that records its arguments. */
    static void setOpenerProgram (const juce::String& program);
    static juce::String getOpenerProgram();
};

} // namespace cmn
