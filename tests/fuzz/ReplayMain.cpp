// Feeds files to a fuzz target's entry point, one after the other, as the normal
// test build's check that every corpus file and every input that once failed
// still passes: replay <target> <file>...
// "replay --write-seeds <corpus folder>" writes the seed files anew from the
// program's own writers (after a change of a file format).
#include "FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--write-seeds")
    {
        fuzz::writeSeeds (argv[2]);
        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <target> <file>...\n", argv[0]);
        return 2;
    }

    const auto entry = fuzz::entryFor (argv[1]);
    if (entry == nullptr)
    {
        std::fprintf (stderr, "unknown target %s\n", argv[1]);
        return 2;
    }

    for (int i = 2; i < argc; ++i)
    {
        juce::MemoryBlock bytes;
        if (! juce::File (argv[i]).loadFileAsData (bytes))
        {
            std::fprintf (stderr, "unable to read %s\n", argv[i]);
            return 1;
        }

        entry (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
        std::printf ("%s: %s passed\n", argv[1], argv[i]);
    }

    return 0;
}
