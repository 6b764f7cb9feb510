#pragma once

#include "app/LostDisplayHandler.h"
#include "app/QuitSignals.h"
#include "app/SaveFailureNotes.h"
#include "app/SingleInstance.h"
#include "app/StndlProperties.h"
#include "processor/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace cmn
{

class IAppAdapter;
class StndlPluginFrameWnd;
class StndlPluginHolder;
class StndlStateSaver;

/**
    The standalone application: opens the properties files, creates the holder
    (processor, audio device, player) and the main window at start-up, and takes
    them down in the reverse order at shutdown, saving the device set-up and the
    processor's state on the way.

    While it runs, the processor's state and the device set-up are written at
    most StndlStateSaver::savePeriodMs after they change, so that a crash loses
    no more than that.

    What the user must know of the settings files is told in the window, once
    it is up, and written to the log: a settings file that was refused and set
    aside, with the reason; a stored audio device set-up that could not be read,
    with the device used instead, and a stored pedal state that could not be
    read, each with the one copy of the file that keeps them; and a failed save of either settings
    file, once per file and cause until that file saves again. A save that fails at quit, with the window
    gone, goes to standard error and then to the log, which may lie on a disk that hangs.

    Without an X display it says so and ends with status 1 before anything else
    is built. Only one copy at a time uses the settings folder (SingleInstance),
    and it takes that folder before anything reads or writes in it: a second
    start brings the running copy's window to the front and ends, saying so on
    standard error, where a start says all it has to say; a start while a copy quits waits for it to end and then
    opens its own window. A start whose lock cannot be used, or that finds a copy
    it cannot reach, ends with status 1 and says why on standard error, rather
    than risk running beside a copy. A start that does not run writes only a line
    to the log of starts (PluginLogger::appendToStartsLog). A copy that runs
    writes in the settings folder only while it holds the folder's lock, and
    only in a folder of the user's own (SettingsFolderKeeper): once another copy
    took it (the lock file or the folder was removed under this one), this copy
    says so once, in the window, and saves nothing more; a folder that is not
    the user's own receives nothing, and each failed save says why.

    SIGINT (Ctrl-C), SIGTERM and SIGHUP quit it cleanly: shutdown() saves what
    is pending, and it ends with status 0; a start asked so before it took the
    settings folder just ends, with status 0 and nothing written. A start that
    waits for another copy and is ended so writes only its line in the log of
    starts, and ends with 128 + the signal's number. When the X server goes
    away, what is pending is saved (the window is not touched; with the message
    thread held, what the periodic save stored) and it ends with status 1, within
    LostDisplayHandler::endLimitMs whatever the save does; gone in a quit's last
    second, the run ends with the quit's status all the same.

    The periodic and deferred saves are written by the settings writer's
    thread (SettingsWriter): a disk that hangs in a save never freezes the
    window. A quit waits for saves under way at most saveWaitMs; when they have
    not ended by then it says on standard error and in the log what was not
    saved, and ends with status 1. Whatever else a quit meets, the process ends
    once the quit has stood still for quitLimitMs (EndWatchdog).

    Message thread.
*/
class StndlPluginApp : public juce::JUCEApplication,
                       private SettingsFile::Listener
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
    /** True only to keep JUCE's own hand-over out of the way, which does nothing
        on Linux: SingleInstance lets one copy run at a time instead. */
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** Brings the window forward (restoring it when minimised). */
    void anotherInstanceStarted (const juce::String&) override;
    void systemRequestedQuit() override;

    StndlPluginHolder* getHolder() const noexcept { return holder.get(); }

    /** The text that tells of a failed save of a file, with the system's reason,
        and what lies where the file was to be saved as the settings writer last
        saw it (SettingsFilesSeen::lastSeen); atQuit for the last save, after which
        nothing is tried again. */
    static juce::String describeFailedSave (const juce::String& whatWasLost, const juce::File& file,
                                            const juce::Result& result, bool atQuit);

    /** The text that tells of a stored pedal state that could not be read from
        file, and of the copy of the file that keeps it (an empty file when none
        could be made). */
    static juce::String describeRefusedState (const juce::File& file, const juce::File& copy);

    /** The text that tells why a start ends when its one-copy lock could not be
        used (SingleInstance::getFailure()). */
    static juce::String describeFailedClaim (const juce::String& applicationName, const juce::String& failure);

    /** The text that tells the user that this copy's changes are no longer saved,
        since another copy (process pid, 0 when unknown) took the settings folder. */
    static juce::String describeLostSettingsFolder (const juce::String& applicationName, const juce::File& settingsFolder, int pid);

    /** The text that tells why a start ends when the copy that uses the settings
        folder (process pid, 0 when unknown) cannot be reached, and why not. */
    static juce::String describeUnreachable (const juce::String& applicationName, const juce::File& settingsFolder,
                                             int pid, const juce::String& why);

    /** The text that tells of a stored audio device set-up that could not be read
        from file, of the device used instead (StndlPluginHolder::describeDeviceInUse,
        empty when none could be opened, then with the audio problem that says
        why), and of the copy of the file that keeps it. */
    static juce::String describeRefusedSetup (const juce::File& file, const juce::File& copy,
                                              const juce::String& deviceInUse, const juce::String& audioProblem);

    /** What is lost when the properties file or the global settings file cannot be written. */
    static constexpr const char* propertiesContent = StndlProperties::contentDescription;
    static constexpr const char* settingsContent = SettingsFile::contentDescription;

    /** How long a quit waits for saves under way (a disk that hangs), ms: then
        it says what was not saved and ends with EndWatchdog::exitStatus. */
    static constexpr int saveWaitMs = 2000;

    /** How long a quit may stand still (its thread waiting, not working)
        before the process ends without it, ms. */
    static constexpr int quitLimitMs = 10000;

    /** The text that tells that a quit gave up on saves under way, which
        SettingsWriter::describeUnfinished describes. */
    static juce::String describeUnfinishedSaves (const juce::String& unfinished);

private:
    enum class Phase
    {
        starting, // nothing can be shown yet: what must be told waits for the window
        running,
        quitting  // the window is gone: the log and standard error only
    };

    /** Whether this copy may run; says why not when it may not. */
    bool claimInstance();
    /** Says on standard error and in the log of starts why this start ends, with that status. */
    void refuseStart (const juce::String& text, int status = 1);
    /** What a quit saves, for a run whose window can no longer be used: the X
        server went away. */
    void saveBeforeDisplayLoss();
    /** The same from another thread, beside a message thread that may still
        run: only what is already stored is written. */
    void saveStoredBeforeDisplayLoss();
    static juce::String describeDisplayLoss (const juce::String& whatWasSaved);
    static juce::String describeProcess (int pid);
    /** Says on standard error and in the log what the user must know of this copy's lock. */
    void reportLockProblem (const juce::String& text);
    /** True for a failed save whose cause, another copy holding the settings folder, was told already. */
    bool wasToldAsLost (const juce::Result& result) const;
    void settingsSaved (const juce::Result& result) override;
    void propertiesWritten (const juce::Result& result);
    /** Waits for the saves under way until due (a millisecond counter; the
        first call of a quit sets it saveWaitMs from then), then tells their
        results; when they did not end by then, says what was not saved and
        ends the process. */
    void finishSaves (std::optional<juce::uint32>& due);
    void tellUser (const juce::String& text);

    // Declared first, so that they go last, after everything that writes: a
    // signal quits as long as anything runs, and the lock is held until the
    // process ends.
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<SingleInstance> instance;
    // The one fetch of the application adapter on the application's side, once
    // this copy holds the settings folder: the adapter loads the settings.
    std::shared_ptr<IAppAdapter> adapter;
    std::unique_ptr<StndlPluginHolder> holder;
    juce::PropertiesFile::Options storageOptions;
    StndlProperties appProperties;
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;
    std::shared_ptr<SettingsFile> settingsStore;
    std::unique_ptr<StndlStateSaver> stateSaver;
    SaveFailureNotes propertiesFailures, settingsFailures;
    juce::StringArray untold;
    Phase phase = Phase::starting;
    // Set once the properties are open: before that a lost display leaves nothing to save.
    std::atomic<bool> settingsOpen { false };
    // Declared last, so that it goes first: a last save that another thread
    // starts uses what is declared above, and none starts once it went.
    std::unique_ptr<LostDisplayHandler> displayLoss;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};

} // namespace cmn
