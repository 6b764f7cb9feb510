/*
 * Shows the product's emblem, name, version and links, with a licence page that can be laid over
 * them. The constructor loads the texts and pictures and wires the buttons, and its final setSize
 * triggers resized, which places the children. Fixed artwork and text are drawn in paint from the
 * same Layout constants, so a change there has to suit both. The licence page and its back button
 * exist from the start and are only shown and hidden, always as a pair. Product strings and link
 * addresses are read from the adapter when painted or clicked, not copied.
 */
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
        // Trimming comes first, so indentation does not count towards the 60 columns.
        const auto trimmed = line.trim();
        // A 72-character line followed by a 20-character one becomes a single line joined by a
        // space, and the line after that starts afresh because 20 is below 60. A blank line never
        // joins, so the gap between paragraphs survives; blank lines at the very start vanish
        // because out is still empty.
        if (continues && trimmed.isNotEmpty())
            out << " ";
        else if (out.isNotEmpty())
            out << "\n";
        out << trimmed;
        continues = trimmed.length() >= rewrapAtColumns;
    }
    return out;
}

// The four flags name the corners to round; false leaves that corner square.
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

// The fill depends on the pointer being over the button, so entering and leaving each ask for a
// repaint.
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
    // The half-pixel inset puts the centre of the 1 px stroke in the middle of a pixel, so the
    // line stays crisp and inside the bounds. A corner is rounded only when neither edge that
    // meets there is connected; a button joined at top and bottom has four square corners.
    return roundedWithSquareCorners ({ 0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f }, 8.0f,
                                     ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
}

// Both state flags are ignored: the fill follows isMouseOver alone.
void WidePanelButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto outline = getOutline();

    if (! g.getClipBounds().isEmpty() && ! outline.isEmpty())
    {
        g.setColour (findColour (isMouseOver() ? ThemeColours::panelBackgroundActive : ThemeColours::panelForeground));
        g.fillPath (outline);
    }

    g.setColour (findColour (ThemeColours::popupMenuOutline));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    auto textArea = getLocalBounds().reduced (Layout::textInsetX, Layout::textInsetY);
    drawTextDefault (g, getButtonText(), textArea, findColour (ThemeColours::panelText), juce::Justification::centredLeft);

    // In a button of 320 by 38 px the inset area runs from x = 12 to 308, so the icon's box covers
    // 284 to 308.
    if (icon.isNotEmpty())
        drawIconText (g, icon, textArea.removeFromRight (Layout::iconWidth), findColour (iconColourId), iconSize);
}

//==============================================================================
AboutPanel::LicensePanel::LicensePanel (const IAppAdapter& adapter)
{
    juce::MemoryBlock data;
    juce::String text;
    // A missing or empty resource leaves the text empty and the page opens blank. The byte count
    // is passed along because the block need not end in a zero.
    if (getResource (adapter.getLicenceResourceId(), data) && data.getSize() > 0)
        text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    // The name goes in before the re-flow, so line lengths are measured with the real name in
    // place.
    text = reflowed (text.replace ("%(PRODUCT)%", "'" + adapter.getProductString() + "'"));

    // The editor's own background and outlines are transparent so that the rounded page painted
    // behind it shows through.
    textView.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textView.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textView.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    textView.setReadOnly (true);
    // The second argument turns on word wrap, which the re-flowed text relies on as each paragraph
    // is now one long line.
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

// The page is built before it has a parent, and the look that supplies its colours is reached
// through the parent. Joining the panel therefore has to colour the text again.
void AboutPanel::LicensePanel::parentHierarchyChanged()
{
    lookAndFeelChanged();
}

void AboutPanel::LicensePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (ThemeColours::dialogBackground));
    // Uses the same corner radius as AboutPanel::paint, so the page covers the panel's shape
    // exactly.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void AboutPanel::LicensePanel::resized()
{
    textView.setBounds (getLocalBounds()
                            .withTrimmedLeft (Layout::licenceTextSide)
                            .withTrimmedRight (Layout::licenceTextSide)
                            .withTrimmedTop (Layout::licenceTextTop)
                            .withTrimmedBottom (Layout::licenceTextBottom));
}

