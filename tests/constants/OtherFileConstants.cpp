/*
 * Returns the addresses at which this source file sees the constants, so that a test can compare
 * them with the addresses it sees itself. Equal pointers mean one shared object; different
 * pointers mean each file holds its own.
 */
#include "tests/constants/OtherFileConstants.h"

#include "constants/CommonConstants.h"
#include "constants/RefreshParamTreeID.h"

namespace othertu
{
const juce::String* mainMenuIcon() { return &cmn::Icons::mainMenu; }
const juce::String* upToDateIcon() { return &cmn::Icons::upToDate; }
const std::unordered_map<int, ThemeColourEntry>* themeColourTable() { return &cmn::ThemeColourTable; }
const juce::StringArray* themeNames() { return &cmn::ThemeNames; }
juce::String* currentThemeName() { return &cmn::CurrentThemeName; }
const juce::String* refreshParamTreeID() { return &pdb::RefreshParamTreeID; }
const juce::String* bypassParamID() { return &cmn::ParamIDs::bypass; }
const juce::String* onOffParamID() { return &cmn::ParamIDs::onOff; }
const juce::String* controlBypassParamID() { return &cmn::ControlParamIDs::bypass; }
} // namespace othertu
