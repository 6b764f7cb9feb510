#include "look/ExternalOpener.h"

namespace cmn
{
namespace
{
juce::CriticalSection programLock;
juce::String openerProgram { "xdg-open" };

bool hasWhitespaceOrControl (const juce::String& text)
{
    for (auto c : text)
        if (c <= 0x20 || c == 0x7f)
            return true;
    return false;
}

bool startDetached (const juce::String& argument)
{
    // A leading "-" would be read as an option by the opener.
    if (argument.isEmpty() || argument.startsWithChar ('-'))
        return false;

    const juce::StringArray args { ExternalOpener::getOpenerProgram(), argument };
    return juce::Thread::launch ([args]
    {
        juce::ChildProcess child;
        if (child.start (args, 0))
            child.waitForProcessToFinish (60 * 1000);
    });
}
} // namespace

bool ExternalOpener::openPath (const juce::File& target)
{
    const auto path = target.getFullPathName();
    if (! juce::File::isAbsolutePath (path) || ! target.exists())
        return false;

    return startDetached (path);
}

bool ExternalOpener::openUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8 || hasWhitespaceOrControl (url))
        return false;

    return startDetached (url);
}

void ExternalOpener::setOpenerProgram (const juce::String& program)
{
    const juce::ScopedLock sl (programLock);
    openerProgram = program;
}

juce::String ExternalOpener::getOpenerProgram()
{
    const juce::ScopedLock sl (programLock);
    return openerProgram;
}

} // namespace cmn