//==============================================================================
juce::String AboutPanel::creditFor (const juce::String& wrapperTypeName)
{
    // The comparison is exact and case-sensitive.
    if (wrapperTypeName == "VST")
        return "VST Plugin Technology by Steinberg";
    if (wrapperTypeName == "VST3")
        return "VST3 Plugin Technology by Steinberg";
    if (wrapperTypeName == "AudioUnit")
        return "AU Plugin Technology by Apple";
    // Any other name, including the empty default, gives no credit, and paint then skips that
    // line.
    return {};
}

// licensePanel is declared before adapter and so is initialised first; it has to be given the
// parameter, not the member.
AboutPanel::AboutPanel (const IAppAdapter& adapterToUse, const juce::String& wrapperTypeName)
    : licensePanel (adapterToUse),
      adapter (adapterToUse),
      logoImage (loadEmbeddedImage (adapterToUse.getLogoImageId())),
      creditText (creditFor (wrapperTypeName)),
      look (CvLook::getSharedInstance())
{
    // Clicks on the bare panel pass through to whatever lies behind it, while the child buttons
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
    setLookAndFeel (look.get());

    websiteButton.setButtonText ("Website");
    communityButton.setButtonText ("Community");
    contactButton.setButtonText ("Contact Us");
    // Facing edges are marked as connected, so the three links read as one block that is rounded
    // only at its outer corners.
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
    // The licence page is added later and would otherwise cover this button, leaving no way back.
    closeLicenseButton.setAlwaysOnTop (true);
    addChildComponent (closeLicenseButton);
    addAndMakeVisible (licenseButton);
    addChildComponent (licensePanel);
    licenseButton.onClick = [this]
    {
        licensePanel.setVisible (true);
        closeLicenseButton.setVisible (true);
    };

    // Comes last because it triggers resized, which positions the children set up above.
    setSize (width, height);
}

