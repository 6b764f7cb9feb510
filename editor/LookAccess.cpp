/*
 * Keeps one look-and-feel object shared among its holders, fills it with theme colours from the
 * settings, and draws text, icons and shadows with JUCE's own primitives. A theme switch finds the
 * named node in the settings' colour tree, copies its colours into the look and then tells a
 * component to restyle itself. CurrentThemeName remembers what was applied, so the next switch can
 * tell whether anything would change.
 */
#include "editor/LookAccess.h"

#include "constants/ThemeColourTable.h"
#include "processor/SettingsFile.h"

// STAND-IN bodies: see the class comment. Each forwards to the named
// counterpart once the shared look, fonts and resources are in the tree.

namespace cmn
{

std::shared_ptr<LookAccess::Look> LookAccess::getSharedInstance()
{
    static juce::SpinLock lock;
    // Weak, so the look dies with its last holder, and the next call makes a fresh one without the
    // earlier colours.
    static std::weak_ptr<Look> cache;

    const juce::SpinLock::ScopedLockType sl (lock);
    if (auto live = cache.lock())
        return live;

    auto look = std::make_shared<Look>();
    cache = look;
    return look;
}

void LookAccess::makeSharedLookTheDefault()
{
    // The caller holds the shared look; JUCE keeps only a weak reference.
    juce::LookAndFeel::setDefaultLookAndFeel (getSharedInstance().get());
}

juce::ValueTree LookAccess::getThemeTree (SettingsFile& settings, const juce::String& themeName)
{
    return settings.getColoursTree().getChildWithProperty (SettingsFile::themeNameKey, themeName);
}

void LookAccess::applyThemeAndFont (Look& look, juce::String& themeName, bool force, juce::Component& notify)
{
    auto settings = SettingsFile::getInstance();
    const auto current = getThemeTree (*settings, CurrentThemeName);
    auto requested = getThemeTree (*settings, themeName);

    if (! requested.isValid())
    {
        themeName = ThemeNames.isEmpty() ? juce::String() : ThemeNames[0];
        requested = getThemeTree (*settings, themeName);
    }

    // Returning here also skips the change message. A theme counts as unchanged when it is the
    // same node or has equal content.
    if (! force && current.isValid() && requested.isValid()
        && (requested == current || requested.isEquivalentTo (current)))
        return;

    if (requested.isValid())
    {
        // Colours are stored as hex text in ARGB order: "ff102030" becomes the opaque 0xff102030.
        // A property absent from the theme reads as 0, fully transparent.
        for (const auto& [key, entry] : ThemeColourTable)
            look.setColour (key, juce::Colour ((juce::uint32) requested[juce::Identifier (entry.id)].toString().getHexValue32()));

        // These read colours back from the look, so they come after the loop that may just have
        // changed them.
        look.setColour (juce::TextButton::textColourOffId, look.findColour (32));
        look.setColour (juce::TextButton::textColourOnId, look.findColour (1));
        look.setColour (juce::ComboBox::outlineColourId, look.findColour (16));
        CurrentThemeName = requested[SettingsFile::themeNameKey].toString();
    }

    notify.sendLookAndFeelChange();
}

juce::Font LookAccess::getFont (Slot slot, float height)
{
    return juce::Font (height, slot == interBold || slot == interSemiBold ? juce::Font::bold : juce::Font::plain);
}

void LookAccess::drawIconText (juce::Graphics& g, const juce::String& glyph, juce::Rectangle<float> area,
                               juce::Colour colour, float size)
{
    // A negative size is derived from the area: a height of 24 gives 24 / 1.2 = 20.
    g.setFont (getFont (iconFont, size < 0.0f ? area.getHeight() / 1.2f : size));
    g.setColour (colour);
    g.drawText (glyph, area, juce::Justification::centred, false);
}

void LookAccess::drawTextDefault (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                  juce::Colour colour, juce::Justification justification)
{
    g.setFont (getFont (defaultFace, 15.0f));
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}

void LookAccess::drawShadow (int, juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                             juce::Point<int> offset)
{
    juce::DropShadow (colour, radius, offset).drawForPath (g, path);
}

juce::MemoryBlock LookAccess::getResource (int)
{
    return {};
}

} // namespace cmn
