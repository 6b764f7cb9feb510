#pragma once

#include "TestHelpers.h"
#include "look/ExternalOpener.h"

#include <juce_events/juce_events.h>

namespace testhelpers
{

/** A stand-in for xdg-open that writes each argument on a line of its own,
    and the descriptors it was started with beyond its standard streams; the
    real opener comes back when it goes. */
struct FakeOpener
{
    juce::TemporaryFile folder;
    juce::File script, record, descriptors;

    FakeOpener()
    {
        folder.getFile().createDirectory();
        script = folder.getFile().getChildFile ("xdg-open");
        record = folder.getFile().getChildFile ("args.txt");
        descriptors = folder.getFile().getChildFile ("fds.txt");
        // The record appears whole, by a rename, so a reader never sees half of it.
        // The descriptors are looked at one number at a time by a shell's own
        // test, which opens nothing itself (a listing of /proc/self/fd would
        // hold the folder it lists), in a shell started with the record of them
        // as its output and nothing else of the script's (dash keeps the script
        // open, close-on-exec).
        const auto quoted = "'" + record.getFullPathName() + "'";
        script.replaceWithText ("#!/bin/sh\n"
                                "/bin/sh -c 'n=3; while [ $n -lt 1024 ]; do [ -e /proc/self/fd/$n ] && echo $n; n=$((n + 1)); done' > '"
                                    + descriptors.getFullPathName() + "'\n"
                                ": > " + quoted + ".part\n"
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

    /** The descriptors beyond its standard streams that the first run was
        started with (complete once waitForArguments found its arguments). */
    juce::StringArray startedWith() const
    {
        juce::StringArray lines;
        descriptors.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};

} // namespace testhelpers
