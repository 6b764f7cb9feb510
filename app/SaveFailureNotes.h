#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/**
    Which failed saves of one file the user is told of: each cause once, until
    the file saves again, so that a save retried after every change does not
    repeat its message. Message thread.
*/
class SaveFailureNotes
{
public:
    /** Notes the result of a save of the file; true when it failed for a cause
        not told since the file last saved. */
    bool isNews (const juce::Result& result)
    {
        if (result.wasOk())
        {
            told.clear();
            return false;
        }

        return told.addIfNotAlreadyThere (result.getErrorMessage());
    }

private:
    juce::StringArray told;
};

} // namespace cmn
