#pragma once

#include "EditorTestHelpers.h"

#include "editor/PluginLatestVersionChecker.h"
#include "look/FakeOpener.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

namespace updatetest
{

/** Counts the hand-overs of a checker. */
struct Listener : cmn::PluginLatestVersionChecker::Listener
{
    void versionCheckFinished (cmn::PluginLatestVersionChecker&) override { ++calls; }
    int calls = 0;
};

using testhelpers::FakeOpener;

/** The program's own version text, as the editor gives it to its checker. */
inline juce::String ownVersion()
{
    return cmn::getAppAdapter()->getVersionString();
}

inline juce::File screenshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
}

inline bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = screenshotFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void setTheme (const juce::String& theme)
{
    cmn::SettingsFile::getInstance()->getSettingsTree().setProperty ("theme_name", theme, nullptr);
}

/** The editor with what it shows, in every theme: name-<theme>.png. */
inline void saveSnapshot (juce::Component& editor, const juce::String& name)
{
    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        setTheme (theme);
        EXPECT_TRUE (savePng (editor.createComponentSnapshot (editor.getLocalBounds()), name + "-" + theme + ".png"));
    }
    setTheme ("Default");
}

/** Opens a message with show() in each theme (a message box takes its colours
    when it is made), saves the editor as name-<theme>.png and closes it. */
inline void snapshotMessageInEveryTheme (juce::Component& editor, const juce::String& name,
                                         const std::function<void()>& show)
{
    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        setTheme (theme);
        show();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editortest::dialogsOf (editor).size() == 1; }, 15000));
        EXPECT_TRUE (savePng (editor.createComponentSnapshot (editor.getLocalBounds()), name + "-" + theme + ".png"));
        cmn::closeAllDialogs (editor);
    }
    setTheme ("Default");
}

/** The text a message box shows. */
inline juce::String messageText (cmn::FullClientDialog::MessageBox& box)
{
    return box.getDescription();
}

} // namespace updatetest
