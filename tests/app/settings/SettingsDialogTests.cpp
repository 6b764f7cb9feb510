/*
 * Checks the settings dialog both as a bare component and as the editor opens it, in a host and in
 * a standalone application. Two things set the case: the device manager in the shared adapter,
 * null for a host, and the wrapper flag given to the editor fixture. A test declares the device
 * scope first, then the fixture, then the dialog, so that they are destroyed in the reverse order.
 * Clicks, search text and device changes reach the dialog through the message loop, so the tests
 * run it before they look at the result.
 */
#include "editor/EditorTestHelpers.h"

#include "app/settings/DAWAudioSettingsPanel.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsDialog.h"
#include "app/settings/SettingsTestHelpers.h"
#include "app/settings/StandaloneAudioSettingsPanel.h"
#include "constants/ThemeColourTable.h"
#include "look/ContrastProbe.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

using cmn::SettingsDialog;

namespace
{

/** The adapter's device manager for the life of the scope, as the application
    sets it; none for a host. */
struct DeviceManagerScope
{
    // The adapter outlives the test and holds a bare pointer, so a manager has to be declared
    // before its scope: the pointer is then cleared while the manager still exists.
    explicit DeviceManagerScope (juce::AudioDeviceManager* manager) { cmn::getAppAdapter()->deviceManager = manager; }
    ~DeviceManagerScope() { cmn::getAppAdapter()->deviceManager = nullptr; }
};

struct EditorFixture
{
    explicit EditorFixture (bool standalone, editortest::ShellConfig config = {})
        : wrapper (standalone), processor (config)
    {
        editor.reset (processor.createEditorIfNeeded());
        // The editor makes the shared look the default look: this one.
        juce::LookAndFeel::setDefaultLookAndFeel (look.look.get());
    }

    ~EditorFixture()
    {
        // The processor remembers its active editor and has to be told before the editor is
        // deleted. This body runs before the members are destroyed, so the order holds.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
    }

    cmn::PluginEditor& getEditor() { return dynamic_cast<cmn::PluginEditor&> (*editor); }

    // Members are destroyed from the last to the first: the editor goes before the processor it
    // belongs to, and the look goes last, after the components drawn with it.
    settingstest::LookScope look;
    editortest::WrapperScope wrapper;
    editortest::ShellTestProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Joins the rows of the sections in the order shown, so a comparison with a list checks the order
// as well as the names.
juce::StringArray rowNames (cmn::PropertiesPanel& panel)
{
    juce::StringArray names;
    for (int i = 0; i < panel.getNumSections(); ++i)
        for (auto* row : panel.getSection (i)->getRows())
            names.add (row->getName());
    return names;
}

// Fetches the page from the dialog on each call, because the pages are built again when the search
// closes and a kept reference would dangle. The "Device Configuration" section has to exist;
// without a "Buffer size" row the result is empty.
juce::String bufferSizeShown (SettingsDialog& dialog)
{
    auto& page = dialog.getPanels()[0]->getPropertiesPanel();
    for (auto* row : page.findSection ("Device Configuration")->getRows())
        if (row->getName() == "Buffer size")
            return dynamic_cast<cmn::CallbackComboProperty&> (*row).getSelectedText();
    return {};
}

void toggleSearch (SettingsDialog& dialog)
{
    auto& button = dialog.getSearchButton();
    const auto wasOn = button.getToggleState();
    // triggerClick() only posts the click, so the button still has its old state when the call
    // returns. Waiting for the state to change works for opening and for closing.
    button.triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.getToggleState() != wasOn; }));
}

} // namespace

