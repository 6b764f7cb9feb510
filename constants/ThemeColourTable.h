#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

/**
    One colour that a theme can change. The three colours are text, eight
    lower-case hex digits AARRGGBB (alpha first), the form in which the
    settings file stores colours.
*/
struct ThemeColourEntry
{
    juce::String description;   ///< human-readable name, e.g. "Toolbar background"
    juce::String id;            ///< settings property name of the colour, "cr01", "cr02", ...
    juce::String group;         ///< part of the UI the colour belongs to
    juce::String colourDefault; ///< colour of the built-in theme column "Default"
    juce::String colourDark;    ///< colour of the built-in theme column "Dark"
    juce::String colourLight;   ///< colour of the built-in theme column "Light"
};

namespace cmn
{
/**
    Keys of the theme colours: the colour IDs under which a look holds the
    current theme's colours (findColour with one of these), and the keys of
    ThemeColourTable.
*/
namespace ThemeColours
{
enum Key : int
{
    toolbarBackground         = 0,
    outline                   = 5,
    toolbarText               = 1,
    toolbarHover              = 4,
    toolbarActiveText         = 2,
    toolbarAccentedText       = 3,
    selectedTabBackground     = 6,
    popupMenuBackground       = 36,
    popupMenuBackgroundActive = 37,
    popupMenuText             = 38,
    popupMenuOutline          = 16,
    dialogBackground          = 23,
    textEditorCaret           = 42,
    scrollbarThumb            = 39,
    panelBackground           = 30,
    panelForeground           = 31,
    panelText                 = 32,
    panelBackgroundActive     = 33,
    levelMeterActive          = 27,
    levelMeterTrack           = 28,
    levelMeterThumb           = 29,
    canvasBackground          = 7,
    canvasText                = 8,
    sidebarBackground         = 24,
    sidebarText               = 25,
    sidebarBackgroundActive   = 26,
};
} // namespace ThemeColours

/**
    The built-in defaults of every theme colour, keyed by colour key. The key
    is also the colour ID under which the look holds the current theme's
    colour, so components call findColour with these keys. The keys are
    neither contiguous nor in the order of the IDs.

    Read-only after start-up; iteration order carries no meaning.
*/
inline const std::unordered_map<int, ThemeColourEntry> ThemeColourTable {
    //  key                                      description                       id      group                 Default      Dark         Light
    { ThemeColours::toolbarBackground,         { "Toolbar background",            "cr01", "Toolbar",          "ff333333", "ff191919", "ffebebeb" } },
    { ThemeColours::outline,                   { "Outline",                       "cr02", "Toolbar",          "ff393939", "ff2f2f2f", "ffdfdfdf" } },
    { ThemeColours::toolbarText,               { "Toolbar text",                  "cr03", "Toolbar",          "ffe4e4e4", "ffe1e1e1", "ff373737" } },
    { ThemeColours::toolbarHover,              { "Toolbar hover",                 "cr04", "Toolbar",          "ff424242", "ff282828", "ffe0e0e0" } },
    { ThemeColours::toolbarActiveText,         { "Toolbar active text",           "cr05", "Toolbar",          "ff72aedf", "ff42a2c8", "ff007aff" } },
    { ThemeColours::toolbarAccentedText,       { "Toolbar accented text",         "cr06", "Toolbar",          "ffff0000", "ffff0000", "ffff0000" } },
    { ThemeColours::selectedTabBackground,     { "Selected tab background",       "cr07", "Toolbar",          "ff494949", "ff2e2e2e", "ffe0e0e0" } },
    { ThemeColours::popupMenuBackground,       { "Popup menu background",         "cr08", "Popup Menu",       "ff333333", "ff191919", "ffe8e8e8" } },
    { ThemeColours::popupMenuBackgroundActive, { "Popup menu background active",  "cr09", "Popup Menu",       "ff72aedf", "ff282828", "ffdcdcdc" } },
    { ThemeColours::popupMenuText,             { "Popup menu text",               "cr10", "Popup Menu",       "ffe4e4e4", "ffe1e1e1", "ff373737" } },
    { ThemeColours::popupMenuOutline,          { "Popup menu outline",            "cr11", "Popup Menu",       "ff393939", "ff393939", "ffd0d0d0" } },
    { ThemeColours::dialogBackground,          { "Dialog background",             "cr12", "Other",            "ff3b3b3b", "ff191919", "ffebebeb" } },
    { ThemeColours::textEditorCaret,           { "Text editor caret",             "cr13", "Other",            "ff72aedf", "ff42a2c8", "ff007aff" } },
    { ThemeColours::scrollbarThumb,            { "Scrollbar thumb",               "cr14", "Other",            "ffa9a9a9", "ff7f7f7f", "ffa9a9a9" } },
    { ThemeColours::panelBackground,           { "Panel background",              "cr15", "Properties Panel", "ff4f4f4f", "ff2c2c2c", "fff7f7f7" } },
    { ThemeColours::panelForeground,           { "Panel foreground",              "cr16", "Properties Panel", "ff3f3f3f", "ff1f1f1f", "fffdfdfd" } },
    { ThemeColours::panelText,                 { "Panel text",                    "cr17", "Properties Panel", "ffe4e4e4", "ffe1e1e1", "ff373737" } },
    { ThemeColours::panelBackgroundActive,     { "Panel background active",       "cr18", "Properties Panel", "ff525252", "ff373737", "ffececec" } },
    { ThemeColours::levelMeterActive,          { "Level meter active",            "cr21", "Level Meter",      "ff72aedf", "ff42a2c8", "ff007aff" } },
    { ThemeColours::levelMeterTrack,           { "Level meter track",             "cr22", "Level Meter",      "ff494949", "ff2e2e2e", "ffe1e1e1" } },
    { ThemeColours::levelMeterThumb,           { "Level meter thumb",             "cr23", "Level Meter",      "ffe4e4e4", "ffe3e3e3", "ff9a9a9a" } },
    { ThemeColours::canvasBackground,          { "Canvas background",             "cr24", "Canvas",           "ff4d4d4d", "ff232323", "fffafafa" } },
    { ThemeColours::canvasText,                { "Canvas text",                   "cr25", "Canvas",           "ffe5e5e5", "ffe1e1e1", "ff4d4d4d" } },
    { ThemeColours::sidebarBackground,         { "Sidebar background",            "cr27", "Sidebar",          "ff3e3e3e", "ff191919", "ffefefef" } },
    { ThemeColours::sidebarText,               { "Sidebar text",                  "cr28", "Sidebar",          "ffe4e4e4", "ffe1e1e1", "ff373737" } },
    { ThemeColours::sidebarBackgroundActive,   { "Sidebar background active",     "cr29", "Sidebar",          "ff4f4f4f", "ff282828", "ffe4e4e4" } },
};

/**
    Names of the two built-in active themes; the settings store gives the pair
    the user chose (SettingsFile::getActiveThemeNames).
*/
inline const juce::StringArray ThemeNames { "Default", "Dark" };

/**
    Name of the theme applied last; "Default" until a theme is applied.
    Theme application writes it and the editor and the look read it, all on
    the message thread.
*/
inline juce::String CurrentThemeName { "Default" };
} // namespace cmn
