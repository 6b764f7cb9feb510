#pragma once

#include "TestHelpers.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsWriter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The store's folder, emptied around each test, and what the tests of the
    settings store read and write there. */
namespace settingsfiletests
{
using cmn::SettingsFile;

const char* const validSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<GlobalSettings view_mode="3" theme_name="Dark" marker="kept">
  <RecentPaths/>
  <Colours/>
  <ActiveThemes first="Default" second="Dark"/>
</GlobalSettings>
)";

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder().deleteRecursively();
    }

    void TearDown() override
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        folder().deleteRecursively();
    }

    static juce::File folder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    }

    static juce::File settingsFile() { return folder().getChildFile ("Corvane-MudHowl_plugin.config"); }
    static juce::File backupFile() { return folder().getChildFile ("Corvane-MudHowl_plugin.config_bak"); }

    static void writeSettings (const juce::String& text)
    {
        folder().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, nullptr));
    }

    /** The store, loaded, once the save that loading hands to the settings
        writer has ended: the start never waits for it, a test of the file does. */
    static std::shared_ptr<SettingsFile> loadStore()
    {
        auto store = SettingsFile::getInstance();
        EXPECT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        return store;
    }

    static std::unique_ptr<juce::XmlElement> readSavedXml()
    {
        return juce::XmlDocument::parse (settingsFile());
    }

    static juce::StringArray childTags (const juce::XmlElement& e)
    {
        juce::StringArray tags;
        for (auto* c : e.getChildIterator())
            tags.add (c->getTagName());
        return tags;
    }
};

struct RecordingListener final : SettingsFile::Listener
{
    void settingChanged (const juce::Identifier& name, const juce::var& value) override
    {
        heard.add (name.toString() + "=" + value.toString());
        if (onChange)
            onChange();
    }

    juce::StringArray heard;
    std::function<void()> onChange;
};
} // namespace settingsfiletests
