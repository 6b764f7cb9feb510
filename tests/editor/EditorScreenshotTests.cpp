/*
 * Draws the product editor into PNG files, once for each of three themes, and checks along the way
 * that the expected dialog, button or sign is really up before it is pictured. A test puts an
 * editor in a real window, writes "theme_name" into the settings tree, brings the editor into the
 * wanted state, saves a snapshot and takes that state down again before the next one. The settings
 * tree is reached through a shared store, so what one test leaves there can show in the next; the
 * theme therefore goes back to "Default" at the end of every test.
 */
#include "EditorTestHelpers.h"

#include "app/StndlPluginApp.h"
#include "app/StndlProperties.h"

#include "constants/ThemeColourTable.h"
#include "controls/panels/PluginControlPanelCompact.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
#include "editor/UpdateTexts.h"
#include "editor/product/MudHowlEditor.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
juce::File screenshotFolder()
{
    // Found from the running executable, so the working directory of the test run does not matter.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
}

bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = screenshotFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file writes on from its end, so an old picture left here
    // would stay in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
/** The area of c at 100% (name.png) and at 150% (name-150.png). */
bool saveAtBothScales (juce::Component& c, juce::Rectangle<int> area, const juce::String& name)
{
    // The area is in the component's own coordinates at both scales; only the picture grows, so an
    // area of 400 x 100 gives 400 x 100 pixels and then 600 x 150. If the first file fails, the
    // second is not tried.
    return savePng (c.createComponentSnapshot (area), name + ".png")
        && savePng (c.createComponentSnapshot (area, true, 1.5f), name + "-150.png");
}
} // namespace

// Pictures for a person to look at: the empty product editor and a question
// over it, in each built-in theme, under build/screenshots/.
TEST (EditorScreenshots, EmptyEditorAndAQuestionInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorOnScreen open;
    auto* editor = open.editor;
    ASSERT_NE (editor, nullptr);
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        // The null means that no undo manager records the change.
        settings.setProperty ("theme_name", theme, nullptr);
        EXPECT_TRUE (saveAtBothScales (*editor, editor->getLocalBounds(), "editor-empty-" + theme));

        {
            SCOPED_TRACE ("the line under the toolbar runs from edge to edge");
            // Taken at scale 1, so a component coordinate is also a pixel coordinate in the checks
            // below.
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto line = editor->findColour (cmn::ThemeColours::outline);
            auto* toolbar = dynamic_cast<cmn::PluginEditor&> (*editor).getToolbar();
            ASSERT_NE (toolbar, nullptr);
            // getBottom() is the first row below the toolbar, so one less is its last row: with y
            // 0 and height 32 that is row 31.
            const auto y = toolbar->getBottom() - 1;
            // The four points lie outside the toolbar, at both ends of the gap on either side of
            // it. With a toolbar at x 10 and 380 wide in an editor of 400 they are 0, 9, 390 and
            // 399. This needs a gap on the left: a toolbar at x 0 would give -1, which is outside
            // the picture.
            for (const int x : { 0, toolbar->getX() - 1, toolbar->getRight(), editor->getWidth() - 1 })
                EXPECT_EQ (shot.getPixelAt (x, y), line) << x;
        }

        cmn::FullClientDialog::showMessageBox (editor, cmn::UpdateTexts::noInternet, nullptr, "Okay",
                                               &dynamic_cast<cmn::PluginEditor&> (*editor).getAdapter());
        ASSERT_EQ (dialogsOf (*editor).size(), 1);
        EXPECT_TRUE (saveAtBothScales (*editor, editor->getLocalBounds(), "editor-message-" + theme));
        // The next count expects exactly one dialog, so this one has to be gone first.
        cmn::closeAllDialogs (*editor);

        // The callback from make() keeps a reference to this object, so the dialog that uses it is
        // closed before the loop pass ends. The recorded answer itself is not checked.
        Answer answer;
        cmn::PluginProcessor::makeAskUserContent (
            editor, "You are about to overwrite an existing preset! Are you sure you want to continue?",
            answer.make(), "Okay");
        ASSERT_EQ (dialogsOf (*editor).size(), 1);
        EXPECT_TRUE (saveAtBothScales (*editor, editor->getLocalBounds(), "editor-dialog-" + theme));
        cmn::closeAllDialogs (*editor);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}

