#include "editor/AboutPanel.h"

#include "look/EmbeddedPictures.h"
#include "look/ExternalOpener.h"
#include "look/Fonts.h"
#include "look/ImageResampling.h"
#include "look/StackShadow.h"
#include "look/TextDrawing.h"
#include "processor/IAppAdapter.h"
#include "resources/EmbeddedResources.h"

namespace cmn
{
namespace
{
constexpr int shadowKey = (int) 0xB6D4727Bu;
constexpr int emblemSide = 84;
constexpr int badgeWidth = 64;
constexpr int badgeHeight = 24;

/** The licence texts are hard-wrapped near 90 columns for reading as files;
    the page re-flows each paragraph to its own width. A line at least
    rewrapAtColumns long was wrapped, so the next line continues it; shorter
    lines (headings, paragraph ends) keep their breaks. Indentation goes. */
juce::String reflowed (const juce::String& text)
{
    constexpr int rewrapAtColumns = 60;
    juce::StringArray lines;
    lines.addLines (text);

    juce::String out;
    bool continues = false;
    for (auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (continues && trimmed.isNotEmpty())
            out << " ";
        else if (out.isNotEmpty())
            out << "\n";
        out << trimmed;
        continues = trimmed.length() >= rewrapAtColumns;
    }
    return out;
}

juce::Path roundedWithSquareCorners (juce::Rectangle<float> r, float corner, bool tl, bool tr, bool bl, bool br)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, tl, tr, bl, br);
    return p;
}
} // namespace

//==============================================================================
WidePanelButton::WidePanelButton (const juce::String& iconGlyph, int iconHeight, int iconColour)
    : icon (iconGlyph), iconSize (iconHeight), iconColourId (iconColour)
{
}

WidePanelButton::~WidePanelButton() = default;

void WidePanelButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    repaint();
}

void WidePanelButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    repaint();
}

juce::Path WidePanelButton::getOutline() const
{
    const auto left = isConnectedOnLeft(), right = isConnectedOnRight();
    const auto top = isConnectedOnTop(), bottom = isConnectedOnBottom();
    return roundedWithSquareCorners ({ 0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f }, 8.0f,
                                     ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
}

void WidePanelButton::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto outline = getOutline();

    if (! g.getClipBounds().isEmpty() && ! outline.isEmpty())
    {
        g.setColour (findColour (isMouseOver() ? ThemeColours::panelBackgroundActive : ThemeColours::panelForeground));
        g.fillPath (outline);
    }

    g.setColour (findColour (ThemeColours::popupMenuOutline));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    drawTextDefault (g, getButtonText(), { 12, 2, juce::jmax (w - 24, 0), juce::jmax (h - 4, 0) },
                     findColour (ThemeColours::panelText), juce::Justification::centredLeft);

    if (icon.isNotEmpty())
    {
        const auto iw = juce::jmax (w - 24, 0);
        const auto is = juce::jmin (iw, 24);
        drawIconText (g, icon, { 12 + iw - is, 2, is, juce::jmax (h - 4, 0) }, findColour (iconColourId), iconSize);
    }
}

//==============================================================================
AboutPanel::LicensePanel::LicensePanel (const IAppAdapter& adapter)
{
    juce::MemoryBlock data;
    juce::String text;
    if (getResource (adapter.getLicenceResourceId(), data) && data.getSize() > 0)
        text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    text = reflowed (text.replace ("%(PRODUCT)%", "'" + adapter.getProductString() + "'"));

    textView.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textView.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textView.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    textView.setReadOnly (true);
    textView.setMultiLine (true, true);
    textView.setCaretVisible (false);
    textView.setLineSpacing (1.1f);
    textView.setFont (Fonts::getFont (0).withHeight (15.0f));
    textView.setText (text, false);
    textView.applyFontToAllText (Fonts::getFont (0).withHeight (15.0f));
    addAndMakeVisible (textView);
}

AboutPanel::LicensePanel::~LicensePanel() = default;

void AboutPanel::LicensePanel::lookAndFeelChanged()
{
    // The editor keeps the colour each character had when it was set.
    textView.applyColourToAllText (findColour (ThemeColours::panelText));
}

void AboutPanel::LicensePanel::parentHierarchyChanged()
{
    lookAndFeelChanged();
}

