// Combo boxes and popup menus of the shared look.

#include "look/CvLook.h"

#include "constants/ThemeColourTable.h"
#include "look/Contrast.h"
#include "look/StackShadow.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{

namespace
{

// Draws combo boxes and popup menus and decides how a combo box's menu opens. The box's style
// property chooses its frame and whether its label lets the pointer through. When the box opens,
// getOptionsForComboBoxPopupMenu makes the editor the menu's parent if there is one; the window's
// opacity and the drawn background both depend on that parent. Rows are measured by
// getIdealPopupMenuItemSize and painted by drawPopupMenuItem, which limit the font by the same
// rule, so the two must be changed together.
juce::String styleOf (const juce::Component& c)
{
    return c.getProperties()[CvLook::styleProperty].toString();
}

// Both selector styles share two behaviours that depend on each other: the fill under the mouse in
// drawComboBox and the label that ignores the mouse in createComboBoxTextBox. A box without the
// property has an empty style and is drawn as a plain box.
bool isSelectorStyle (const juce::String& style)
{
    return style == CvLook::inputSelectorStyle || style == CvLook::presetSelectorStyle;
}

// The window of a menu that JUCE put on the desktop: no drawn shadow can show
// there, because Linux desktop windows here cannot be semi-transparent.
bool isOpaqueDesktopMenu (const juce::PopupMenu::Options& options)
{
    return options.getParentComponent() == nullptr && ! juce::Desktop::canUseSemiTransparentWindows();
}

} // namespace

//==============================================================================
void CvLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto style = styleOf (box);

    if (style != inspectorStyle)
    {
        juce::Colour fill;

        // isMouseOver (false) leaves child components out, so the pointer resting on the text
        // counts only because the label passes it through. The popup test keeps the fill while the
        // pointer is away in the open menu.
        if (isSelectorStyle (style))
            fill = box.isMouseOver (false) || box.isPopupActive() ? themeColour (ThemeColours::toolbarHover)
                                                                 : juce::Colours::transparentBlack;
        else
            fill = box.findColour (juce::ComboBox::backgroundColourId);

        g.setColour (fill);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);

        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0), 5.0f, 1.0f);
    }

    // Integer division puts the centre on a whole pixel: a height of 30 gives 6 + 9 = 15, a height
    // of 25 gives 3 + 9 = 12.
    const auto centreY = (float) ((height - 18) / 2 + 9);
    juce::Path chevron;
    chevron.startNewSubPath ((float) width - 19.0f, centreY - 2.0f);
    chevron.lineTo ((float) width - 15.0f, centreY + 2.0f);
    chevron.lineTo ((float) width - 11.0f, centreY - 2.0f);

    g.setColour (box.findColour (ThemeColours::panelText).withAlpha ((juce::uint8) (box.isEnabled() ? 0xe6 : 0x33)));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font CvLook::getComboBoxFont (juce::ComboBox& box)
{
    // The limits leave little room to vary: a box 15 high gives 12.75, raised to 13.5, one 17 high
    // gives 14.45, and from 18 up the size is 15.
    return Fonts::fontOnSlot (Fonts::interRegular).withHeight (juce::jlimit (13.5f, 15.0f, 0.85f * (float) box.getHeight()));
}

juce::Label* CvLook::createComboBoxTextBox (juce::ComboBox& box)
{
    // The combo box takes ownership of the returned label.
    auto* label = new juce::Label();

    // Selector boxes show their fill only under the mouse: the label must let
    // the pointer through to the box.
    if (isSelectorStyle (styleOf (box)))
        label->setInterceptsMouseClicks (false, false);

    return label;
}

juce::PopupMenu::Options CvLook::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The current choice is scrolled into view and preselected, and the menu is at least as wide
    // as its box. With a single column, a long list scrolls instead of spreading sideways.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&box)
                       .withItemThatMustBeVisible (box.getSelectedId())
                       .withInitiallySelectedItem (box.getSelectedId())
                       .withMinimumWidth (box.getWidth())
                       .withMaximumNumColumns (1)
                       .withStandardItemHeight (22);

    // Inside the editor the menu is the editor's child, not a window of its own.
    if (auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent (editor);

    return options;
}

