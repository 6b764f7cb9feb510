#include "app/StndlPluginApp.h"

#include "app/StndlDialogs.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "app/StndlStateSaver.h"
#include "app/EndWatchdog.h"
#include "look/RepaintPacer.h"
#include "look/XWindowQueries.h"
#include "processor/PluginLogger.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsFilesSeen.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"
#include "processor/StandardError.h"

#include <unistd.h>

namespace cmn
{

StndlPluginApp::StndlPluginApp()
{
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    cmn::isStandaloneApp = true;
    // The adapter's product string, without the adapter: making it loads the
    // settings, which waits until this copy holds their folder.
    storageOptions = StndlProperties::makeOptions (IAppAdapter::productString);
}

StndlPluginApp::~StndlPluginApp()
{
    // The displays close after the application went: a server gone meanwhile
    // ends the process with what the run ends with.
    if (displayLoss != nullptr)
        displayLoss->setStatusAfterwards (getApplicationReturnValue());

    // The lock outlives the rest of the application, which can no longer hear
    // what it tells.
    if (instance != nullptr)
    {
        instance->onProblem = nullptr;
        instance->onLostSettingsFolder = nullptr;
    }
}

const juce::String StndlPluginApp::getApplicationName()
{
    return adapter != nullptr ? adapter->getProductName() : juce::String (IAppAdapter::productString);
}

const juce::String StndlPluginApp::getApplicationVersion()
{
    // Nothing asks before initialise() fetched the adapter.
    return adapter != nullptr ? adapter->getVersionString() : juce::String();
}

void StndlPluginApp::initialise (const juce::String&)
{
    // JUCE would only fail later, inside Xlib or GLX, when the window shows.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        const auto* display = std::getenv ("DISPLAY");
        refuseStart (getApplicationName() + " needs a graphical display, but no X display could be opened (DISPLAY is "
                     + (display != nullptr ? "\"" + juce::String (display) + "\"" : juce::String ("not set")) + ").");
        quit();
        return;
    }

    // Before the wait for another copy, which they end; from here on each of
    // them ends the program through the one quit path.
    quitSignals = std::make_unique<QuitSignals> ([this] (int) { quit(); });
    // In place of JUCE's, which the display's opening above installed.
    displayLoss = std::make_unique<LostDisplayHandler> ([this] { saveBeforeDisplayLoss(); },
                                                        [this] { saveStoredBeforeDisplayLoss(); },
                                                        LostDisplayHandler::connectionOf (jucesDisplay()));

    // Asked to end before it took the settings folder: nothing was started
    // that a quit would have to save or tell, so the start just ends.
    if (quitSignals->takePending() != 0)
    {
        quit();
        return;
    }

    // Before anything reads or writes in the settings folder or the log folder:
    // a start that does not run leaves both as they were.
    if (! claimInstance())
    {
        quit();
        return;
    }

    adapter = getAppAdapter();

    juce::LookAndFeel::getDefaultLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0x00000000));

    // Before the first window, so that none starts a display-rate timer.
    RepaintPacer::holdDisplayRate();

    appProperties.open (storageOptions);
    settingsOpen = true;
    appProperties.onWritten = [this] (const juce::Result& result) { propertiesWritten (result); };

    if (appProperties.getRefusalMessage().isNotEmpty())
        untold.add (appProperties.getRefusalMessage());

    auto created = std::make_unique<StndlPluginHolder> (*adapter, appProperties.getUserSettings(), false);
    adapter->deviceManager = &created->getDeviceManager();
    holder = std::move (created);

    // One copy keeps whatever could not be read, before a save replaces it.
    if (holder->wasStoredSetupRefused() || holder->wasStoredStateRefused())
    {
        const auto userFile = StndlProperties::userFileFor (storageOptions);
        const auto copy = appProperties.keepCopy();

        if (holder->wasStoredSetupRefused())
            untold.add (describeRefusedSetup (userFile, copy, holder->describeDeviceInUse(), holder->getAudioProblem()));

        if (holder->wasStoredStateRefused())
            untold.add (describeRefusedState (userFile, copy));
    }

    // The store loaded, and saved what loading changed, when the processor fetched it, before anyone listened.
    settingsStore = SettingsFile::getInstance();
    if (settingsStore->getRefusalMessage().isNotEmpty())
        untold.add (settingsStore->getRefusalMessage());
    settingsSaved (settingsStore->getLastSaveResult());
    settingsStore->addListener (this);

    mainWindow = std::make_unique<StndlPluginFrameWnd> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        holder.get(),
        settingsStore);

    mainWindow->placeAndShow();

    if (auto* processor = holder->getProcessor())
        stateSaver = std::make_unique<StndlStateSaver> (*processor, holder->getDeviceManager(), [this]
        {
            if (holder != nullptr)
                holder->storeState();
            appProperties.saveInBackground();
        });

    phase = Phase::running;

    for (const auto& text : untold)
        tellUser (text);

    untold.clear();
}

