#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "app/StndlPluginHolder.h"
#include "app/settings/FakeAudioDevices.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"

#include <gtest/gtest.h>


// The stored set-up comes from a file: JUCE's own reader, which crashes on deep
// nesting and loops on some processing instructions, never sees it.
TEST (StndlPluginHolder, OnlyAWellFormedDeviceSetupIsUsed)
{
    const auto deep = juce::String::repeatedString ("<a>", 5000) + juce::String::repeatedString ("</a>", 5000);

    const struct
    {
        const char* what;
        juce::String text;
        bool used;
    } cases[] = {
        { "a device set-up", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>", true },
        { "nothing stored", {}, false },
        { "text that is not XML", "<<<", false },
        { "another root", "<AUDIOSETUP deviceType=\"JACK\"/>", false },
        { "the root in other letter case", "<devicesetup deviceType=\"JACK\"/>", false },
        { "deep nesting", "<DEVICESETUP>" + deep + "</DEVICESETUP>", false },
        // Well-formed, and read by our reader alone: no harm in it.
        { "a processing instruction in an element", "<DEVICESETUP><?x?>text</DEVICESETUP>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xml = cmn::StndlPluginHolder::parseDeviceSetup (c.text);
        EXPECT_EQ (xml != nullptr, c.used);
    }
}

namespace
{

/** JACK's clients look for a server that nobody runs, for the life of the
    object: the holder's device manager then finds no JACK device (each test
    runs in a process of its own). */
struct NoJackServer
{
    ~NoJackServer() { cmn::isStandaloneApp = false; }

    testhelpers::ScopedEnvironmentVariable serverName {
        "JACK_DEFAULT_SERVER", "mudhowl_absent_" + juce::String (juce::Random().nextInt64())
    };
};

/** Something that happens to the device, and the reason the holder tells then
    (empty: audio runs). */
struct DeviceStep
{
    const char* what;
    std::function<void()> happen;
    juce::String told;
};

/** Runs the message loop until the adapter, which the editor and the settings
    read, tells this reason (empty: audio runs). */
::testing::AssertionResult tells (const juce::String& expected)
{
    auto& published = cmn::getAppAdapter()->audioProblem;
    if (testhelpers::runMessageLoopUntil ([&] { return published.toString() == expected; }, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the adapter tells \"" << published.toString() << "\"";
}

} // namespace

// The device manager's change messages and the device's own callbacks (stopped,
// error) both reach the holder, which says why no audio runs and takes it back
// when a device runs again.
TEST (StndlPluginHolder, SaysWhyNoAudioRunsUntilADeviceRunsAgain)
{
    NoJackServer noJack;
    fakeaudio::DeviceSpec spec;
    spec.refusedNames = { "Desk Monitor" };
    cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
    auto& devices = holder.getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("Test", spec));

    auto fake = [&] { return dynamic_cast<fakeaudio::FakeDevice*> (devices.getCurrentAudioDevice()); };
    auto apply = [&] (std::function<void (juce::AudioDeviceManager::AudioDeviceSetup&)> change)
    {
        auto setup = devices.getAudioDeviceSetup();
        change (setup);
        devices.setAudioDeviceSetup (setup, true);
    };

    const DeviceStep steps[] = {
        { "the chosen device runs", [&] { devices.setCurrentAudioDeviceType ("Test", true); }, {} },
        { "its server goes away", [&] { fake()->goAway(); }, "The Test device \"Studio Interface\" stopped" },
        { "it is opened again", [&] { devices.closeAudioDevice(); devices.restartLastAudioDevice(); }, {} },
        { "it reports an error and plays on", [&] { fake()->reportError ("The device lost its clock"); },
          "The device lost its clock" },
        { "it starts again", [&] { apply ([] (auto& s) { s.bufferSize = 128; }); }, {} },
        { "a device that refuses to open is chosen",
          [&] { apply ([] (auto& s) { s.inputDeviceName = s.outputDeviceName = "Desk Monitor"; }); },
          "No audio device is open" },
        { "a device that opens is chosen",
          [&] { apply ([] (auto& s)
                {
                    s.inputDeviceName = s.outputDeviceName = "Studio Interface";
                    s.inputChannels.setRange (0, 2, true);
                    s.outputChannels.setRange (0, 2, true);
                }); },
          {} },
        { "every channel is disabled",
          [&] { apply ([] (auto& s)
                {
                    s.inputChannels.clear();
                    s.outputChannels.clear();
                    s.useDefaultInputChannels = s.useDefaultOutputChannels = false;
                }); },
          "No input or output channel is enabled" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.happen();
        EXPECT_TRUE (tells (step.told));
        EXPECT_EQ (holder.getAudioProblem(), step.told);
    }
}

// The reported case: JACK stored as the user's choice, and no JACK server runs.
TEST (StndlPluginHolder, AStoredJackDeviceWithoutItsServerIsNamedAtStartUp)
{
    NoJackServer noJack;
    juce::TemporaryFile temporary (".settings");
    juce::PropertiesFile properties (temporary.getFile(), juce::PropertiesFile::Options());
    properties.setValue (cmn::StndlPluginHolder::audioSetupKey,
                         "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>");

    {
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), &properties);
        if (holder.getDeviceManager().getCurrentAudioDevice() != nullptr)
            GTEST_SKIP() << "a device of another kind (a sound card) opened instead";

        // Told before the constructor returns, so the first frame of the window shows it.
        EXPECT_EQ (cmn::getAppAdapter()->audioProblem.toString(),
                   "JACK offers no audio device: is the JACK server running?");
    }

    EXPECT_EQ (cmn::getAppAdapter()->audioProblem.toString(), "") << "the holder takes it back when it goes";
}

TEST (StndlPluginHolder, ADeviceErrorIsNotedWithoutAllocating)
{
    NoJackServer noJack;
    cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
    auto& devices = holder.getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("Test", fakeaudio::DeviceSpec()));
    devices.setCurrentAudioDeviceType ("Test", true);
    ASSERT_TRUE (tells ({}));

    const juce::String first ("The device lost its clock"), second ("Another error");
    EXPECT_EQ (testhelpers::countAllocations ([&]
    {
        holder.audioDeviceError (first);
        holder.audioDeviceError (second);
    }), 0);

    EXPECT_TRUE (tells (first)) << "the first error since the message thread last looked is kept";
}

// Half a device plays on and looks healthy while the guitar goes nowhere: the
// holder names the direction that is missing for as long as it is.
TEST (StndlPluginHolder, SaysSoWhileTheDeviceHasNoInputOrNoOutputOpen)
{
    NoJackServer noJack;
    fakeaudio::DeviceSpec outputOnly;
    outputOnly.deviceNames = { "Headphones" };
    outputOnly.outputOnly = true;
    cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
    auto& devices = holder.getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("Test", fakeaudio::DeviceSpec()));
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("Output Only", outputOnly));

    auto choose = [&] (const juce::String& output, const juce::String& input)
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = output;
        setup.inputDeviceName = input;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        devices.setAudioDeviceSetup (setup, true);
    };

    const DeviceStep steps[] = {
        { "a device with inputs and outputs", [&] { devices.setCurrentAudioDeviceType ("Test", true); }, {} },
        { "its input device is taken away", [&] { choose ("Studio Interface", {}); },
          "No input is open: choose an input device in Settings" },
        { "an input device is chosen again", [&] { choose ("Studio Interface", "Studio Interface"); }, {} },
        { "its output device is taken away", [&] { choose ({}, "Studio Interface"); },
          "No output is open: choose an output device in Settings" },
        { "a device with outputs only", [&] { devices.setCurrentAudioDeviceType ("Output Only", true); },
          "No input is open: choose an input device in Settings" },
        { "back to the device with both", [&] { devices.setCurrentAudioDeviceType ("Test", true); }, {} },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.happen();
        ASSERT_TRUE (tells (step.told));
        if (step.told.isEmpty())
        {
            auto* device = devices.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_FALSE (device->getActiveInputChannels().isZero());
            EXPECT_FALSE (device->getActiveOutputChannels().isZero());
        }
    }
}