// What the standalone program tells of its settings files, as it shows it over
// the editor: a refused file of either kind set aside, with its reason; a stored
// state or device set-up that could not be read, and the copy that keeps it (with
// the device used instead of the set-up); a failed save of each
// file, one of them because it would be too large to read back.
TEST (EditorScreenshots, SettingsFileMessagesInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();

    const auto options = cmn::StndlProperties::makeOptions ("Corvane-MudHowl");
    const auto userFile = cmn::StndlProperties::userFileFor (options);
    userFile.getParentDirectory().createDirectory();
    // Written before open() below, which has to meet a file it refuses; otherwise there is no
    // refusal message to show.
    ASSERT_TRUE (userFile.replaceWithText ("<NOTPROPERTIES/>"));
    cmn::StndlProperties refused;
    refused.open (options, userFile.getParentDirectory().getChildFile ("no_common"));
    userFile.getParentDirectory().getChildFile ("Corvane-MudHowl.settings_damaged").deleteFile();
    // Read by the store that the editor's processor makes.
    ASSERT_TRUE (cmn::SettingsFile::getOptions ("_plugin", ".config").getDefaultFile().replaceWithText ("<GlobalSettings><Colours/>"));

    ProductEditorOnScreen open;
    auto* editor = open.editor;
    ASSERT_NE (editor, nullptr);
    auto store = cmn::SettingsFile::getInstance();
    auto& settings = store->getSettingsTree();

    using App = cmn::StndlPluginApp;
    // The failures are made up as Result values, so no disk has to be full; only the two refusal
    // messages come from files really read.
    const juce::StringArray messages {
        refused.getRefusalMessage(),
        store->getRefusalMessage(),
        App::describeRefusedState (userFile, cmn::StndlProperties::nextDamagedName (userFile)),
        App::describeRefusedSetup (userFile, cmn::StndlProperties::nextDamagedName (userFile),
                                   "the JACK device \"system\" at 48000 Hz with blocks of 256 samples", {}),
        App::describeFailedSave (App::propertiesContent, userFile, juce::Result::fail ("Not a directory"), false),
        App::describeFailedSave (App::propertiesContent, userFile,
                                 juce::Result::fail ("it would be larger than 16 MiB, the most the program reads back"), false),
        App::describeFailedSave (App::settingsContent, store->getFile(), juce::Result::fail ("No space left on device"), false),
    };
    // Matched to messages by index, seven of each, so a new message needs a name at the same
    // place. Index 3 in the dark theme gives "editor-settings-setup-not-read-Dark.png".
    const char* names[] = { "refused", "global-refused", "state-not-read", "setup-not-read", "properties-not-saved", "properties-too-large", "settings-not-saved" };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);

        for (int i = 0; i < messages.size(); ++i)
        {
            // Result::fail() replaces an empty text with a general one, so a missing message would
            // still bring up a dialog; it has to be caught here.
            ASSERT_TRUE (messages[i].isNotEmpty());
            open.processor.showErrorMessage (juce::Result::fail (messages[i]), nullptr);
            // The dialog is waited for with the message loop running, not expected as soon as the
            // call returns.
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }));
            EXPECT_TRUE (saveAtBothScales (*editor, editor->getLocalBounds(), "editor-settings-" + juce::String (names[i]) + "-" + theme));
            cmn::closeAllDialogs (*editor);
        }
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}

