#include "EditorTestHelpers.h"

#include "controls/panels/PluginControlPanelCompact.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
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
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
}

bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = screenshotFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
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
        settings.setProperty ("theme_name", theme, nullptr);
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-empty-" + theme + ".png"));

        Answer answer;
        cmn::PluginProcessor::makeAskUserContent (
            editor, "You are about to overwrite an existing preset! Are you sure you want to continue?",
            answer.make(), "Okay");
        ASSERT_EQ (dialogsOf (*editor).size(), 1);
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-dialog-" + theme + ".png"));
        cmn::closeAllDialogs (*editor);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}

// The toolbar (with the B state active in the second picture, so both toggle
// looks are seen) and the open main menu with a hovered row, in each theme.
TEST (EditorScreenshots, ToolbarAndOpenMainMenuInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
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

    auto settled = [&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (panel); };
    const juce::Rectangle<int> strip { 0, 0, editor->getWidth(), cmn::PluginEditor::barHeight };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (strip), "toolbar-" + theme + ".png"));

        p.getPresetManager()->switchABStates();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->getToolbar()->getStateBButton().getToggleState(); }));
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (strip), "toolbar-stateB-" + theme + ".png"));
        p.getUndoManager().undo();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->getToolbar()->getStateAButton().getToggleState(); }));

        panel->showOrHide (true);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return settled() && panel->getX() == 0; }));
        auto& list = *dynamic_cast<juce::ListBox*> (panel->getContent()->getChildComponent (0));
        list.updateContent();
        if (auto* peer = editor->getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->getComponent().getLocalPoint (&list, juce::Point<int> (100, 19)).toFloat(),
                                    juce::ModifierKeys::noModifiers, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "main-menu-" + theme + ".png"));

        panel->showOrHide (false);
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
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-no-audio-" + theme + ".png"));

        tips->displayTip (sign.localPointToGlobal (juce::Point<int> (40, 14)), sign.getTooltip());
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return tips->isVisible(); }));
        EXPECT_TRUE (savePng (editor->createComponentSnapshot (editor->getLocalBounds()),
                              "editor-no-audio-tooltip-" + theme + ".png"));
        tips->hideTip();
    }

    settings.setProperty ("theme_name", "Default", nullptr);
    published = juce::String();
    closeEditor (p);
}
