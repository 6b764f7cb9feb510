#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class SettingsFile;

/**
    Everything the editor shell asks of the shared look, the shared fonts, the
    text and shadow drawing and the embedded resources, in one place.

    STAND-IN: the look, fonts, drawing helpers and resource getters are being
    built beside the editor. Until they land, these bodies give plain JUCE
    equivalents (JUCE's V4 look carrying the theme keys, JUCE's default
    typeface, JUCE's drop shadow, no resources); once they land each body
    forwards to its real counterpart, named beside it, and nothing else in the
    shell changes.

    Message thread only.
*/
struct LookAccess
{
    /** The shared look (cmn::CvLook). */
    using Look = juce::LookAndFeel_V4;

    /** Typeface slots of the shared fonts (cmn::Fonts). */
    enum Slot
    {
        defaultFace = 0,
        interRegular = 1,
        iconFont = 2,
        interBold = 3,
        interSemiBold = 4,
        interTabular = 5
    };

    /** cmn::CvLook::getSharedInstance: the shared look, made when nobody holds one. */
    static std::shared_ptr<Look> getSharedInstance();

    /** juce::LookAndFeel::setDefaultLookAndFeel (cmn::getSharedLook()). */
    static void makeSharedLookTheDefault();

    /** cmn::getThemeTree: the theme node of that name under "Colours", or invalid. */
    static juce::ValueTree getThemeTree (SettingsFile& settings, const juce::String& themeName);

    /** The theme and font switch: applies the named theme (or the first built-in
        one when no theme has that name, which is then written back into the name)
        and the "default_font" setting to the look, and sends notify a
        look-and-feel change; without force nothing happens when that theme is
        the one applied last. */
    static void applyThemeAndFont (Look& look, juce::String& themeName, bool force, juce::Component& notify);

    /** A font on a typeface slot of the shared fonts, at the height in pixels. */
    static juce::Font getFont (Slot slot, float height);

    /** cmn::drawIconText: a glyph of the icon font centred in the area. */
    static void drawIconText (juce::Graphics& g, const juce::String& glyph, juce::Rectangle<float> area,
                              juce::Colour colour, float size);

    /** cmn::drawTextDefault: text in the default face at height 15, ellipsised. */
    static void drawTextDefault (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                 juce::Colour colour, juce::Justification justification);

    /** cmn::StackShadow::drawShadow: the blurred shadow of the path, cached by key. */
    static void drawShadow (int cacheKey, juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                            int radius, juce::Point<int> offset);

    /** cmn::getResource: the framework's embedded resource of that id, empty when missing. */
    static juce::MemoryBlock getResource (int id);
};

} // namespace cmn
