#pragma once

#include "look/ExternalOpener.h"

#include <juce_core/juce_core.h>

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
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                + record.getFullPathName() + "'; done\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        cmn::ExternalOpener::setOpenerProgram (script.getFullPathName());
    }

    ~FakeOpener() { cmn::ExternalOpener::setOpenerProgram ("xdg-open"); }

    /** The arguments of the first run, waiting up to five seconds for it. */
    juce::StringArray waitForArguments() const
    {
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep (50); // the last line may still be on its way
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};

} // namespace testhelpers