// A stored state that does not decode leaves the processor's defaults, and the
// holder says so, for the application to keep the text before a save replaces it.
TEST (StndlPluginHolder, AStoredStateThatDoesNotDecodeIsNoted)
{
    NoJackServer noJack;
    testhelpers::LogCapture quiet;
    juce::PropertySet properties;
    juce::String stored;
    {
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), &properties);
        EXPECT_FALSE (holder.wasStoredStateRefused()) << "nothing stored";
        holder.storeState();
        stored = properties.getValue (cmn::StndlPluginHolder::filterStateKey);
    }
    ASSERT_TRUE (stored.isNotEmpty());

    const struct
    {
        const char* what;
        juce::String text;
        bool refused;
    } cases[] = {
        { "a state the program stored", stored, false },
        { "a truncated state", stored.substring (0, 101), true },
        { "text that is not Base64", "!!not base64!!", true },
        { "Base64 of something else", juce::Base64::toBase64 ("<state/>"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        properties.setValue (cmn::StndlPluginHolder::filterStateKey, c.text);
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), &properties);
        EXPECT_EQ (holder.wasStoredStateRefused(), c.refused);
    }
}

// A stored set-up that cannot be used (the reported one cut in the middle, in an
// otherwise good file) opens the default device, and the holder says so, for
// the application to keep the text before a save replaces it.
TEST (StndlPluginHolder, AStoredSetupThatCannotBeUsedIsNoted)
{
    NoJackServer noJack;
    testhelpers::LogCapture quiet;
    juce::PropertySet properties;
    const juce::String stored ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"USB Audio\" audioInputDeviceName=\"USB Audio\" "
                               "audioDeviceRate=\"96000.0\" audioDeviceBufferSize=\"64\"/>");

    const struct
    {
        const char* what;
        juce::String text;
        bool refused;
    } cases[] = {
        { "nothing stored", {}, false },
        { "a set-up the program stored", stored, false },
        { "a set-up cut in the middle", stored.substring (0, 60), true },
        { "text that is not XML", "<<<", true },
        { "a set-up of another kind", "<devicesetup deviceType=\"ALSA\"/>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        properties.setValue (cmn::StndlPluginHolder::audioSetupKey, c.text);
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), &properties);
        EXPECT_EQ (holder.wasStoredSetupRefused(), c.refused);
        EXPECT_EQ (properties.getValue (cmn::StndlPluginHolder::audioSetupKey), c.text) << "replaced before it was kept";
    }
}

// What the user is told of the device that plays in place of a set-up that
// could not be read: its type, its name or names, its rate and block size.
TEST (StndlPluginHolder, NamesTheDeviceInUse)
{
    NoJackServer noJack;
    cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
    auto& devices = holder.getDeviceManager();
    devices.closeAudioDevice();
    EXPECT_EQ (holder.describeDeviceInUse(), "") << "none open";

    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("Test", fakeaudio::DeviceSpec()));
    devices.setCurrentAudioDeviceType ("Test", true);
    auto setup = devices.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    setup.bufferSize = 128;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (holder.describeDeviceInUse(), "the Test device \"Studio Interface\" at 44100 Hz with blocks of 128 samples");

    setup.inputDeviceName = "Desk Monitor";
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (holder.describeDeviceInUse(),
               "the Test device \"Studio Interface\" with the input \"Desk Monitor\" at 44100 Hz with blocks of 128 samples");
}
