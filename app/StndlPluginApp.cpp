#include "app/StndlPluginApp.h"

#include "app/StndlDialogs.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "app/StndlStateSaver.h"
#include "look/RepaintPacer.h"
#include "processor/PluginLogger.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/SettingsFile.h"

#include <iostream>

namespace cmn
{

StndlPluginApp::StndlPluginApp()
    : adapter (getAppAdapter())
{
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    cmn::isStandaloneApp = true;
    storageOptions = StndlProperties::makeOptions (adapter->getProductName());
}

StndlPluginApp::~StndlPluginApp() = default;

const juce::String StndlPluginApp::getApplicationName()
{
    return adapter->getProductName();
}

const juce::String StndlPluginApp::getApplicationVersion()
{
    return adapter->getVersionString();
}

void StndlPluginApp::initialise (const juce::String&)
{
    // JUCE would only fail later, inside Xlib or GLX, when the window shows.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << getApplicationName() << " needs a graphical display, but no X display could be opened"
                  << " (DISPLAY is " << (std::getenv ("DISPLAY") != nullptr ? "\"" + std::string (std::getenv ("DISPLAY")) + "\"" : std::string ("not set"))
                  << ")." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    if (! claimInstance())
    {
        quit();
        return;
    }

    juce::LookAndFeel::getDefaultLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0x00000000));

    // Before the first window, so that none starts a display-rate timer.
    RepaintPacer::holdDisplayRate();

    appProperties.open (storageOptions);
    appProperties.onWritten = [this] (const juce::Result& result) { propertiesWritten (result); };

    if (appProperties.getRefusalMessage().isNotEmpty())
        untold.add (appProperties.getRefusalMessage());

    auto created = std::make_unique<StndlPluginHolder> (*adapter, appProperties.getUserSettings(), false);
    adapter->deviceManager = &created->getDeviceManager();
    holder = std::move (created);

    for (const auto& text : unlogged)
        juce::Logger::writeToLog (text);
    unlogged.clear();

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
        stateSaver = std::make_unique<StndlStateSaver> (*processor, holder->getDeviceManager(), [this] { storeAndWriteState(); });

    phase = Phase::running;

    for (const auto& text : untold)
        tellUser (text);

    untold.clear();
}

bool StndlPluginApp::claimInstance()
{
    const auto name = getApplicationName();
    instance = std::make_unique<SingleInstance> (name);

    const auto outcome = instance->claim (SingleInstance::waitLimitMs, [&name]
    {
        std::cout << "Waiting for the other copy of " << name << " to quit..." << std::endl;
    });

    switch (outcome)
    {
        case SingleInstance::Outcome::first:
            if (const auto listening = instance->listen ([this] { anotherInstanceStarted ({}); }); listening.failed())
            {
                // The log opens with the processor: told there once it is.
                std::cerr << listening.getErrorMessage() << std::endl;
                unlogged.add (listening.getErrorMessage());
            }
            return true;

        case SingleInstance::Outcome::handedOver:
            std::cout << name << " is already running: its window was brought to the front." << std::endl;
            return false;

        case SingleInstance::Outcome::stuck:
            std::cerr << "Another copy of " << name << " holds " << instance->lockFile().getFullPathName()
                      << " but neither answered nor quit within " << SingleInstance::waitLimitMs / 1000
                      << " s. End it, then start " << name << " again." << std::endl;
            setApplicationReturnValue (1);
            return false;

        case SingleInstance::Outcome::failed:
            refuseStart (describeFailedClaim (name, instance->getFailure()));
            return false;
    }

    return false;
}

juce::String StndlPluginApp::describeFailedClaim (const juce::String& name, const juce::String& failure)
{
    return name + " did not start: it lets one copy of itself run for each user, and " + failure
         + ". Were it to start now, it could run beside a copy that runs already and share its settings file."
         + " Remove what is in the way, or set XDG_RUNTIME_DIR to a folder of your own, then start " + name + " again.";
}

void StndlPluginApp::refuseStart (const juce::String& text)
{
    std::cerr << text << std::endl;
    {
        // The program's own log, where a start from a desktop menu is looked for.
        const PluginLogger log (PluginLogger::getDefaultLogFolder().getFullPathName(), PluginLogger::getDefaultFileNamePrefix(),
                                PluginLogger::defaultFileExtension, PluginLogger::defaultMaxLogFiles, {});
        juce::Logger::writeToLog (text);
    }
    setApplicationReturnValue (1);
}

void StndlPluginApp::anotherInstanceStarted (const juce::String&)
{
    // JUCE asks the window manager to activate the window (_NET_ACTIVE_WINDOW),
    // which also restores a minimised one.
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

juce::String StndlPluginApp::describeFailedSave (const juce::String& whatWasLost, const juce::File& file,
                                                 const juce::Result& result, bool atQuit)
{
    return whatWasLost + " could not be saved to " + file.getFullPathName() + " (" + result.getErrorMessage() + "). "
         + (atQuit ? "The file keeps what it held before."
                   : "The file keeps what it held before, and saving is tried again after the next change.");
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

    // To the log, or to standard error when none is open; at quit to both.
    juce::Logger::writeToLog (text);

    if (phase == Phase::quitting)
    {
        if (juce::Logger::getCurrentLogger() != nullptr)
            std::cerr << text << std::endl;

        return;
    }

    if (auto* processor = dynamic_cast<PluginProcessor*> (holder != nullptr ? holder->getProcessor() : nullptr))
        processor->showErrorMessage (juce::Result::fail (text), nullptr);
}

void StndlPluginApp::propertiesWritten (const juce::Result& result)
{
    // What the window already told is not told again; at quit the log hears every failure.
    if (propertiesFailures.isNews (result) || (result.failed() && phase == Phase::quitting))
        tellUser (describeFailedSave (propertiesContent, StndlProperties::userFileFor (storageOptions),
                                      result, phase == Phase::quitting));
}

void StndlPluginApp::settingsSaved (const juce::Result& result)
{
    if (settingsFailures.isNews (result) || (result.failed() && phase == Phase::quitting))
        tellUser (describeFailedSave (settingsContent, settingsStore->getFile(), result, phase == Phase::quitting));
}

void StndlPluginApp::storeAndWriteState()
{
    if (holder == nullptr)
        return;

    holder->storeState();
    appProperties.saveIfNeeded();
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

void StndlPluginApp::shutdown()
{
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

        // Written while the processor's log is open, so that a failure reaches it.
        holder->storeState();
        appProperties.saveIfNeeded();

        if (settingsStore != nullptr && settingsStore->hasUnsavedChanges())
            settingsStore->saveSettings();

        holder.reset();
    }

    if (settingsStore != nullptr)
    {
        settingsStore->removeListener (this);
        settingsStore.reset();
    }

    // Whatever the holder's end changed; a failure already told is not told twice.
    appProperties.onWritten = nullptr;
    appProperties.saveIfNeeded();
}

} // namespace cmn
