/*
 * Looks up theme nodes in the settings by name and feeds them, followed by the default font, to a
 * look, either once at construction or on a switch that can be skipped.
 */
#include "look/LookWithCurrentTheme.h"

#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "processor/SettingsFile.h"

namespace cmn
{

namespace
{

void applyDefaultFontOfSettings (SettingsFile& settings)
{
    CvLook::applyDefaultFont (settings.getStringSetting (StateKeys::defaultFont));
}

} // namespace

juce::ValueTree getThemeTree (SettingsFile& settings, const juce::String& themeName)
{
    static const juce::Identifier themeNameKey (StateKeys::themeName);

    // With duplicate names the first node wins.
    for (const auto& theme : settings.getColoursTree())
        if (theme.getProperty (themeNameKey).toString() == themeName)
            return theme;

    return {};
}

LookWithCurrentTheme::LookWithCurrentTheme (SettingsFile& store)
{
    applyTheme (getThemeTree (store, CurrentThemeName));
    applyDefaultFontOfSettings (store);
}

LookWithCurrentTheme::~LookWithCurrentTheme() = default;

bool applyThemeAndFont (CvLook& look, SettingsFile& settings, juce::Component& toNotify, juce::String& name, bool force)
{
    const auto current = getThemeTree (settings, CurrentThemeName);
    auto requested = getThemeTree (settings, name);

    if (! requested.isValid())
    {
        // This writes to the caller's string, so the replacement name stays even when false is
        // returned below.
        name = settings.getActiveThemeNames()[0];
        requested = getThemeTree (settings, name);
    }

    // Equal content counts as unchanged, even in separate nodes. The early return also skips the
    // font, so a changed default font alone needs force.
    if (! force && current.isValid() && requested.isValid()
        && (requested == current || requested.isEquivalentTo (current)))
        return false;

    look.applyTheme (requested);
    applyDefaultFontOfSettings (settings);
    // Sent last, so that components reacting to it find the new colours and font in place.
    toNotify.sendLookAndFeelChange();
    return true;
}

} // namespace cmn
