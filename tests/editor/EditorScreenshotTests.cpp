#include "EditorTestHelpers.h"

#include "editor/ShellHelpers.h"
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
    WrapperScope scope (true);
    MudHowlProcessor p;
    auto* editor = p.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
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
    closeEditor (p);
}
