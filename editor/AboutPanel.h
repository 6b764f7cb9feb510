#pragma once

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/CvLook.h"
#include "look/widgets/MainToolbarButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class IAppAdapter;

/**
    A wide link button of the about panel: its text at the left, one icon-font
    glyph at the right, square corners where it joins a neighbour (JUCE's
    connected-edge flags), filled while the pointer is over it.
*/
class WidePanelButton : public juce::TextButton
{
public:
    WidePanelButton (const juce::String& iconGlyph, int iconHeight, int iconColour);
    ~WidePanelButton() override;

    /** Where the text and the icon sit in the button. */
    struct Layout
    {
        static constexpr int textInsetX = 12;   ///< px, left and right of the text and the icon
        static constexpr int textInsetY = 2;    ///< px, above and below them
        static constexpr int iconWidth = 24;    ///< px, the icon's box at the right end
    };

    const juce::String icon;
    const int iconSize;
    const int iconColourId;

    /** The outline, with the corners the connected edges leave square. */
    juce::Path getOutline() const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidePanelButton)
};

/**
    The content of the in-editor "About" dialog: the product's emblem, name,
    notice and version, links to the web site, the community forum and the
    contact page, and a "License" button that lays the licence agreement over
    the panel until its back button is pressed.

    Links open in the desktop's browser through the shell-free opener.

    Message thread only.
*/
class AboutPanel : public juce::Component
{
public:
    /** The licence page: the product's licence text, read-only, scrollable. */
    class LicensePanel : public juce::Component
    {
    public:
        explicit LicensePanel (const IAppAdapter& adapter);
        ~LicensePanel() override;

        juce::TextEditor textView;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void lookAndFeelChanged() override;
        void parentHierarchyChanged() override;
    };

    static constexpr int width = 360;
    static constexpr int height = 420;

    /** Where everything sits, from the top of the panel down. */
    struct Layout
    {
        static constexpr int emblemRowHeight = 120;   ///< px, the emblem is centred in it
        static constexpr int emblemSide = 84;         ///< px, the emblem's square
        static constexpr int titleTop = 100;          ///< px, the product's name
        static constexpr int titleHeight = 30;        ///< px
        static constexpr int noticeTop = 132;         ///< px, the notice line
        static constexpr int noticeHeight = 30;       ///< px
        static constexpr int badgeRowTop = 162;       ///< px, the version badge is centred in this row
        static constexpr int badgeRowHeight = 32;     ///< px
        static constexpr int badgeWidth = 64;         ///< px
        static constexpr int badgeHeight = 24;        ///< px
        static constexpr int buttonsTop = 220;        ///< px, the first link row
        static constexpr int buttonsSide = 20;        ///< px, left and right of the link and licence buttons
        static constexpr int buttonsBottom = 10;      ///< px, kept free below the licence button
        static constexpr int buttonRowHeight = 36;    ///< px, a link row and the licence button
        static constexpr int linkOverlap = 1;         ///< px, a link grows this much above and below its row
        static constexpr int licenceGap = 12;         ///< px, between the links and the licence button
        static constexpr int backButtonLeft = 2;      ///< px, the licence page's back button
        static constexpr int backButtonSide = 40;     ///< px
        static constexpr int creditHeight = 20;       ///< px, the credit line at the bottom
        static constexpr int creditInsetX = 10;       ///< px, left and right of the credit text
        static constexpr int creditInsetY = 4;        ///< px, above and below it
        static constexpr int licenceTextSide = 16;    ///< px, left and right of the licence text
        static constexpr int licenceTextTop = 40;     ///< px, below the back button
        static constexpr int licenceTextBottom = 8;   ///< px
    };

    /** The maker's community forum. */
    static constexpr const char* communityUrl = "https://community.corvane.com/";

    /** adapter: the product the panel tells of, which must outlive it.
        wrapperTypeName: JUCE's name of the processor's wrapper type, which picks
        the plug-in technology credit (none for the standalone application). */
    explicit AboutPanel (const IAppAdapter& adapter, const juce::String& wrapperTypeName = {});
    ~AboutPanel() override;

    /** The credit line for a wrapper type name ("VST", "VST3", "AudioUnit"). */
    static juce::String creditFor (const juce::String& wrapperTypeName);

    WidePanelButton websiteButton { Icons::aboutLink, 13, ThemeColours::panelText };
    WidePanelButton communityButton { Icons::aboutLink, 13, ThemeColours::panelText };
    WidePanelButton contactButton { Icons::aboutLink, 13, ThemeColours::panelText };
    WidePanelButton licenseButton { Icons::next, 15, ThemeColours::panelText };
    LicensePanel licensePanel;
    MainToolbarButton closeLicenseButton;

    const juce::String& getCreditText() const noexcept { return creditText; }

    /** Where paint puts the version badge and the emblem. */
    juce::Rectangle<int> getBadgeArea() const;
    juce::Rectangle<float> getEmblemArea() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const IAppAdapter& adapter;
    juce::Image logoImage;
    juce::Image scaledLogo;
    juce::String creditText;
    std::shared_ptr<CvLook> look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

} // namespace cmn
