#pragma once

// Entry points of the fuzz targets. libFuzzer calls them through a small main of
// its own (FuzzerMain.cpp, clang only); the normal test build calls them on every
// corpus file and every input that once failed (ReplayMain.cpp), so a fixed fault
// stays fixed without clang in CI. Each returns normally for any input and stops
// the process (std::abort) when a property it checks does not hold.

#include <cstddef>
#include <cstdint>

namespace fuzz
{
/** The outside-XML reader: any bytes; a tree it gives must read back from its own
    text (after one round, which turns carriage returns in text into line feeds). */
void xmlReader (const uint8_t* data, size_t size);

/** The CVPB decoder and the preset reader: any bytes. */
void cvpbDecoder (const uint8_t* data, size_t size);

/** setStateInformation on a processor, then a few blocks: every output sample finite. */
void processorState (const uint8_t* data, size_t size);

/** The bytes as a chain state, applied, undone, redone and undone again. */
void chainState (const uint8_t* data, size_t size);

/** The bytes as vendor, category and name (split at zero bytes): the preset file
    they give stays inside the user preset folder. */
void presetNames (const uint8_t* data, size_t size);

/** The bytes as the update check's reply: a document it reads is valid UTF-8,
    within the size and depth limits; a download address it takes passes the
    address rule; a refused reply changes none of the checker's results. */
void updateReply (const uint8_t* data, size_t size);

/** The bytes as the user's and the common properties file: a refused file is set
    aside byte for byte (the common one left alone), an accepted one reads as JUCE
    would read it; after one more stored value and a save the next start reads back
    exactly what was saved, and so does JUCE's own properties file. */
void propertiesFile (const uint8_t* data, size_t size);

/** The bytes as the global settings file: a refused file is set aside byte for byte,
    an accepted one is backed up as it was and its root's values read as written;
    after one more stored value and a save the next load reads back exactly what was saved. */
void settingsFile (const uint8_t* data, size_t size);

/** The entry point of a target by name (the folder names under tests/fuzz/corpus);
    null for an unknown name. */
using Entry = void (*) (const uint8_t*, size_t);
Entry entryFor (const char* name);

/** Writes seed files made by the program's own writers into corpusRoot/<target>/. */
void writeSeeds (const char* corpusRoot);
} // namespace fuzz
