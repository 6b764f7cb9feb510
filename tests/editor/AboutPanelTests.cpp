/*
 * Checks the about panel at two levels: the first four tests build the panel directly from the app
 * adapter and read its geometry, credit text, licence text and button outlines, while the last
 * opens it as a dialog inside a real editor and clicks through it. The direct tests need no
 * message loop. The dialog test does, because the dialog and the licence view are awaited by
 * running the loop until they appear or go.
 */
#include "EditorTestHelpers.h"
#include "UpdateTestHelpers.h"

#include "editor/AboutPanel.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace updatetest;

// The three link buttons form one stack whose neighbours overlap by 2 px: the first spans 219 to
// 257 and the second starts at 255. The badge and the emblem are both centred on x = 180, half the
// panel's width (148 + 64 / 2 and 138 + 84 / 2).
TEST (AboutPanel, LayoutAtItsOwnSize)
{
    cmn::AboutPanel panel (*cmn::getAppAdapter());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 360, 420));
    EXPECT_EQ (panel.websiteButton.getBounds(), juce::Rectangle<int> (20, 219, 320, 38));
    EXPECT_EQ (panel.communityButton.getBounds(), juce::Rectangle<int> (20, 255, 320, 38));
    EXPECT_EQ (panel.contactButton.getBounds(), juce::Rectangle<int> (20, 291, 320, 38));
    EXPECT_EQ (panel.licenseButton.getBounds(), juce::Rectangle<int> (20, 340, 320, 36));
    EXPECT_EQ (panel.getBadgeArea(), juce::Rectangle<int> (148, 166, 64, 24));
    EXPECT_EQ (panel.getEmblemArea(), juce::Rectangle<float> (138.0f, 18.0f, 84.0f, 84.0f));
    EXPECT_EQ (panel.closeLicenseButton.getBounds(), juce::Rectangle<int> (2, 0, 40, 40));
    EXPECT_EQ (panel.licensePanel.getBounds(), panel.getLocalBounds());
    EXPECT_EQ (panel.licensePanel.textView.getBounds(), juce::Rectangle<int> (16, 40, 328, 372));
    EXPECT_FALSE (panel.licensePanel.isVisible());
    EXPECT_FALSE (panel.closeLicenseButton.isVisible());
}

TEST (AboutPanel, CreditLineByWrapperType)
{
    EXPECT_TRUE (cmn::AboutPanel (*cmn::getAppAdapter(), "Standalone").getCreditText().isEmpty());
    EXPECT_EQ (cmn::AboutPanel (*cmn::getAppAdapter(), "VST3").getCreditText(), "VST3 Plugin Technology by Steinberg");
    EXPECT_EQ (cmn::AboutPanel (*cmn::getAppAdapter(), "VST").getCreditText(), "VST Plugin Technology by Steinberg");
    EXPECT_EQ (cmn::AboutPanel (*cmn::getAppAdapter(), "AudioUnit").getCreditText(), "AU Plugin Technology by Apple");
}

TEST (AboutPanel, LicenceTextNamesTheProductAtEveryPlaceholder)
{
    juce::MemoryBlock raw;
    ASSERT_TRUE (cmn::getResource (8, raw));
    const auto original = raw.toString();
    // This counts characters removed, not placeholders: two placeholders of 11 characters each
    // give 22.
    const auto placeholders = original.length() - original.replace ("%(PRODUCT)%", "").length();
    // With no placeholder in the resource, the comparisons below would pass without testing any
    // substitution.
    ASSERT_GT (placeholders, 0);

    cmn::AboutPanel panel (*cmn::getAppAdapter());
    const auto shown = panel.licensePanel.textView.getText();
    EXPECT_FALSE (shown.contains ("%(PRODUCT)%"));
    const auto quoted = juce::String ("'Corvane-MudHowl'");
    // Dividing by 11 turns removed characters into a number of placeholders. The quoted name has
    // 17 characters, so two placeholders require 22 / 11 * 17 = 34 characters of it in the shown
    // text.
    EXPECT_EQ (shown.length() - shown.replace (quoted, "").length(), placeholders / 11 * quoted.length());
    EXPECT_TRUE (panel.licensePanel.textView.isReadOnly());
}

TEST (AboutPanel, CornersFollowTheConnectedEdges)
{
    cmn::AboutPanel panel (*cmn::getAppAdapter());
    // A square corner holds the very corner pixel's centre; a rounded one does not.
    auto corners = [] (cmn::WidePanelButton& b)
    {
        const auto outline = b.getOutline();
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        // The letters run top left, top right, bottom left, bottom right. The first one is wrapped
        // in juce::String so that + joins text rather than adding two char pointers.
        return juce::String (outline.contains (1.0f, 1.0f) ? "S" : "r") + (outline.contains (w - 1.0f, 1.0f) ? "S" : "r")
             + (outline.contains (1.0f, h - 1.0f) ? "S" : "r") + (outline.contains (w - 1.0f, h - 1.0f) ? "S" : "r");
    };
    // Edges that touch a neighbour are square, so the top button of the stack rounds only its
    // upper corners, the middle one none and the last only its lower ones.
    EXPECT_EQ (corners (panel.websiteButton), "rrSS");
    EXPECT_EQ (corners (panel.communityButton), "SSSS");
    EXPECT_EQ (corners (panel.contactButton), "SSrr");
    EXPECT_EQ (corners (panel.licenseButton), "rrrr");
}

TEST (AboutPanel, LinksGoToTheOpenerAndLicenceViewComesAndGoes)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MudHowlProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);

    editor->showAboutPanel();
    // The dialog must not exist yet when showAboutPanel returns; it appears once the message loop
    // runs, hence the wait before indexing the list.
    EXPECT_TRUE (dialogsOf (*editor).isEmpty());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }));
    auto* dialog = dialogsOf (*editor)[0];
    EXPECT_EQ (dialog->getName(), "About");
    auto* panel = dynamic_cast<cmn::AboutPanel*> (dialog->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->getCreditText().isEmpty()); // the standalone application
    saveSnapshot (*editor, "about");

    {
        FakeOpener fake;
        click (panel->websiteButton, { 30, 10 });
        EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://www.corvane.com" });
    }
    {
        // A new opener for the second link, the first having gone out of scope with its block.
        FakeOpener fake;
        click (panel->contactButton, { 30, 10 });
        EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://www.corvane.com/contact/" });
    }

    click (panel->licenseButton, { 30, 10 });
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return panel->licensePanel.isVisible(); }));
    EXPECT_TRUE (panel->closeLicenseButton.isVisible());
    saveSnapshot (*editor, "about-licence");

    click (panel->closeLicenseButton, { 20, 20 });
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! panel->licensePanel.isVisible(); }));
    EXPECT_FALSE (panel->closeLicenseButton.isVisible());
    // Closing the licence view must leave the about dialog itself open.
    EXPECT_EQ (dialogsOf (*editor).size(), 1);

    cmn::closeAllDialogs (*editor);
    closeEditor (p);
}