TEST (SettingsDialog, InAHostThePageSetsLatencyAndTail)
{
    MUDHOWL_REQUIRE_DISPLAY();
    DeviceManagerScope noDevices (nullptr);
    EditorFixture f (false);

    SettingsDialog dialog (f.getEditor(), f.processor);
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 690, 500));
    EXPECT_FALSE (dialog.isVisible()) << "the in-editor dialog shows it";

    // Both flags start as the opposite of what is expected, so a call that left them alone would
    // fail the checks.
    bool clicksSelf = true, clicksChildren = false;
    dialog.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_TRUE (clicksChildren);

    EXPECT_EQ (dialog.getSearchButton().getBounds(), juce::Rectangle<int> (4, 1, 38, 38));
    ASSERT_EQ (dialog.getTabButtons().size(), 1);
    // The single tab takes the width left beside the search button: 690 - 96 = 594, from x = 44 to
    // x = 638.
    EXPECT_EQ (dialog.getTabButtons()[0]->getBounds(), juce::Rectangle<int> (44, 1, 690 - 96, 38));
    EXPECT_TRUE (dialog.getTabButtons()[0]->getToggleState());

    auto* page = dynamic_cast<cmn::DAWAudioSettingsPanel*> (dialog.getPanels()[0]);
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->isVisible());
    // The bar with the button and the tab takes the top 40 pixels, which leaves 500 - 40 = 460 for
    // the page.
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 40, 690, 460));
    EXPECT_EQ (rowNames (page->getPropertiesPanel()), juce::StringArray ({ "Latency (samples)", "Tail length (seconds)" }));

    // A latency typed below 64 samples becomes 64, and the processor reports it.
    auto& latency = page->getLatencyRow().getControl();
    latency.showEditor();
    latency.getCurrentTextEditor()->setText ("32", false);
    // Passing false keeps the typed text, so closing the text editor is what commits the value.
    // setText() above sent no change message.
    latency.hideEditor (false);
    EXPECT_EQ (latency.getText(), "64");
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return f.processor.getLatencySamples() == 64; }));

    // The tail length lives in the adapter's shared value.
    auto& tail = page->getTailRow().getControl();
    tail.showEditor();
    tail.getCurrentTextEditor()->setText ("2.5", false);
    tail.hideEditor (false);
    EXPECT_EQ (cmn::getAppAdapter()->tailLengthValue.toString(), "2.5");
    f.processor.setLatencySamples (0);
}

TEST (SettingsDialog, OpensOverTheEditorSearchesItsPagesAndRebuildsThemAfterTheSearch)
{
    MUDHOWL_REQUIRE_DISPLAY();
    fakeaudio::FakeDeviceManager devices;
    DeviceManagerScope standalone (&devices.manager);
    // The editor starts smaller than the 690 by 500 dialog in both directions, so opening the
    // dialog has to enlarge it.
    EditorFixture f (true, { juce::Rectangle<int> (520, 380) });
    auto& editor = f.getEditor();
    const auto editorSize = editor.getBounds();
    editortest::TestWindow window (editor);

    // The safe pointer becomes null when the dialog is deleted, which is how the end of the test
    // sees that it has gone.
    auto shown = juce::Component::SafePointer<cmn::FullClientDialog> (editor.showSettingsDialog());
    ASSERT_NE (shown, nullptr);
    auto* dialog = dynamic_cast<SettingsDialog*> (shown->getContent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_GE (editor.getWidth(), 690 + 40) << "a small editor grows to hold the dialog";
    EXPECT_GE (editor.getHeight(), 500 + 40);
    EXPECT_NE (dynamic_cast<cmn::StandaloneAudioSettingsPanel*> (dialog->getPanels()[0]), nullptr);

    toggleSearch (*dialog);
    auto* search = dialog->getSearchPanel();
    ASSERT_TRUE (search != nullptr && search->isVisible());
    EXPECT_EQ (search->getBounds(), dialog->getLocalBounds());
    EXPECT_TRUE (search->getSearchField().hasKeyboardFocus (true));

    search->getSearchField().setText ("input 1", true);
    // The text field posts its change message, so the results are filled only once the loop has
    // run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    auto& results = search->getResultsPanel();
    ASSERT_EQ (results.getNumSections(), 1);
    EXPECT_EQ (results.getSection (0)->getName(), "Audio Input");
    EXPECT_EQ (rowNames (results), juce::StringArray ({ "Input 1" }));

    // A change made elsewhere shows on the open page at once, search or not.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Starts from the set-up in use, so that only the buffer size differs. An empty string from
    // setAudioDeviceSetup() means success.
    devices.manager.getAudioDeviceSetup (setup);
    setup.bufferSize = 512;
    ASSERT_EQ (devices.manager.setAudioDeviceSetup (setup, true), "");
    testhelpers::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (bufferSizeShown (*dialog), "512");

    // Closing the search builds the pages again and clears the text.
    toggleSearch (*dialog);
    EXPECT_EQ (bufferSizeShown (*dialog), "512");
    EXPECT_FALSE (dialog->getSearchPanel()->isVisible());
    EXPECT_TRUE (dialog->getSearchPanel()->getSearchField().isEmpty());
    EXPECT_TRUE (dialog->getPanels()[0]->isVisible());

    // The settings file is saved when the dialog goes, by the settings
    // writer's thread; the editor shrinks back.
    auto settingsFile = cmn::SettingsFile::getInstance()->getFile();
    // With the old file removed, a file that exists later can only come from a new save.
    settingsFile.deleteFile();
    shown->postCommandMessage (cmn::FullClientDialog::dismissCommandId);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return shown == nullptr; }));
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return settingsFile.existsAsFile(); }));
    EXPECT_EQ (editor.getBounds(), editorSize);
}

