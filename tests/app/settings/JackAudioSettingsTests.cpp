// Runs against the JACK server on the dummy driver that scripts/test.sh starts
// (12 inputs, 12 outputs); CTest gives these tests the lock that the
// application's end-to-end tests hold, since both open a JACK client of the
// same name.

#include "StandardErrorCapture.h"
#include "TestHelpers.h"
#include "app/LibraryMessages.h"
#include "app/StndlPluginHolder.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsTestHelpers.h"
#include "app/settings/StandaloneAudioSettingsPanel.h"
#include "constants/ThemeColourTable.h"
#include "editor/EditorTestHelpers.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (5000);
    return output;
}

bool jackServerRunning()
{
    return run ({ "jack_wait", "-c" }).contains ("running");
}

juce::PropertyComponent* findRow (cmn::PropertiesPanel& panel, const juce::String& name)
{
    for (int i = 0; i < panel.getNumSections(); ++i)
        for (auto* row : panel.getSection (i)->getRows())
            if (row->getName() == name)
                return row;
    return nullptr;
}

cmn::CallbackComboProperty& combo (cmn::PropertiesPanel& panel, const juce::String& name)
{
    return dynamic_cast<cmn::CallbackComboProperty&> (*findRow (panel, name));
}

juce::StringArray items (cmn::CallbackComboProperty& row)
{
    juce::StringArray texts;
    for (int i = 0; i < row.getComboBox().getNumItems(); ++i)
        texts.add (row.getComboBox().getItemText (i));
    return texts;
}

/** The holder of the application on a properties file of its own; the adapter
    knows its device manager, as the application's start-up arranges. */
struct HolderOnFile
{
    explicit HolderOnFile (const juce::File& file)
        : properties (file, juce::PropertiesFile::Options()),
          holder (*cmn::getAppAdapter(), &properties)
    {
        cmn::getAppAdapter()->deviceManager = &holder.getDeviceManager();
    }

    ~HolderOnFile() { cmn::isStandaloneApp = false; }

    juce::PropertiesFile properties;
    cmn::StndlPluginHolder holder;
};

} // namespace

TEST (JackAudioSettings, ThePageRunsTheJackDeviceAndTheChosenSetUpComesBack)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (jackServerRunning()) << "no JACK server: run through scripts/test.sh";

    settingstest::LookScope look;
    juce::TemporaryFile temporary (".settings");
    const auto file = temporary.getFile();

    {
        auto owner = std::make_unique<HolderOnFile> (file);
        auto& devices = owner->holder.getDeviceManager();

        auto panel = std::make_unique<cmn::StandaloneAudioSettingsPanel> (devices, *cmn::getAppAdapter(), *look.settings);
        panel->setSize (690, 460);
        editortest::TestWindow window (*panel);
        auto& rows = panel->getPropertiesPanel();

        auto& type = combo (rows, "Device Type");
        EXPECT_TRUE (items (type).contains ("ALSA"));
        EXPECT_TRUE (items (type).contains ("JACK"));

        if (devices.getCurrentAudioDeviceType() != "JACK")
        {
            type.getComboBox().setSelectedItemIndex (items (type).indexOf ("JACK"), juce::sendNotificationSync);
            testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        }

        auto* device = devices.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getName(), "system");
        EXPECT_EQ (combo (rows, "Output Device").getSelectedText(), "system");
        EXPECT_EQ (device->getOutputChannelNames().size(), 12);
        EXPECT_NE (findRow (rows, "Show more output channels"), nullptr);
        EXPECT_NE (findRow (rows, "Show more input channels"), nullptr);

        {
            // The page on the dialog's background, as the dialog shows it.
            juce::Image shot (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
            juce::Graphics g (shot);
            g.fillAll (look.look->findColour (cmn::ThemeColours::panelBackground));
            g.drawImageAt (panel->createComponentSnapshot (panel->getLocalBounds()), 0, 0);
            settingstest::saveScreenshot (shot, "settings-audio-jack");
        }

        // The test sound moves the output meter; played back into our own
        // input, it moves the input meter too.
        const juce::String client (cmn::IAppAdapter::productString);
        run ({ "jack_connect", client + ":out_1", client + ":in_1" });
        dynamic_cast<cmn::CallbackComboPropertyWithTestButton&> (*findRow (rows, "Output Device"))
            .getTestButton()
            .triggerClick();
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return panel->getOutputMeter().getShownLevel() > 0.05f; }));
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return panel->getInputMeter().getShownLevel() > 0.05f; }));
        run ({ "jack_disconnect", client + ":out_1", client + ":in_1" });

        // A third output channel: the first goes, the second and third stay.
        auto* third = findRow (rows, "playback_3");
        ASSERT_NE (third, nullptr);
        third->mouseUp (fakeaudio::mouseEvent (*third, { 500.0f, 10.0f }, { 500.0f, 10.0f }));
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
        {
            auto* d = devices.getCurrentAudioDevice();
            return d != nullptr && d->getActiveOutputChannels().toString (2) == "110";
        }, 5000));

        panel.reset();
        owner.reset();
    }

    juce::PropertiesFile saved (file, juce::PropertiesFile::Options());
    const auto setup = cmn::StndlPluginHolder::parseDeviceSetup (saved.getValue (cmn::StndlPluginHolder::audioSetupKey));
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceOutChans"), "110");

    // A new holder on the same file opens the same set-up.
    HolderOnFile again (file);
    auto* device = again.holder.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    // The device reads its active channels back from the server's graph, which
    // takes in the connections it has just asked for at the server's next cycle:
    // on a busy machine the second one is seen a little later, from the message loop.
    testhelpers::runMessageLoopUntil ([&] { return device->getActiveOutputChannels().toString (2) == "110"; }, 5000);
    EXPECT_EQ (device->getActiveOutputChannels().toString (2), "110");
}