//==============================================================================
void CvLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                 const juce::PopupMenu::Options& options)
{
    const auto w = (float) width, h = (float) height;
    auto panel = juce::Rectangle<float> (5.0f, 6.0f, w - 10.0f, h - 12.0f);

    if (isOpaqueDesktopMenu (options))
    {
        // The whole window is filled, corners included, since nothing behind it can show through.
        // The outline then runs along the window's edge, half a pixel in so that its stroke is not
        // clipped.
        g.fillAll (themeColour (ThemeColours::popupMenuBackground));
        panel = juce::Rectangle<float> (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    }
    else
    {
        // The shadow's shape lies 5 pixels inside the panel at the sides and 4 at top and bottom.
        // It must be drawn first: the panel then covers its middle and leaves only what spreads
        // past the edges.
        juce::Path shadowShape;
        shadowShape.addRoundedRectangle (10.0f, 10.0f, std::max (w - 20.0f, 0.0f), std::max (h - 20.0f, 0.0f), 5.0f);
        StackShadow::drawShadow (menuShadowKey, g, shadowShape, juce::Colour (0x99000000), 11, { 0, 1 });

        g.setColour (themeColour (ThemeColours::popupMenuBackground));
        g.fillRoundedRectangle (panel, 8.0f);
    }

    g.setColour (themeColour (ThemeColours::popupMenuOutline));
    g.drawRoundedRectangle (panel, 8.0f, 1.0f);
}

void CvLook::preparePopupMenuWindow (juce::Component& window)
{
    // JUCE makes every menu window opaque where desktop windows cannot be
    // semi-transparent; a menu inside the editor must not be, or the corners
    // and the drawn shadow show whatever the window's buffer held.
    if (window.getParentComponent() != nullptr)
        window.setOpaque (false);
}

juce::Colour CvLook::popupMenuHighlight() const
{
    return contrast::fillStandingOut (themeColour (ThemeColours::popupMenuBackgroundActive),
                                      themeColour (ThemeColours::popupMenuBackground),
                                      themeColour (ThemeColours::toolbarActiveText));
}

int CvLook::getMenuWindowFlags()
{
    // windowHasDropShadow is left out, so no system shadow is asked for in addition to the one the
    // background draws.
    return juce::ComponentPeer::windowIsTemporary;
}

int CvLook::getPopupMenuBorderSize()
{
    // The panel starts 6 pixels below the window's top, so 12 leaves 6 pixels between its edge and
    // the first row. Keep this above the panel's margin, or rows run into the shadow.
    return 12;
}

void CvLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour*)
{
    const auto h = std::max (area.getHeight(), 0);
    const auto top = (float) area.getY();

    if (isSeparator)
    {
        g.setColour (themeColour (ThemeColours::toolbarBackground).contrasting (0.1f));
        g.fillRect (juce::Rectangle<float> ((float) area.getX() + 15.0f, top + (float) (h - 1) / 2.0f,
                                            (float) std::max (area.getWidth() - 30, 0), 1.0f));
        return;
    }

    const auto innerX = area.getX() + 7;
    const auto innerWidth = std::max (area.getWidth() - 14, 0);
    auto textColour = findColour (juce::PopupMenu::textColourId).withMultipliedAlpha (isActive ? 1.0f : 0.5f);

    if (isActive && isHighlighted)
    {
        const auto highlight = popupMenuHighlight();
        g.setColour (highlight);
        g.fillRoundedRectangle ((float) innerX + 4.0f, top, (float) std::max (innerWidth - 8, 0), (float) h, 5.0f);
        textColour = contrast::legibleInk (highlight, textColour);
    }

    g.setColour (textColour);

    // From here left and w describe the space still free. Icon, tick or indent take from its left
    // and the submenu arrow from its right; each piece is limited to what remains, so w cannot go
    // negative in a narrow row.
    const auto margin = std::min (area.getWidth() / 5, 5);
    auto left = innerX + margin;
    auto w = std::max (innerWidth - 2 * margin, 0);

    auto font = getPopupMenuFont();
    // A row 22 high allows a font of 22 / 1.3 = 16.9, the limit under which
    // getIdealPopupMenuItemSize measured the text.
    const auto maxFontHeight = (float) h / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // An icon takes the place of the tick, so a ticked item with an icon shows no tick. In a row
    // 22 high the text moves right by 17 + 8 = 25 after an icon, by 17 after a tick and by 8
    // otherwise.
    if (icon != nullptr)
    {
        const auto iconWidth = std::min (w, juce::roundToInt (maxFontHeight));
        icon->drawWithin (g, juce::Rectangle<int> (left, area.getY(), iconWidth, h).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const auto gap = std::min (w - iconWidth, juce::roundToInt (0.5f * maxFontHeight));
        left += iconWidth + gap;
        w -= iconWidth + gap;
    }
    else if (isTicked)
    {
        const auto tickWidth = std::min (w, juce::roundToInt (maxFontHeight));
        const auto tickArea = juce::Rectangle<float> ((float) left + (float) tickWidth / 5.0f, top,
                                                      std::max ((float) tickWidth - 2.0f * (float) tickWidth / 5.0f, 0.0f),
                                                      (float) h);
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, true));
        left += tickWidth;
        w -= tickWidth;
    }
    else
    {
        const auto indent = std::min (w, 8);
        left += indent;
        w -= indent;
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the unreduced menu font, not from the one limited to the row. It
        // is half as wide as it is high, and the rest of arrowWidth stays empty to its right.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowWidth = std::min (w, (int) arrowH + 3);
        const auto x = (float) (left + w - arrowWidth);
        const auto centreY = top + (float) (h / 2);

        juce::Path arrow;
        arrow.startNewSubPath (x, centreY - arrowH / 2.0f);
        arrow.lineTo (x + arrowH / 2.0f, centreY);
        arrow.lineTo (x, centreY + arrowH / 2.0f);
        g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        w -= arrowWidth;
    }

    const auto textWidth = w - std::min (w, 3);
    // A horizontal scale of 1 forbids squeezing: text that is too long ends in an ellipsis.
    g.drawFittedText (text, left, area.getY(), textWidth, h, juce::Justification::centredLeft, 1, 1.0f);

    if (shortcutKeyText.isEmpty())
        return;

    const auto capFont = Fonts::fontOnSlot (Fonts::interSemiBold);
    auto rem = textWidth;

    // Each character of the shortcut gets a key cap of its own, placed from the right, so the loop
    // runs backwards. A glyph 7 wide takes max (7, 12) + 4 = 16 pixels and its cap is drawn 14
    // wide, which leaves a gap of 2. Caps cover the end of a text that reaches under them.
    for (int i = shortcutKeyText.length(); --i >= 0;)
    {
        const auto character = juce::String::charToString (shortcutKeyText[i]);
        const auto glyphWidth = (int) std::ceil (capFont.withHeight (10.5f).getStringWidthFloat (character));
        const auto keyWidth = std::min (rem, std::max (glyphWidth, 12) + 4);

        const auto cap = juce::Rectangle<float> ((float) (left - 4 + rem - keyWidth) + 2.5f, top + 5.5f,
                                                 (float) std::max (keyWidth - 2, 0), (float) std::max (h - 10, 0));
        // The cap has the menu's text colour and its character the background colour, also on a
        // highlighted row.
        g.setColour (themeColour (ThemeColours::popupMenuText).withAlpha ((juce::uint8) (isActive ? 0xe6 : 0x59)));
        g.fillRoundedRectangle (cap, 3.0f);

        g.setColour (themeColour (ThemeColours::popupMenuBackground));
        g.setFont (capFont.withHeight (11.0f));
        g.drawText (character, cap, juce::Justification::centred, true);

        rem -= keyWidth;
    }
}

void CvLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // A standard height of 22 gives a separator 2 pixels high.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    if (standardMenuItemHeight > 0)
    {
        if (font.getHeight() > (float) standardMenuItemHeight / 1.3f)
            font.setHeight ((float) standardMenuItemHeight / 1.3f);

        idealHeight = standardMenuItemHeight;
    }
    else
    {
        // This reverses the 1.3 limit, so the row is high enough for the font at about its full
        // size: 17 gives 22.
        idealHeight = juce::roundToInt (1.3f * font.getHeight());
    }

    // The row's height is added as room beside the text: a text 100 wide in a row 22 high asks for
    // 122.
    idealWidth = idealHeight + (int) std::ceil (font.getStringWidthFloat (text));
}

} // namespace cmn