AboutPanel::~AboutPanel()
{
    // A component must not keep pointing to a look that may go away. The shared pointer is
    // released after this body, so the link is cut first.
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> AboutPanel::getBadgeArea() const
{
    auto below = getLocalBounds().withTrimmedTop (Layout::badgeRowTop);
    // The row runs from y = 162 to 194, which puts the 64 by 24 badge at (148, 166) in a panel 360
    // px wide.
    return below.removeFromTop (Layout::badgeRowHeight).withSizeKeepingCentre (Layout::badgeWidth, Layout::badgeHeight);
}

juce::Rectangle<float> AboutPanel::getEmblemArea() const
{
    auto area = getLocalBounds();
    // An 84 px square centred in the 120 px row of a 360 px panel starts at (138, 18).
    return area.removeFromTop (Layout::emblemRowHeight).toFloat().withSizeKeepingCentre ((float) Layout::emblemSide,
                                                                            (float) Layout::emblemSide);
}

void AboutPanel::resized()
{
    licensePanel.setBounds (getLocalBounds());

    // At 360 by 420 this area starts at (20, 220) and is 320 px wide. Each removeFromTop consumes
    // a row: the link rows start at 220, 256 and 292, and after the 12 px gap the licence button
    // starts at 340.
    auto area = getLocalBounds()
                    .withTrimmedLeft (Layout::buttonsSide)
                    .withTrimmedRight (Layout::buttonsSide)
                    .withTrimmedTop (Layout::buttonsTop)
                    .withTrimmedBottom (Layout::buttonsBottom);

    // Each link reaches into its neighbours' rows so that their outlines coincide.
    for (auto* link : { &websiteButton, &communityButton, &contactButton })
        link->setBounds (area.removeFromTop (Layout::buttonRowHeight).expanded (0, Layout::linkOverlap));

    area.removeFromTop (Layout::licenceGap);
    licenseButton.setBounds (area.removeFromTop (Layout::buttonRowHeight));

    // Sits at (2, 0) and ends at y = 40, exactly where the licence text begins.
    closeLicenseButton.setBounds (juce::Rectangle<int> (Layout::backButtonSide, Layout::backButtonSide)
                                      .withX (Layout::backButtonLeft));
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto text = findColour (ThemeColours::panelText);

    g.setColour (findColour (ThemeColours::dialogBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    drawTextStyled (g, adapter.getProductString(), 0, Layout::titleTop, w, Layout::titleHeight, text, 1,
                    juce::Justification::centred, 30.0f);

    g.setFont (Fonts::getFont (0).withHeight (16.0f));
    g.setColour (text);
    g.drawText (adapter.getNoticeText(), 0, Layout::noticeTop, w, Layout::noticeHeight, juce::Justification::centred, true);

    const auto badge = getBadgeArea();
    const auto badgeColour = findColour (ThemeColours::toolbarActiveText);
    g.setColour (badgeColour);
    // The radius is half the badge's height of 24, which makes its ends semicircles.
    g.fillRoundedRectangle (badge.toFloat(), 12.0f);
    // Full contrast turns the text black or white depending on how bright the badge is, so it
    // stays readable in any theme.
    drawTextStyled (g, "v" + adapter.getVersionString(), badge.getX(), badge.getY(), badge.getWidth(),
                    badge.getHeight(), badgeColour.contrasting (1.0f), 2, juce::Justification::centred, 16.0f);

    const auto emblem = getEmblemArea();
    if (logoImage.isValid())
    {
        // The scaled copy is kept between paints and the loaded image stays untouched. If scaling
        // gives no valid image, the emblem is left out and the next paint tries again.
        if (! scaledLogo.isValid() || scaledLogo.getWidth() != Layout::emblemSide || scaledLogo.getHeight() != Layout::emblemSide)
            scaledLogo = resizeImageHighQuality (logoImage, Layout::emblemSide, Layout::emblemSide);

        // The scale is 1 when the copy has the emblem's exact size; the translation then moves it
        // from the origin to the emblem's corner.
        if (scaledLogo.isValid() && ! g.getClipBounds().isEmpty())
            g.drawImageTransformed (scaledLogo, juce::AffineTransform::scale (emblem.getWidth() / (float) scaledLogo.getWidth(),
                                                                              emblem.getHeight() / (float) scaledLogo.getHeight())
                                                    .translated (emblem.getX(), emblem.getY()));
    }

    if (creditText.isNotEmpty())
    {
        auto area = getLocalBounds();
        g.setFont (Fonts::getFont (0).withHeight (12.0f));
        g.setColour (text);
        // The text gets the bottom 20 px less the insets: 340 by 12 px at (10, 404), well below
        // the licence button's end at 376.
        g.drawText (creditText, area.removeFromBottom (Layout::creditHeight).reduced (Layout::creditInsetX, Layout::creditInsetY),
                    juce::Justification::centred, true);
    }

    // Children paint after their parent, so shadows drawn here end up beneath the buttons. The
    // shape is 4 px smaller on each side: the licence button's 320 by 36 px become 312 by 28. The
    // jmax calls keep a tiny button from giving a negative size.
    auto shadowUnder = [&g] (juce::Rectangle<int> r)
    {
        juce::Path p;
        p.addRoundedRectangle ((float) r.getX() + 4.0f, (float) r.getY() + 4.0f, (float) juce::jmax (r.getWidth() - 8, 0),
                               (float) juce::jmax (r.getHeight() - 8, 0), 8.0f);
        StackShadow::drawShadow (shadowKey, g, p, juce::Colour (0x52000000), 8, {});
    };
    // One shadow is cast for the union of the three links, so none falls between them.
    shadowUnder (websiteButton.getBounds().getUnion (communityButton.getBounds()).getUnion (contactButton.getBounds()));
    shadowUnder (licenseButton.getBounds());
}

} // namespace cmn