namespace
{

/** A JACK server on the dummy driver under a name of its own, which this test
    alone uses, started and stopped by its process id; JACK clients of this
    process look for it while the object lives. */
class PrivateJackServer
{
public:
    PrivateJackServer() = default;
    ~PrivateJackServer() { stop(); }

    bool start()
    {
        std::vector<std::string> args { "jackd", "--no-realtime", "-n", name.toStdString(), "-d", "dummy",
                                        "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        const auto failed = posix_spawnp (&pid, "jackd", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&quiet);
        if (failed != 0)
        {
            pid = 0;
            return false;
        }

        return run ({ "jack_wait", "-w", "-t", "10" }).contains ("running");
    }

    /** As the user's server goes away: asked to end, and waited for. */
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        pid = 0;
    }

private:
    juce::String name { "mudhowl_gone_" + juce::String (::getpid()) };
    testhelpers::ScopedEnvironmentVariable serverName { "JACK_DEFAULT_SERVER", name };
    testhelpers::ScopedEnvironmentVariable noReservation { "JACK_NO_AUDIO_RESERVATION", "1" };
    pid_t pid = 0;
};

} // namespace

// The reported case with the real thing: the JACK server goes away while the
// program plays through it, and comes back.
TEST (JackAudioSettings, TheServerGoingAwayIsToldUntilTheUserChoosesItAgain)
{
    MUDHOWL_REQUIRE_DISPLAY();
    PrivateJackServer server;
    ASSERT_TRUE (server.start()) << "jackd did not start";
    // As main does before JUCE starts.
    cmn::LibraryMessages::routeToStandardError();

    settingstest::LookScope look;
    auto owner = std::make_unique<cmn::StndlPluginHolder> (*cmn::getAppAdapter(), nullptr);
    auto& devices = owner->getDeviceManager();
    cmn::getAppAdapter()->deviceManager = &devices;
    if (devices.getCurrentAudioDeviceType() != "JACK")
        devices.setCurrentAudioDeviceType ("JACK", true);
    auto& published = cmn::getAppAdapter()->audioProblem;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString().isEmpty(); }))
        << published.toString();

    // What libjack says of it, on its own thread, reaches standard error, though
    // JUCE set its own error function as the device opened.
    std::optional<testhelpers::StandardErrorCapture> libjacksLines (std::in_place);
    server.stop();
    const juce::String gone ("The JACK device \"system\" stopped");
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString() == gone; }, 10000))
        << published.toString();

    // JACK's own thread closes the device just after telling that it stopped.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! devices.getCurrentAudioDevice()->isOpen(); }));
    const auto said = libjacksLines->text();
    libjacksLines.reset();
    EXPECT_NE (said.find ("JackSocketClientChannel read fail\n"), std::string::npos) << said;
    auto panel = std::make_unique<cmn::StandaloneAudioSettingsPanel> (devices, *cmn::getAppAdapter(), *look.settings);
    panel->setSize (690, 460);
    editortest::TestWindow window (*panel);
    auto& rows = panel->getPropertiesPanel();
    EXPECT_NE (findRow (rows, gone), nullptr) << "the page says it under the output device";
    {
        juce::Image shot (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (shot);
        g.fillAll (look.look->findColour (cmn::ThemeColours::panelBackground));
        g.drawImageAt (panel->createComponentSnapshot (panel->getLocalBounds()), 0, 0);
        settingstest::saveScreenshot (shot, "settings-jack-gone");
    }

    // Back again, the server is the user's to choose: another type, then JACK.
    ASSERT_TRUE (server.start());
    for (const juce::String type : { "ALSA", "JACK" })
    {
        auto& box = combo (rows, "Device Type");
        box.getComboBox().setSelectedItemIndex (items (box).indexOf (type), juce::sendNotificationSync);
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    }
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString().isEmpty(); }, 5000))
        << published.toString();
    EXPECT_EQ (findRow (rows, gone), nullptr);

    panel.reset();
    owner.reset();
    cmn::isStandaloneApp = false;
}

