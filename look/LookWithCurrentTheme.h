#pragma once

#include "look/CvLook.h"

namespace cmn
{

class SettingsFile;

/** The theme node of that name among the settings' "Colours" (compared
    exactly with each node's StateKeys::themeName); invalid when there is none. */
juce::ValueTree getThemeTree (SettingsFile& settings, const juce::String& themeName);

/**
    A look that takes the current theme and applies the default font when it is
    built, for components that need a look of their own. It keeps those colours:
    later theme switches recolour only the shared look. The theme and the font
    are read from store, the settings store of the owner's processor.
*/
class LookWithCurrentTheme : public CvLook
{
public:
    explicit LookWithCurrentTheme (SettingsFile& store);
    ~LookWithCurrentTheme() override;
};

/**
    The editor's theme and font switch: applies the theme called name and the
    default font of settings to the look, then tells the component (and so
    all its children) that its look changed.

    A name that no theme node carries is replaced by the first built-in theme
    name. Unless forced, switching to the theme that is already current changes
    nothing and sends nothing. Returns true when it applied and notified.
*/
bool applyThemeAndFont (CvLook& look, SettingsFile& settings, juce::Component& toNotify, juce::String& name, bool force);

} // namespace cmn
