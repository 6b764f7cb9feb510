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

    const juce::String icon;
    const int iconSize;
    const int iconColourId;

    /** The outline, with the corners the connected edges leave square. */
    juce::Path getOutline() const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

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