// The reported case: JACK chosen while no server runs, the server started
// afterwards, and only an output chosen. The server's device is listed without
// a restart, the page shows what the device runs at, and the program says that
// no input is open instead of looking healthy.
TEST (JackAudioSettings, AServerStartedLaterIsListedAndAMissingInputIsTold)
{
    MUDHOWL_REQUIRE_DISPLAY();
    PrivateJackServer server;
    settingstest::LookScope look;
    auto owner = std::make_unique<cmn::StndlPluginHolder> (*cmn::getAppAdapter(), nullptr);
    auto& devices = owner->getDeviceManager();
    cmn::getAppAdapter()->deviceManager = &devices;
    devices.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr);
    auto& published = cmn::getAppAdapter()->audioProblem;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString().endsWith ("is the JACK server running?"); }))
        << published.toString();

    ASSERT_TRUE (server.start()) << "jackd did not start";
    auto panel = std::make_unique<cmn::StandaloneAudioSettingsPanel> (devices, *cmn::getAppAdapter(), *look.settings);
    panel->setSize (690, 460);
    editortest::TestWindow window (*panel);
    auto& rows = panel->getPropertiesPanel();
    ASSERT_TRUE (items (combo (rows, "Output Device")).contains ("system")) << "listed when the page opens";

    // What the page and the status row say follows the list: no longer a server
    // that may not run, but a device to choose.
    const juce::String noDevice ("No audio device is open");
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString() == noDevice; }, 5000))
        << published.toString();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return findRow (rows, noDevice) != nullptr; }))
        << "the page says it under the output device";

    auto& output = combo (rows, "Output Device");
    output.getComboBox().setSelectedItemIndex (items (output).indexOf ("system"), juce::sendNotificationSync);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return devices.getCurrentAudioDevice() != nullptr; }, 5000));

    const juce::String noInput (cmn::StndlPluginHolder::noInputOpen);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString() == noInput; }, 5000))
        << published.toString();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return findRow (rows, noInput) != nullptr; }))
        << "the page says it under the output device";
    EXPECT_EQ (combo (rows, "Buffer size").getSelectedText(), "256") << "what the server runs at, not a stale 0";
    EXPECT_NE (dynamic_cast<cmn::ChannelToggleProperty*> (findRow (rows, "playback_1")), nullptr);
    EXPECT_TRUE (dynamic_cast<cmn::ChannelToggleProperty&> (*findRow (rows, "playback_1")).getState());
    {
        juce::Image shot (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (shot);
        g.fillAll (look.look->findColour (cmn::ThemeColours::panelBackground));
        g.drawImageAt (panel->createComponentSnapshot (panel->getLocalBounds()), 0, 0);
        settingstest::saveScreenshot (shot, "settings-jack-no-input");
    }

    auto& input = combo (rows, "Input Device");
    input.getComboBox().setSelectedItemIndex (items (input).indexOf ("system"), juce::sendNotificationSync);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return published.toString().isEmpty(); }, 5000))
        << published.toString();

    panel.reset();
    owner.reset();
    cmn::isStandaloneApp = false;
}