bool StndlPluginApp::claimInstance()
{
    const auto name = getApplicationName();
    // The folder of both settings files, and of the logs.
    const auto settingsFolder = StndlProperties::userFileFor (storageOptions).getParentDirectory();
    instance = std::make_unique<SingleInstance> (name, settingsFolder);
    instance->onProblem = [this] (const juce::String& text) { reportLockProblem (text); };

    const auto outcome = instance->claim (SingleInstance::waitLimitMs, [this, &name] (SingleInstance::Waiting why)
    {
        StandardError::write (why == SingleInstance::Waiting::quitting
                                  ? "Waiting for the other copy of " + name + " to quit..."
                                  : "The other copy of " + name + describeProcess (instance->getHolder()) + " does not answer yet: waiting up to "
                                        + juce::String (SingleInstance::waitLimitMs / 1000) + " s for it to answer or quit...");
    }, quitSignals->getPendingFd());

    switch (outcome)
    {
        case SingleInstance::Outcome::first:
            if (const auto listening = instance->listen ([this] { anotherInstanceStarted ({}); }); listening.failed())
                reportLockProblem (listening.getErrorMessage());

            // From here on only while this copy's lock is the folder's.
            instance->onLostSettingsFolder = [this, name, settingsFolder] (int other)
            {
                const auto text = describeLostSettingsFolder (name, settingsFolder, other);
                // Also where no log can be written; at quit the log's fallback says it there.
                if (phase == Phase::running)
                    StandardError::write (text);
                tellUser (text);
            };
            instance->keepSettingsFolder();
            return true;

        case SingleInstance::Outcome::handedOver:
        {
            const auto text = name + " is already running: its window was brought to the front.";
            StandardError::write (text);
            PluginLogger::appendToStartsLog (text);
            return false;
        }

        case SingleInstance::Outcome::stuck:
            refuseStart (name + " did not start: another copy of it" + describeProcess (instance->getHolder()) + " holds "
                         + instance->lockFile().getFullPathName() + " but neither answered nor quit within "
                         + juce::String (SingleInstance::waitLimitMs / 1000) + " s. End it, then start " + name + " again.");
            return false;

        case SingleInstance::Outcome::unreachable:
            refuseStart (describeUnreachable (name, settingsFolder, instance->getHolder(), instance->getFailure()));
            return false;

        case SingleInstance::Outcome::failed:
            refuseStart (describeFailedClaim (name, instance->getFailure()));
            return false;

        case SingleInstance::Outcome::cancelled:
            // Asked to end before it waited for anything: it ends as a start
            // asked before the claim does, with nothing to tell.
            quitSignals->takePending();
            return false;

        case SingleInstance::Outcome::interrupted:
        {
            // Taken here, so that the quit path never hears of it: this start never ran.
            const auto signal = quitSignals->takePending();
            refuseStart (name + " did not start: " + QuitSignals::nameOf (signal) + " ended it while it waited for another copy of it"
                             + describeProcess (instance->getHolder()) + ", which holds " + instance->lockFile().getFullPathName() + ".",
                         128 + signal);
            return false;
        }
    }

    return false;
}

