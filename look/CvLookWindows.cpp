// Windows, alert boxes and title-bar buttons of the shared look.

#include "look/CvLook.h"

#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "look/AppDocumentWindowButton.h"
#include "processor/SettingsFile.h"

namespace cmn
{

// Shares ownership of the settings. While they are null, positionDocumentWindowButtons skips the
// lookup and places the buttons.
void CvLook::useSettings (std::shared_ptr<SettingsFile> settingsToUse)
{
    settings = std::move (settingsToUse);
}

void CvLook::fillResizableWindowBackground (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                            juce::ResizableWindow& window)
{
    // Every other window's content paints its whole area itself.
    if (dynamic_cast<juce::FileChooserDialogBox*> (&window) != nullptr)
    {
        g.setColour (themeColour (ThemeColours::canvasBackground));
        g.fillRect (0, 0, w, h);
    }
}

// Empty, so that no frame is painted on resizable windows; the next override does the same for
// their border.
void CvLook::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) {}

void CvLook::drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&, juce::ResizableWindow&) {}

void CvLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    const juce::Graphics::ScopedSaveState state (g);
    juce::Path corner;
    corner.addTriangle (0.0f, (float) h, (float) w, (float) h, (float) w, 0.0f);
    // The cast picks the overload of withAlpha that takes 0 to 255, where 0xcc is 80 percent and
    // 0x99 is 60 percent. The float overload expects 0 to 1.
    g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) (isMouseOver ? 0xcc : 0x99)));
    g.fillPath (corner);
}

// The caller takes ownership of the button. positionDocumentWindowButtons copes with the null
// ones.
juce::Button* CvLook::createDocumentWindowButton (int buttonType)
{
    // The framework's windows use the system's title bar or their own top bar,
    // so JUCE's minimise, maximise and close kinds get no button.
    return buttonType == -1 ? new AppDocumentWindowButton() : nullptr;
}

void CvLook::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int, int titleBarH,
                                            juce::Button* minimiseButton, juce::Button* maximiseButton,
                                            juce::Button* closeButton, bool)
{
    // With this setting on, the buttons keep whatever bounds they have.
    if (settings != nullptr && settings->getBoolSetting (StateKeys::nativeWindow))
        return;

    // A title bar 24 px high gives size = 20, buttonWidth = 24 and step = 22, so three buttons
    // start 10, 32 and 54 px from titleBarX.
    const auto size = titleBarH - 4;
    const auto buttonWidth = (int) (1.2 * size);
    const auto step = juce::roundToInt (1.1 * size);
    auto left = titleBarX + 10;
    const auto top = titleBarY + 3;

    // The order here is the order on screen from the left. A missing button takes no step, so the
    // others close up without a gap.
    for (auto* button : { closeButton, minimiseButton, maximiseButton })
    {
        if (button != nullptr)
        {
            button->setBounds (left, top, buttonWidth, size);
            left += step;
        }
    }
}

void CvLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& layout)
{
    const auto width = alert.getWidth(), height = alert.getHeight();

    // JUCE's alert windows are opaque: their corners outside the rounded box
    // would show whatever the window's buffer held.
    if (alert.isOpaque())
        g.fillAll (alert.findColour (ThemeColours::dialogBackground));

    // Drawn before the clip is narrowed, because the outline lies on the rim that bounds leaves
    // out.
    g.setColour (alert.findColour (ThemeColours::popupMenuOutline));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f, 1.0f);

    const juce::Rectangle<int> bounds (1, 1, std::max (width - 2, 0), std::max (height - 2, 0));
    // Holds everything that follows inside the outline, including the icon, whose rectangle starts
    // at negative coordinates.
    g.reduceClipRegion (bounds);

    g.setColour (alert.findColour (ThemeColours::dialogBackground));
    g.fillRoundedRectangle (bounds.toFloat(), 8.0f);

    // The icon is at most 130 px; with extra components or three or more buttons the text height
    // limits it too. Text 40 px high then gives 90, and iconRect starts at (-9, -9), so the icon
    // hangs over the top-left corner and is clipped there.
    auto iconSize = std::min (bounds.getHeight() + 20, 130);

    if (alert.containsAnyExtraComponents() || alert.getNumButtons() >= 3)
        iconSize = std::min (iconSize, textArea.getHeight() + 50);

    const juce::Rectangle<int> iconRect (iconSize / -10, iconSize / -10, iconSize, iconSize);
    // Stays 0 without an icon, so the text starts at the left edge; an icon moves it 80 px to the
    // right.
    auto iconSpace = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::juce_wchar character;
        juce::uint32 colour;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle ((float) iconRect.getCentreX(), (float) iconRect.getY(), (float) iconRect.getRight(),
                              (float) iconRect.getBottom(), (float) iconRect.getX(), (float) iconRect.getBottom());
            // Rounded before the character joins the path, so that only the triangle's corners are
            // softened.
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = 0x66ff2a00;
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect.toFloat());
            colour = 0x6600b0b9;
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font (0.9f * (float) iconSize, juce::Font::bold), juce::String::charToString (character),
                              (float) iconRect.getX(), (float) iconRect.getY(), (float) iconRect.getWidth(),
                              (float) iconRect.getHeight(), juce::Justification::centred, 1);
        // The character goes into the same path as its background shape, and the even-odd rule set
        // next turns it into a hole through which the box shows.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (juce::Colour (colour));
        g.fillPath (icon);
        iconSpace = 80;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    layout.draw (g, juce::Rectangle<int> (1 + iconSpace, 30, bounds.getWidth(),
                                          bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                        .toFloat());
}

} // namespace cmn
