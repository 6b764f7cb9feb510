#include "app/StndlPluginApp.h"

#include "app/StndlDialogs.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "processor/IAppAdapter.h"
#include "processor/PluginProcessor.h"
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

    juce::LookAndFeel::getDefaultLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0x00000000));

    appProperties.open (storageOptions);

    auto created = std::make_unique<StndlPluginHolder> (*adapter, appProperties.getUserSettings(), false);
    adapter->deviceManager = &created->getDeviceManager();
    holder = std::move (created);

    mainWindow = std::make_unique<StndlPluginFrameWnd> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        holder.get(),
        SettingsFile::getInstance());

    mainWindow->placeAndShow();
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
    // The close button and an interrupt quit without closing dialogs first.
    endOpenEditorDialogs();

    mainWindow.reset();

    if (holder != nullptr)
    {
        holder->getPlayer().setProcessor (nullptr);
        holder.reset();
    }

    appProperties.saveIfNeeded();
}

} // namespace cmn