juce::String StndlPluginApp::describeProcess (int pid)
{
    return pid > 0 ? " (process " + juce::String (pid) + ")" : juce::String();
}

juce::String StndlPluginApp::describeFailedClaim (const juce::String& name, const juce::String& failure)
{
    return name + " did not start: it lets one copy of itself at a time use its settings folder, and " + failure
         + ". Were it to start now, it could run beside a copy that runs already and share its settings file."
         + " Remove what is in the way, then start " + name + " again.";
}

juce::String StndlPluginApp::describeUnreachable (const juce::String& name, const juce::File& settingsFolder, int pid,
                                                  const juce::String& why)
{
    return name + " did not start: another copy of it" + describeProcess (pid) + " uses the settings folder "
         + settingsFolder.getFullPathName() + ", and it cannot be reached to bring its window forward: " + why
         + ". Go to that copy's window, or end it, then start " + name + " again.";
}

juce::String StndlPluginApp::describeLostSettingsFolder (const juce::String& name, const juce::File& settingsFolder, int pid)
{
    return "The changes made in this window are no longer saved: another copy of " + name + describeProcess (pid)
         + " now uses the settings folder " + settingsFolder.getFullPathName()
         + ". This copy keeps its changes until it quits, and writes nothing over the other copy's. Carry on in the other copy's window.";
}

void StndlPluginApp::reportLockProblem (const juce::String& text)
{
    // Said before the log opens, standard error keeps the line for it. Any
    // thread may tell this: a take of the settings folder for a bounded wait
    // runs on the settings writer's taker.
    StandardError::write (text);

    if (PluginLogger::isLogOpen())
        juce::Logger::writeToLog (text);
}

void StndlPluginApp::refuseStart (const juce::String& text, int status)
{
    StandardError::write (text);
    // Only a line in a log of its own: a start that does not run prunes, marks
    // and replaces no log of a run.
    PluginLogger::appendToStartsLog (text);
    setApplicationReturnValue (status);
}

void StndlPluginApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->bringToFront();
}

namespace
{
/** What lies where the file was to be saved, as the settings writer last saw
    it: the folder the save was handed may have been moved aside, or removed,
    since, and the file may never have been made. */
juce::String describeWhatTheFileHolds (const juce::File& file)
{
    const auto seen = SettingsFilesSeen::lastSeen (file);
    if (! seen.has_value())
        return "The file keeps what it held before";
    if (seen->removedFolder != juce::File())
        return "The folder it lay in, " + seen->removedFolder.getFullPathName() + ", was removed";

    const auto named = seen->file == file ? juce::String ("The file") : seen->describeFile();
    return named + (seen->exists ? " keeps what it held before" : " was not made");
}

/** A description of what a file keeps, inside a sentence. */
juce::String lowerFirst (const juce::String& description)
{
    return description.substring (0, 1).toLowerCase() + description.substring (1);
}
} // namespace

juce::String StndlPluginApp::describeFailedSave (const juce::String& whatWasLost, const juce::File& file,
                                                 const juce::Result& result, bool atQuit)
{
    return whatWasLost + " could not be saved to " + file.getFullPathName() + " (" + result.getErrorMessage() + "). "
         + describeWhatTheFileHolds (file) + (atQuit ? "." : ", and saving is tried again after the next change.");
}

namespace
{
juce::String describeCopy (const juce::File& copy, const juce::String& whatItKeeps)
{
    return copy != juce::File() ? "The file was copied as " + copy.getFullPathName() + ", which keeps the stored " + whatItKeeps + "."
                                : juce::String ("The file could not be copied, so nothing is saved over it.");
}
} // namespace

juce::String StndlPluginApp::describeRefusedState (const juce::File& file, const juce::File& copy)
{
    return "The pedal's state stored in " + file.getFullPathName() + " could not be read, so the pedal starts from its defaults. "
         + describeCopy (copy, "state");
}

