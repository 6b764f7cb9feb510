#pragma once

#include "TestHelpers.h"
#include "look/ExternalOpener.h"

#include <juce_events/juce_events.h>

namespace testhelpers
{

/** A stand-in for xdg-open that writes each argument on a line of its own;
    the real opener comes back when it goes. */
struct FakeOpener
{
    juce::TemporaryFile folder;
    juce::File script, record;

    FakeOpener()
    {
        folder.getFile().createDirectory();
        script = folder.getFile().getChildFile ("xdg-open");
        record = folder.getFile().getChildFile ("args.txt");
        // The record appears whole, by a rename, so a reader never sees half of it.
        const auto quoted = "'" + record.getFullPathName() + "'";
        script.replaceWithText ("#!/bin/sh\n: > " + quoted + ".part\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + quoted + ".part; done\n"
                                "mv " + quoted + ".part " + quoted + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        cmn::ExternalOpener::setOpenerProgram (script.getFullPathName());
    }

    ~FakeOpener() { cmn::ExternalOpener::setOpenerProgram ("xdg-open"); }

    /** The arguments of the first run, waiting up to twenty seconds (scaled) for
        it: a loaded machine can take seconds to start a process. */
    juce::StringArray waitForArguments() const
    {
        // Callers that post the opening keep the message loop turning meanwhile.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        const bool pump = mm != nullptr && mm->isThisTheMessageThread();
        for (int i = 0; i < testhelpers::scaledMs (2000) && ! record.existsAsFile(); ++i)
        {
            if (pump)
                mm->runDispatchLoopUntil (10);
            else
                juce::Thread::sleep (10);
        }
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};

} // namespace testhelpers