// The toolbar (with the B state active in the second picture, so both toggle
// looks are seen) and the open main menu with a hovered row, in each theme.
TEST (EditorScreenshots, ToolbarAndOpenMainMenuInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    // Declared before the processor, so the standalone flag is set when the processor is made and
    // is reset only after it is gone.
    WrapperScope scope (true);
    MudHowlProcessor p;
    auto* editor = dynamic_cast<MudHowlEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    auto* panel = editor->getMainMenuPanel();
    ASSERT_NE (panel, nullptr);
    editor->getMainMenuItems().push_back ({ "Quit", [] {} });
    p.getPresetManager()->loadPreset (*p.getPresetManager()->defaultPreset);

    // Also true before an animation has begun, so the waits below ask for the panel's position or
    // visibility as well.
    auto settled = [&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (panel); };
    const juce::Rectangle<int> strip { 0, 0, editor->getWidth(), cmn::PluginEditor::barHeight };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        EXPECT_TRUE (saveAtBothScales (*editor, strip, "toolbar-" + theme));

        p.getPresetManager()->switchABStates();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->getToolbar()->getStateBButton().getToggleState(); }));
        EXPECT_TRUE (saveAtBothScales (*editor, strip, "toolbar-stateB-" + theme));
        // Goes back to state A, so that the next theme's first toolbar picture starts from there.
        // The theme was set without an undo manager and is not part of this history.
        p.getUndoManager().undo();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->getToolbar()->getStateAButton().getToggleState(); }));

        panel->showOrHide (true);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return settled() && panel->getX() == 0; }));
        auto& list = *dynamic_cast<juce::ListBox*> (panel->getContent()->getChildComponent (0));
        // Makes the list read its rows again, since "Quit" was added to the items from outside.
        list.updateContent();
        // A mouse move with no button held, which makes the row under it look hovered. The peer
        // expects positions relative to its own component, so the point (100, 19) of the list is
        // converted first.
        if (auto* peer = editor->getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->getComponent().getLocalPoint (&list, juce::Point<int> (100, 19)).toFloat(),
                                    juce::ModifierKeys::noModifiers, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        EXPECT_TRUE (saveAtBothScales (*editor, editor->getLocalBounds(), "main-menu-" + theme));

        panel->showOrHide (false);
        // The panel has to be hidden before the next pass takes pictures of the toolbar.
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return settled() && ! panel->isVisible(); }));
    }

    settings.setProperty ("theme_name", "Default", nullptr);
    closeEditor (p);
}

// The main window's sign that the standalone program has no audio, and its
// tooltip with the reason, in each theme.
TEST (EditorScreenshots, NoAudioSignInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    WrapperScope scope (true);
    const juce::String reason ("JACK offers no audio device: is the JACK server running?");
    auto& published = cmn::getAppAdapter()->audioProblem;
    // Set before the processor and editor are made, and emptied at the end because the adapter
    // outlives this test.
    published = reason;

    MudHowlProcessor p;
    auto* editor = p.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
    auto* panel = dynamic_cast<cmn::PluginControlPanelCompact*> (dynamic_cast<cmn::PluginEditor&> (*editor).getCompactPanel());
    ASSERT_NE (panel, nullptr);
    auto& sign = panel->getNoAudioSign();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return sign.isShowing(); }));
    auto* tips = dynamic_cast<cmn::PluginEditor&> (*editor).getTooltipWindow();
    ASSERT_NE (tips, nullptr);
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        // Saved at 100% only; savePng takes the name as it is, so the extension is added here.
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-no-audio-" + theme + ".png"));

        // Shown directly, without waiting for a hover; displayTip takes a screen position, hence
        // the conversion.
        tips->displayTip (sign.localPointToGlobal (juce::Point<int> (40, 14)), sign.getTooltip());
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return tips->isVisible(); }));
        // A snapshot paints a component with its children and no other desktop windows, so the tip
        // is in the picture only as a child of the editor.
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                              "editor-no-audio-tooltip-" + theme + ".png"));
        // Otherwise the tip would still be over the next theme's plain picture, and the wait for
        // it would pass at once.
        tips->hideTip();
    }

    settings.setProperty ("theme_name", "Default", nullptr);
    published = juce::String();
    // The editor has to be deleted before its processor, which goes at the end of this scope.
    closeEditor (p);
}