juce::String StndlPluginApp::describeRefusedSetup (const juce::File& file, const juce::File& copy,
                                                   const juce::String& deviceInUse, const juce::String& audioProblem)
{
    return "The audio device set-up stored in " + file.getFullPathName() + " could not be read, "
         + (deviceInUse.isNotEmpty() ? "so the program uses the default device instead: " + deviceInUse + ". "
                                     : "and the default device used instead could not be opened"
                                           + (audioProblem.isNotEmpty() ? " (" + audioProblem + "). " : juce::String (". ")))
         + describeCopy (copy, "set-up");
}

void StndlPluginApp::tellUser (const juce::String& text)
{
    if (phase == Phase::starting)
    {
        untold.add (text);
        return;
    }

    // To the log, or to standard error when none is open; at quit to both,
    // standard error first: the log may lie on the disk that holds a save up.
    const auto logged = PluginLogger::isLogOpen();
    if (! logged || phase == Phase::quitting)
        StandardError::write (text);

    if (logged)
        juce::Logger::writeToLog (text);

    if (phase == Phase::quitting)
        return;

    if (auto* processor = dynamic_cast<PluginProcessor*> (holder != nullptr ? holder->getProcessor() : nullptr))
        processor->showErrorMessage (juce::Result::fail (text), nullptr);
}

bool StndlPluginApp::wasToldAsLost (const juce::Result& result) const
{
    // Saves refused once another copy took the folder were told once, together.
    return result.failed() && instance != nullptr && instance->hasLostSettingsFolder();
}

void StndlPluginApp::propertiesWritten (const juce::Result& result)
{
    if (wasToldAsLost (result))
        return;

    // What the window already told is not told again; at quit the log hears every failure.
    if (propertiesFailures.isNews (result) || (result.failed() && phase == Phase::quitting))
        tellUser (describeFailedSave (propertiesContent, StndlProperties::userFileFor (storageOptions),
                                      result, phase == Phase::quitting));
}

void StndlPluginApp::settingsSaved (const juce::Result& result)
{
    if (wasToldAsLost (result))
        return;

    if (settingsFailures.isNews (result) || (result.failed() && phase == Phase::quitting))
        tellUser (describeFailedSave (settingsContent, settingsStore->getFile(), result, phase == Phase::quitting));
}


