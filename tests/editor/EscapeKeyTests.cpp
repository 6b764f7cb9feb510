// Escape typed on a real keyboard: the key goes through the X server to the
// window that holds the input focus and from the focused component up, as a
// user's does. These tests run alone (see CMakeLists.txt), so that no other
// test's window takes the focus.

#include "RealKeys.h"
#include "TestHelpers.h"
#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsDialog.h"
#include "presets/ui/PresetUiTestRig.h"
#include "processor/IAppAdapter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

/** Gives the window the X input focus, as a click on it would. When the
    server's focus event comes in, JUCE gives the focus to the window itself:
    that is waited for, so that it does not take the focus a test sets later. */
::testing::AssertionResult holdsKeyboard (juce::Component& window)
{
    window.toFront (true);
    if (! testhelpers::runMessageLoopUntil ([&] { auto* p = window.getPeer(); return p != nullptr && p->isFocused(); }))
        return ::testing::AssertionFailure() << "the test window did not get the keyboard";
    testhelpers::runMessageLoopUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &window; }, 2000);
    return ::testing::AssertionSuccess();
}

/** Types Escape and runs the message loop until done says so. A component to
    type into is given the focus just before, in case a late focus event of
    the X server took it away. */
::testing::AssertionResult escapeUntil (const std::function<bool()>& done, juce::Component* typeInto = nullptr)
{
    if (typeInto != nullptr)
    {
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        typeInto->grabKeyboardFocus();
        if (! typeInto->hasKeyboardFocus (false))
            return ::testing::AssertionFailure() << "the component to type into did not get the focus";
    }

    if (! realkeys::press (realkeys::escape))
        return ::testing::AssertionFailure() << "the X server has no test extension";
    if (testhelpers::runMessageLoopUntil (done, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Escape did not close it";
}

/** Types Escape with nothing left to close: the main window stays. */
::testing::AssertionResult escapeLeavesOpen (juce::Component& window)
{
    if (! realkeys::press (realkeys::escape))
        return ::testing::AssertionFailure() << "the X server has no test extension";
    testhelpers::runMessageLoopUntil ([] { return false; }, 200);
    if (window.isShowing())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the main window went";
}

} // namespace

// On a confirmation Escape means Cancel: the preset stays.
TEST (RealKeys, EscapeAnswersCancelToTheDeletePresetQuestion)
{
    MUDHOWL_REQUIRE_DISPLAY();
    presetuitest::BarRig rig;
    ASSERT_TRUE (holdsKeyboard (*rig.window));
    rig.saveThroughDialog ("Doomed", "");
    const auto file = rig.manager.currentPreset->file;
    ASSERT_TRUE (file.existsAsFile());

    rig.bar->safeDeleteCurrentPreset();
    ASSERT_NE (rig.shownMessage(), nullptr);
    EXPECT_TRUE (escapeUntil ([&] { return rig.shownMessage() == nullptr; }));
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (rig.manager.currentPreset->file, file);
    EXPECT_TRUE (escapeLeavesOpen (*rig.window));
}

// Wherever the focus is inside the search window, Escape closes it; the next
// Escape has nothing left to close.
TEST (RealKeys, EscapeClosesThePresetSearchWindowButNeverTheMainWindow)
{
    MUDHOWL_REQUIRE_DISPLAY();
    presetuitest::BarRig rig;
    ASSERT_TRUE (holdsKeyboard (*rig.window));
    auto& window = rig.bar->getSearchWindow();
    auto& content = window.getContent();

    const struct
    {
        const char* what;
        std::function<juce::Component&()> focused;
    } cases[] = {
        { "the search field, as the window opens", [&]() -> juce::Component& { return content.getSearchEditor(); } },
        { "the result list", [&]() -> juce::Component& { return content.getResultList(); } },
        { "the editor behind it", [&]() -> juce::Component& { return *rig.editor; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pdb::buildPresetSearchIndex (window);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));
        EXPECT_TRUE (escapeUntil ([&] { return ! window.isVisible(); }, &c.focused()));
        EXPECT_TRUE (escapeLeavesOpen (*rig.window));
    }
}

namespace
{
/** The adapter's device manager for the life of the scope, as the application sets it. */
struct DeviceManagerScope
{
    explicit DeviceManagerScope (juce::AudioDeviceManager* manager) { cmn::getAppAdapter()->deviceManager = manager; }
    ~DeviceManagerScope() { cmn::getAppAdapter()->deviceManager = nullptr; }
};
} // namespace

// A pick from one of the dialog's lists rebuilds the page and deletes the list
// that had the focus; the focus then climbs up to the editor, and Escape must
// still reach the dialog. Early Escape (before an outside click would close
// the dialog) counts too.
TEST (RealKeys, EscapeClosesTheSettingsDialogAfterAPickFromItsLists)
{
    MUDHOWL_REQUIRE_DISPLAY();
    fakeaudio::FakeDeviceManager devices;
    DeviceManagerScope standalone (&devices.manager);
    editortest::ProductEditorOnScreen screen;
    ASSERT_NE (screen.editor, nullptr);
    ASSERT_TRUE (holdsKeyboard (*screen.window));
    auto& editor = dynamic_cast<cmn::PluginEditor&> (*screen.editor);

    auto pickBufferSize = [] (cmn::SettingsDialog& dialog)
    {
        auto& page = dialog.getPanels()[0]->getPropertiesPanel();
        auto* section = page.findSection ("Device Configuration");
        ASSERT_NE (section, nullptr);
        for (auto* row : section->getRows())
            if (row->getName() == "Buffer size")
            {
                auto& box = dynamic_cast<cmn::CallbackComboProperty&> (*row).getComboBox();
                box.grabKeyboardFocus();
                ASSERT_TRUE (box.hasKeyboardFocus (false));
                box.setSelectedItemIndex ((box.getSelectedItemIndex() + 1) % box.getNumItems(), juce::sendNotificationSync);
            }
        // The device manager's change message rebuilds the page.
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    };

    const struct
    {
        const char* what;
        std::function<void (cmn::SettingsDialog&)> before;
    } cases[] = {
        { "at once", [] (cmn::SettingsDialog&) {} },
        { "after a pick from a list", pickBufferSize },
        { "from the search field",
          [] (cmn::SettingsDialog& dialog)
          {
              dialog.getSearchButton().triggerClick();
              testhelpers::runMessageLoopUntil ([&] { return dialog.getSearchPanel()->getSearchField().hasKeyboardFocus (false); });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component::SafePointer<cmn::FullClientDialog> shown (editor.showSettingsDialog());
        ASSERT_NE (shown, nullptr);
        auto* dialog = dynamic_cast<cmn::SettingsDialog*> (shown->getContent());
        ASSERT_NE (dialog, nullptr);
        c.before (*dialog);
        EXPECT_TRUE (escapeUntil ([&] { return shown == nullptr; }));
        EXPECT_TRUE (escapeLeavesOpen (*screen.window));
    }
}

// The save dialog's fields keep Escape to themselves; there it means Cancel.
TEST (RealKeys, EscapeCancelsTheSaveDialogFromEitherField)
{
    MUDHOWL_REQUIRE_DISPLAY();
    presetuitest::BarRig rig;
    ASSERT_TRUE (holdsKeyboard (*rig.window));
    auto& window = rig.bar->getSaveDialogWindow();

    for (auto* field : { &rig.dialog().getNameEditor(), &rig.dialog().getCategoryEditor() })
    {
        rig.bar->getActionToolbar()->saveAsNewPreset();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));
        EXPECT_TRUE (escapeUntil ([&] { return ! window.isVisible(); }, field));
        EXPECT_TRUE (rig.presetFiles().isEmpty()) << "nothing saved";
        EXPECT_TRUE (escapeLeavesOpen (*rig.window));
    }
}



// In the program's own window the focus can rest on the window itself (JUCE
// puts it there when the X server hands the window the keyboard), short of the
// editor: Escape still closes the topmost tool window, and then leaves the
// window open.
TEST (RealKeys, EscapeOnTheProgramsWindowClosesItsToolWindowOnly)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
    {
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
        cmn::StndlPluginFrameWnd window ("Corvane-MudHowl", juce::Colour (0xff000000), &holder,
                                         cmn::SettingsFile::getInstance());
        window.placeAndShow();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));
        ASSERT_TRUE (holdsKeyboard (window));

        auto* editor = dynamic_cast<cmn::PluginEditor*> (window.getClient()->getEditor());
        ASSERT_NE (editor, nullptr);
        auto* bar = dynamic_cast<pdb::PresetsComp*> (editor->getToolbar()->getPresetBar());
        ASSERT_NE (bar, nullptr);
        auto& search = bar->getSearchWindow();
        pdb::buildPresetSearchIndex (search);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return search.isShowing(); }));

        EXPECT_TRUE (escapeUntil ([&] { return ! search.isVisible(); }, &window));
        EXPECT_TRUE (escapeLeavesOpen (window));
    }
    cmn::isStandaloneApp = false;
}
