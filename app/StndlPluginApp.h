#pragma once

#include "app/StndlProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class IAppAdapter;
class StndlPluginFrameWnd;
class StndlPluginHolder;

/**
    The standalone application: opens the properties files, creates the holder
    (processor, audio device, player) and the main window at start-up, and takes
    them down in the reverse order at shutdown, saving the device set-up and the
    processor's state on the way.

    Without an X display it says so on standard error and ends with a non-zero
    status before anything else is built. Only one copy runs at a time.

    Message thread.
*/
class StndlPluginApp : public juce::JUCEApplication
{
public:
    /** A quit request that had to close modal components is retried this much later. */
    static constexpr int quitRetryMs = 100;

    /** Sets what the application factory sets before anything starts: the global
        scale 1.0, the standalone flag and the storage options. Opens no file. */
    StndlPluginApp();
    ~StndlPluginApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    StndlPluginHolder* getHolder() const noexcept { return holder.get(); }

private:
    // The one fetch of the application adapter on the application's side.
    std::shared_ptr<IAppAdapter> adapter;
    std::unique_ptr<StndlPluginHolder> holder;
    juce::PropertiesFile::Options storageOptions;
    StndlProperties appProperties;
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};

} // namespace cmn