void StndlPluginApp::systemRequestedQuit()
{
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (quitRetryMs, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    if (mainWindow != nullptr)
        mainWindow->closeButtonPressed();
    else
        quit();
}

juce::String StndlPluginApp::describeDisplayLoss (const juce::String& whatWasSaved)
{
    return "The connection to the X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).quoted() + " was lost: "
         + IAppAdapter::productString + (whatWasSaved.isNotEmpty() ? " saved " + whatWasSaved + ", and" : juce::String()) + " ends.";
}

void StndlPluginApp::saveBeforeDisplayLoss()
{
    // As shutdown() saves, without a window: what is told goes to the log and
    // to standard error. Later starts wait for the lock, which goes with the process.
    phase = Phase::quitting;
    if (instance != nullptr)
        instance->stopListening();

    // Saved before anything is told: a standard stream may lead nowhere by now.
    // Written here, in the last save's turn.
    if (holder != nullptr)
        holder->storeState();
    juce::StringArray notSaved;
    if (! appProperties.saveIfNeeded())
        notSaved.add (propertiesContent);
    if (settingsStore != nullptr && ! settingsStore->saveSettings())
        notSaved.add (notSaved.isEmpty() ? juce::String (settingsContent) : lowerFirst (settingsContent));

    LostDisplayHandler::lastSaveEnded();
    if (notSaved.isEmpty())
        tellUser (describeDisplayLoss ("what it had not saved yet"));
    else
        tellUser (describeDisplayLoss ({}) + " " + notSaved.joinIntoString (" and ") + " could not be saved"
                  + (notSaved.size() < 2 ? "; it saved what else it had not saved yet." : "."));
}

void StndlPluginApp::saveStoredBeforeDisplayLoss()
{
    // Lost while this start waited for another copy: it had nothing yet.
    if (! settingsOpen)
    {
        StandardError::write (describeDisplayLoss ({}) + " It had not started yet, so there was nothing to save.");
        return;
    }

    // Beside a message thread that may still run: nothing of the application's
    // state is changed or told through it, the processor and the device manager
    // are not asked for theirs, and the settings store, which belongs to that
    // thread, is not read. What the periodic save last stored is written, so
    // that no more is lost than after a crash.
    const auto written = appProperties.saveStoredValues();
    LostDisplayHandler::lastSaveEnded();
    const auto text = written.wasOk()
                        ? describeDisplayLoss ("the device set-up and the pedal's state as they were a few seconds before")
                        : describeDisplayLoss ({}) + " "
                              + describeFailedSave (propertiesContent, StndlProperties::userFileFor (storageOptions), written, true);

    // Standard error first: the message thread may be held in a write of the
    // log, which this thread then gives up on (PluginLogger::WithoutWaiting).
    StandardError::write (text);
    if (PluginLogger::isLogOpen())
        juce::Logger::writeToLog (text);
}

void StndlPluginApp::shutdown()
{
    // Whatever the end meets besides the saves (a disk that hangs in a write of
    // the lock or the log, a device that does not close), it ends in time; an
    // end that works, however slowly, is not cut short.
    EndWatchdog::startWhileStill (quitLimitMs, "The program's quit stood still for 10 s, and the program ends now: "
                                               "what it was saving may not have been saved.");
    // From the first wait for the writer: making the text of a large state on
    // this thread is work, not a wait, and takes nothing from the saves' time.
    std::optional<juce::uint32> savesDue;

    // From here a new start waits for this copy to end instead of being handed to it.
    if (instance != nullptr)
        instance->stopListening();

    // The close button and an interrupt quit without closing dialogs first.
    endOpenEditorDialogs();

    stateSaver.reset();
    phase = Phase::quitting;
    mainWindow.reset();

    if (holder != nullptr)
    {
        holder->getPlayer().setProcessor (nullptr);

        // Written while the processor's log is open, so that a failure reaches
        // it. Handed over whether or not anything changed: the writer judges by
        // the files at the path, so that a settings folder replaced under the
        // program is left holding what the window showed.
        holder->storeState();
        appProperties.saveInBackground();

        if (settingsStore != nullptr)
            settingsStore->saveInBackground();

        finishSaves (savesDue);
        holder.reset();
    }

    // Whatever the holder's end changed, in the same bound; a failure already
    // told is not told twice. The store lives on with the adapter, whose end
    // would save it later still.
    if (settingsStore != nullptr)
    {
        settingsStore->removeListener (this);
        if (settingsStore->hasUnsavedChanges())
            settingsStore->saveInBackground();
        settingsStore.reset();
    }

    appProperties.onWritten = nullptr;
    appProperties.saveInBackground();
    finishSaves (savesDue);
}

void StndlPluginApp::finishSaves (std::optional<juce::uint32>& due)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (! due.has_value())
        due = now + (juce::uint32) saveWaitMs;

    if (SettingsWriter::finishWithin (*due > now ? (int) (*due - now) : 0))
        return;

    // A disk that hangs keeps the save, but not the process, nor its lock;
    // nor does it put its file in place once the words say that it did not.
    SettingsWrites::stopForEnd();
    const auto text = describeUnfinishedSaves (SettingsWriter::giveUpUnfinished());

    // Standard error first: the log may lie on the disk that holds the save up.
    // Neither may hold the end up: a line the stream does not take in time is
    // given up, and the log keeps it.
    StandardError::write (text);
    if (PluginLogger::isLogOpen())
        juce::Logger::writeToLog (text);

    StandardError::flushWithin (StandardError::endWaitMs);
    ::_exit (EndWatchdog::exitStatus);
}

juce::String StndlPluginApp::describeUnfinishedSaves (const juce::String& unfinished)
{
    return juce::String (IAppAdapter::productString) + " quit without waiting any longer for the disk, which did not finish saving within "
         + juce::String (saveWaitMs / 1000) + " s. " + unfinished;
}

} // namespace cmn