void AboutPanel::LicensePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (ThemeColours::dialogBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void AboutPanel::LicensePanel::resized()
{
    textView.setBounds (16, 40, juce::jmax (getWidth() - 32, 0), juce::jmax (getHeight() - 48, 0));
}

//==============================================================================
juce::String AboutPanel::creditFor (const juce::String& wrapperTypeName)
{
    if (wrapperTypeName == "VST")
        return "VST Plugin Technology by Steinberg";
    if (wrapperTypeName == "VST3")
        return "VST3 Plugin Technology by Steinberg";
    if (wrapperTypeName == "AudioUnit")
        return "AU Plugin Technology by Apple";
    return {};
}

AboutPanel::AboutPanel (const IAppAdapter& adapterToUse, const juce::String& wrapperTypeName)
    : licensePanel (adapterToUse),
      adapter (adapterToUse),
      logoImage (loadEmbeddedImage (adapterToUse.getLogoImageId())),
      creditText (creditFor (wrapperTypeName)),
      look (CvLook::getSharedInstance())
{
    setInterceptsMouseClicks (false, true);
    setLookAndFeel (look.get());

    websiteButton.setButtonText ("Website");
    communityButton.setButtonText ("Community");
    contactButton.setButtonText ("Contact Us");
    websiteButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
    communityButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    contactButton.setConnectedEdges (juce::Button::ConnectedOnTop);
    for (auto* b : { &websiteButton, &communityButton, &contactButton })
        addAndMakeVisible (*b);

    websiteButton.onClick = [this] { ExternalOpener::openUrl (adapter.getWebsiteUrl().toString (false)); };
    communityButton.onClick = [] { ExternalOpener::openUrl (communityUrl); };
    contactButton.onClick = [this] { ExternalOpener::openUrl (adapter.getContactUrl()); };

    licenseButton.setButtonText ("License");
    closeLicenseButton.setButtonText (Icons::previous);
    closeLicenseButton.onClick = [this]
    {
        licensePanel.setVisible (false);
        closeLicenseButton.setVisible (false);
    };
    closeLicenseButton.setAlwaysOnTop (true);
    addChildComponent (closeLicenseButton);
    addAndMakeVisible (licenseButton);
    addChildComponent (licensePanel);
    licenseButton.onClick = [this]
    {
        licensePanel.setVisible (true);
        closeLicenseButton.setVisible (true);
    };

    setSize (width, height);
}

AboutPanel::~AboutPanel()
{
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> AboutPanel::getBadgeArea() const
{
    const auto y = 162 + (juce::jmin (juce::jmax (getHeight() - 162, 0), 32) - badgeHeight) / 2;
    return { (getWidth() - badgeWidth) / 2, y, badgeWidth, badgeHeight };
}

juce::Rectangle<float> AboutPanel::getEmblemArea() const
{
    return { (float) (getWidth() - emblemSide) / 2.0f, (float) (juce::jmin (getHeight(), 120) - emblemSide) / 2.0f,
             (float) emblemSide, (float) emblemSide };
}

void AboutPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    licensePanel.setBounds (0, 0, w, h);

    const auto avail = juce::jmax (h - 230, 0);
    const auto a = juce::jmin (avail, 36);
    const auto b = juce::jmin (avail - a, 36);
    const auto c = juce::jmin (avail - a - b, 36);
    const auto rest = avail - a - b - c;
    const auto gap = juce::jmin (rest, 12);
    const auto d = juce::jmin (rest - gap, 36);
    const auto bw = juce::jmax (w - 40, 0);

    // The three links overlap by 2 px so that their outlines coincide.
    websiteButton.setBounds (20, 219, bw, a + 2);
    communityButton.setBounds (20, 219 + a, bw, b + 2);
    contactButton.setBounds (20, 219 + a + b, bw, c + 2);
    licenseButton.setBounds (20, 220 + a + b + c + gap, bw, d);

    closeLicenseButton.setBounds (2, 0, 40, 40);
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto text = findColour (ThemeColours::panelText);

    g.setColour (findColour (ThemeColours::dialogBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    drawTextStyled (g, adapter.getProductString(), 0, 100, w, 30, text, 1, juce::Justification::centred, 30.0f);

    g.setFont (Fonts::getFont (0).withHeight (16.0f));
    g.setColour (text);
    g.drawText (adapter.getNoticeText(), 0, 132, w, 30, juce::Justification::centred, true);

    const auto badge = getBadgeArea();
    const auto badgeColour = findColour (ThemeColours::toolbarActiveText);
    g.setColour (badgeColour);
    g.fillRoundedRectangle (badge.toFloat(), 12.0f);
    drawTextStyled (g, "v" + adapter.getVersionString(), badge.getX(), badge.getY(), badge.getWidth(),
                    badge.getHeight(), badgeColour.contrasting (1.0f), 2, juce::Justification::centred, 16.0f);

    const auto emblem = getEmblemArea();
    if (logoImage.isValid())
    {
        if (! scaledLogo.isValid() || scaledLogo.getWidth() != emblemSide || scaledLogo.getHeight() != emblemSide)
            scaledLogo = resizeImageHighQuality (logoImage, emblemSide, emblemSide);

        if (scaledLogo.isValid() && ! g.getClipBounds().isEmpty())
            g.drawImageTransformed (scaledLogo, juce::AffineTransform::scale (emblem.getWidth() / (float) scaledLogo.getWidth(),
                                                                              emblem.getHeight() / (float) scaledLogo.getHeight())
                                                    .translated (emblem.getX(), emblem.getY()));
    }

    if (creditText.isNotEmpty())
    {
        const auto line = juce::jmin (h, 20);
        g.setFont (Fonts::getFont (0).withHeight (12.0f));
        g.setColour (text);
        g.drawText (creditText, 10, h - line + 4, juce::jmax (w - 20, 0), juce::jmax (line - 8, 0),
                    juce::Justification::centred, true);
    }

    auto shadowUnder = [&g] (juce::Rectangle<int> r)
    {
        juce::Path p;
        p.addRoundedRectangle ((float) r.getX() + 4.0f, (float) r.getY() + 4.0f, (float) juce::jmax (r.getWidth() - 8, 0),
                               (float) juce::jmax (r.getHeight() - 8, 0), 8.0f);
        StackShadow::drawShadow (shadowKey, g, p, juce::Colour (0x52000000), 8, {});
    };
    shadowUnder (websiteButton.getBounds().getUnion (communityButton.getBounds()).getUnion (contactButton.getBounds()));
    shadowUnder (licenseButton.getBounds());
}

} // namespace cmn
