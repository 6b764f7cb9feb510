#pragma once

#include "look/LookWithCurrentTheme.h"
#include "processor/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace settingstest
{

/** The shared look in a theme, made the default look as the editor makes it,
    for as long as the scope lives. */
struct LookScope
{
    explicit LookScope (const juce::String& theme = "Default")
    {
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        apply (theme);
    }

    ~LookScope() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    void apply (juce::String theme, juce::Component* notify = nullptr)
    {
        juce::Component dummy;
        cmn::applyThemeAndFont (*look, *settings, notify != nullptr ? *notify : dummy, theme, true);
    }

    // The settings store lives as long as the look, as it does beside the
    // editor: values bound to it keep following the same tree.
    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getInstance();
    std::shared_ptr<cmn::CvLook> look = cmn::CvLook::getSharedInstance();
};

/** Saves a snapshot as build/screenshots/<name>.png (the folder of
    MUDHOWL_SCREENSHOT_DIR when set, else "screenshots" beside the test binary). */
inline void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    auto folderName = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_SCREENSHOT_DIR", {});
    const auto folder = folderName.isNotEmpty()
                          ? juce::File (folderName)
                          : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace settingstest
