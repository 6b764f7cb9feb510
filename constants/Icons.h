#pragma once

#include <juce_core/juce_core.h>

/**
    One-character strings of the program's icon font. A button or an icon
    drawing shows a pictogram by drawing one of these as text in the icon
    typeface, so code names the pictogram instead of its code point.

    Each is an inline variable: one instance for the whole program, built
    before main and never changed. The font maps U+0021..U+006E and
    U+00A1..U+00AD; the ones below are those the program draws.
*/
namespace cmn::Icons
{
// Toolbar
inline const juce::String mainMenu         { juce::String::charToString (0x21) }; // "!"
inline const juce::String undo             { juce::String::charToString (0x36) }; // "6"
inline const juce::String redo             { juce::String::charToString (0x37) }; // "7"
inline const juce::String stateA           { juce::String::charToString (0x52) }; // "R"
inline const juce::String stateB           { juce::String::charToString (0x54) }; // "T"
inline const juce::String syncA            { juce::String::charToString (0x53) }; // "S"
inline const juce::String syncB            { juce::String::charToString (0x55) }; // "U"
inline const juce::String scale            { juce::String::charToString (0x65) }; // "e"

// Status bar
inline const juce::String bypass           { juce::String::charToString (0x4B) }; // "K"
inline const juce::String cpuMeter         { juce::String::charToString (0x51) }; // "Q"
inline const juce::String dryWet           { juce::String::charToString (0x69) }; // "i"
inline const juce::String oversampling     { juce::String::charToString (0x66) }; // "f"

// Preset bar, preset search and settings dialog
inline const juce::String savePreset       { juce::String::charToString (0x28) }; // "("
inline const juce::String savePresetAs     { juce::String::charToString (0x29) }; // ")"
inline const juce::String deletePreset     { juce::String::charToString (0x4C) }; // "L"
inline const juce::String openPresetFolder { juce::String::charToString (0x6B) }; // "k"
inline const juce::String resetToDefaults  { juce::String::charToString (0x39) }; // "9"
inline const juce::String search           { juce::String::charToString (0x41) }; // "A"
inline const juce::String previous         { juce::String::charToString (0x3B) }; // ";"
inline const juce::String next             { juce::String::charToString (0x3C) }; // "<"
inline const juce::String aboutLink        { juce::String::charToString (0x4F) }; // "O"
inline const juce::String clearSearch      { juce::String::charToString (0x24) }; // "$"
inline const juce::String audioSettings    { juce::String::charToString (0x43) }; // "C"
inline const juce::String showMore         { juce::String::charToString (0x3E) }; // ">"
inline const juce::String showFewer        { juce::String::charToString (0x3D) }; // "="

// In-editor message boxes
inline const juce::String messageBox       { juce::String::charToString (0x47) }; // "G"
inline const juce::String askUser          { juce::String::charToString (0x48) }; // "H"
inline const juce::String upToDate         { juce::String::charToString (0x2E) }; // "."

// The processor's dialogs know the two box icons by these names.
inline const juce::String& messageBoxIcon = messageBox;
inline const juce::String& askUserIcon = askUser;
} // namespace cmn::Icons
