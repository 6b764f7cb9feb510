#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

struct ThemeColourEntry;

// Addresses of constants as seen from another source file, to tell a
// program-wide instance from a per-file copy.
namespace othertu
{
const juce::String* mainMenuIcon();
const juce::String* upToDateIcon();
const std::unordered_map<int, ThemeColourEntry>* themeColourTable();
const juce::StringArray* themeNames();
juce::String* currentThemeName();
const juce::String* refreshParamTreeID();
const juce::String* bypassParamID();
const juce::String* onOffParamID();
const juce::String* controlBypassParamID();
} // namespace othertu