// The audio page and a search in every theme, saved for a person to judge.
TEST (SettingsDialog, ScreenshotsOfTheAudioPageAndASearchInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    fakeaudio::FakeDeviceManager devices;
    DeviceManagerScope standalone (&devices.manager);
    EditorFixture f (true);

    SettingsDialog dialog (f.getEditor(), f.processor);
    dialog.setVisible (true);

    for (const auto* theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        f.look.apply (theme, &dialog);
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);

        const auto page = dialog.createComponentSnapshot (dialog.getLocalBounds());
        // The rows are 600 wide in a page of 690, which leaves 45 pixels on each side, so x = 20
        // lies outside them.
        EXPECT_EQ (page.getPixelAt (20, 300), f.look.look->findColour (cmn::ThemeColours::panelBackground))
            << "between the rows and the edge lies the panel background";
        settingstest::saveScreenshot (page, juce::String ("settings-audio-") + theme);

        toggleSearch (dialog);
        dialog.getSearchPanel()->getSearchField().setText ("out", true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const auto found = dialog.createComponentSnapshot (dialog.getLocalBounds());
        settingstest::saveScreenshot (found, juce::String ("settings-search-") + theme);
        EXPECT_GT (dialog.getSearchPanel()->getResultsPanel().getNumSections(), 0);

        // A search that finds nothing says so, legibly, where the results would be.
        dialog.getSearchPanel()->getSearchField().setText ("xyz", true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        auto& results = dialog.getSearchPanel()->getResultsPanel();
        EXPECT_EQ (results.getNumSections(), 0);
        EXPECT_EQ (results.messageWhenEmpty, "No matching settings");
        const auto none = dialog.createComponentSnapshot (dialog.getLocalBounds());
        settingstest::saveScreenshot (none, juce::String ("settings-search-none-") + theme);
        // The message's area is converted to the dialog's coordinates, because the snapshot is of
        // the whole dialog and its pixels are counted from there.
        const auto messageRow = dialog.getLocalArea (&results, results.getLocalBounds()
                                                                  .withHeight (cmn::PropertiesPanel::emptyMessageHeight));
        EXPECT_GE (contrastprobe::strongest (none, messageRow, f.look.look->findColour (cmn::ThemeColours::panelBackground)),
                   cmn::contrast::forText);
        // Leaves the search closed for the next theme. Otherwise the next page picture would show
        // the search, and the next toggle would close it instead of opening it.
        toggleSearch (dialog);
    }
}
