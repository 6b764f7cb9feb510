#pragma once

#include <juce_core/juce_core.h>

namespace testhelpers
{

/**
    For the life of the object, every close() or pwrite() in this process of a
    descriptor of the file at one path waits delayMs first, as closing a locked
    file or writing on a network home waits for its server: the test binary
    puts its own close() and pwrite() before the system's, which pass every
    other call straight on. Only on the thread that made the object, where
    asked: the message thread's share of a wait.
*/
class SlowedFile final
{
public:
    enum class Call { close, pwrite };

    SlowedFile (const juce::File& path, Call call, int delayMs, bool onThisThreadOnly = false);
    ~SlowedFile();

    /** Waits at most maxWaitMs for a slowed call to begin; true once one has. */
    bool waitForACall (int maxWaitMs) const;

    /** How many slowed calls began. */
    int callsSlowed() const;

    JUCE_DECLARE_NON_COPYABLE (SlowedFile)
};

} // namespace testhelpers
