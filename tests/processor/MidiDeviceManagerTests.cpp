/*
 * Checks how a MIDI manager routes incoming messages, follows the sample rate, saves its enabled
 * ports and detaches from the device manager. A message is looked up by the address of its source;
 * if that source is enabled for a port of 0 or above, it goes to that port's collector, which is
 * made on first use. Most tests run without a MIDI system by enabling fake sources through a test
 * access struct, and the rest skip themselves depending on whether an ALSA sequencer exists. The
 * port lists live in a settings tree that the tests read back both in memory and from the saved
 * file.
 */
#include "processor/IAppAdapter.h"
#include "processor/MidiDeviceManager.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <ostream>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>

namespace cmn
{

/** Reaches the port maps, which nothing in the program fills yet. */
struct MidiDeviceManagerTestAccess
{
    // Indexing the map makes the port's array if there is none yet. Once added, the input belongs
    // to that array until releaseInput takes it out.
    static void enableInput (MidiDeviceManager& m, int port, juce::MidiInput* input)
    {
        const std::scoped_lock sl (m.portLock);
        m.enabledInputs[port].add (input);
    }

    /** Takes an input back without deleting it. */
    static void releaseInput (MidiDeviceManager& m, int port, juce::MidiInput* input)
    {
        // The false argument keeps the array from deleting the input. A fake source must come out
        // this way, because its address is not that of a heap object.
        const std::scoped_lock sl (m.portLock);
        m.enabledInputs[port].removeObject (input, false);
    }

    static void enableOutput (MidiDeviceManager& m, int port, std::unique_ptr<juce::MidiOutput> output)
    {
        // Releasing the pointer hands the output over to the manager's array, so the caller must
        // not delete it.
        m.enabledOutputs[port].add (output.release());
    }

    static juce::MidiMessageCollector* collector (MidiDeviceManager& m, int port)
    {
        const std::scoped_lock sl (m.portLock);
        // find is used because indexing would add an entry, and the tests check that no collector
        // was made. The returned pointer is used after the lock is released, so it is good only
        // while the manager keeps that collector.
        const auto found = m.collectors.find (port);
        return found == m.collectors.end() ? nullptr : found->second.get();
    }

    static size_t numCollectors (MidiDeviceManager& m)
    {
        const std::scoped_lock sl (m.portLock);
        return m.collectors.size();
    }
};

} // namespace cmn

namespace
{

using cmn::MidiDeviceManager;
using Access = cmn::MidiDeviceManagerTestAccess;

/**
    Stands for a MIDI input where no MIDI system exists to open one: the
    manager only compares sources, so any distinct address serves. It is
    enabled for a port for the life of this object and never deleted by the
    manager.
*/
class FakeSource
{
public:
    // The manager stores the address of this object's storage, so the object must not be moved or
    // copied, and it must be destroyed before the manager it refers to. Declaring it after the
    // manager gives that order.
    FakeSource (MidiDeviceManager& m, int p) : manager (m), port (p) { Access::enableInput (manager, port, get()); }
    ~FakeSource() { Access::releaseInput (manager, port, get()); }

    // The pointer serves as an identity and must not be dereferenced, as no MidiInput lives there.
    juce::MidiInput* get() noexcept { return reinterpret_cast<juce::MidiInput*> (&storage); }

private:
    MidiDeviceManager& manager;
    int port;
    alignas (16) char storage[16] {};
};

/** Sets the adapter's wrapper type for one test. */
struct ScopedWrapperType
{
    // The exchange stores the new type and returns the old one in a single step. Tests create this
    // object before the manager, so the type is in place when the constructor runs.
    explicit ScopedWrapperType (int type) : previous (cmn::getAppAdapter()->wrapperType.exchange (type)) {}
    ~ScopedWrapperType() { cmn::getAppAdapter()->wrapperType = previous; }
    int previous;
};

juce::MidiMessage noteOnAt (double secondsFromNow)
{
    auto m = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    // A collector expects time stamps in seconds on the clock of getMillisecondCounterHiRes, hence
    // the factor 0.001. A negative argument places the message in the past.
    m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001 + secondsFromNow);
    return m;
}

int countMessages (juce::MidiMessageCollector& collector)
{
    juce::MidiBuffer out;
    // This also empties the queue, so a second call counts only what arrived in between.
    collector.removeNextBlockOfMessages (out, 512);
    return out.getNumEvents();
}

/** The rate a collector turns time into samples with: in a long block, a
    message stamped one second ago comes out about that many samples before the
    block's end (a little more, by the time the call itself takes). */
double rateOf (juce::MidiMessageCollector& collector)
{
    // The queue must be empty beforehand: with more than one event the result is 0.0, which fails
    // the rate check.
    collector.addMessageToQueue (noteOnAt (-1.0));
    // The block has 4194304 samples, about 95 seconds at 44100 Hz. A collector squeezes messages
    // together when more time has passed than the block holds, and this length avoids that.
    constexpr int blockLength = 1 << 22;
    juce::MidiBuffer out;
    collector.removeNextBlockOfMessages (out, blockLength);
    return out.getNumEvents() == 1 ? (double) (blockLength - (*out.begin()).samplePosition) : 0.0;
}

void expectRate (juce::MidiMessageCollector& collector, double expected)
{
    const auto rate = rateOf (collector);
    // The two rates in use cannot be confused: 44100 is accepted up to 45864, and 48000 from
    // 47952. The 4 percent on top allows about 40 ms of delay, as time spent in the call looks
    // like a higher rate.
    EXPECT_GE (rate, 0.999 * expected);
    EXPECT_LE (rate, 1.04 * expected);
}

// The root of a settings file needs these children to pass validation. The port lists sit under
// another child, so the tests check that they do not upset it.
const juce::StringArray requiredSettingsChildren { "RecentPaths", "Colours", "ActiveThemes" };

bool settingsFileValidates (cmn::SettingsFile& settings)
{
    // The tree is saved and parsed again from disk, so the file is judged and not the tree in
    // memory.
    settings.saveSettings();
    const auto xml = juce::XmlDocument::parse (settings.getFile());
    return cmn::SettingsFile::isValidSettingsXml (xml.get(), requiredSettingsChildren);
}

/** An "AdvState" child holding both port lists, each with a stale entry. */
juce::ValueTree addPortListsToSettings (cmn::SettingsFile& settings)
{
    juce::ValueTree adv ("AdvState");
    for (auto* type : { MidiDeviceManager::enabledOutputPortsType, MidiDeviceManager::enabledInputPortsType })
    {
        juce::ValueTree list (type);
        list.appendChild (juce::ValueTree (MidiDeviceManager::midiPortType)
                              .setProperty (MidiDeviceManager::nameKey, "stale", nullptr)
                              .setProperty (MidiDeviceManager::portKey, 4, nullptr), nullptr);
        adv.appendChild (list, nullptr);
    }
    // A ValueTree is a handle to shared data, so the tree returned below is the same node the
    // settings now hold. Callers see the manager's changes through it without looking it up again.
    settings.getSettingsTree().appendChild (adv, nullptr);
    return adv;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which from a helper
// would leave just the helper and let the test go on.
#define SKIP_WITHOUT_SEQUENCER() \
    if (! MidiDeviceManager::isMidiSystemAvailable()) GTEST_SKIP() << "no ALSA sequencer on this machine"

} // namespace

//==============================================================================
TEST (MidiDeviceManagerWithoutMidiSystem, StartsEmptyWorksAndStaysQuiet)
{
    if (MidiDeviceManager::isMidiSystemAvailable())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    // Standalone is the type for which virtual ports are made when a sequencer exists, so their
    // absence below comes from the missing MIDI system.
    const ScopedWrapperType standalone (cmn::IAppAdapter::standaloneWrapperType);

    ::testing::internal::CaptureStderr();
    {
        // The manager lives in an inner scope so that anything its destructor prints is captured
        // as well.
        MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
        EXPECT_TRUE (manager.getAvailableInputs().isEmpty());
        EXPECT_TRUE (manager.getAvailableOutputs().isEmpty());
        EXPECT_EQ (manager.getVirtualInput(), nullptr);
        EXPECT_EQ (manager.getVirtualOutput(), nullptr);
        // This is the rate before any call to prepare.
        EXPECT_FLOAT_EQ (manager.getSampleRate(), 44100.0f);

        manager.refreshDeviceLists();
        manager.prepare (48000.0);
        EXPECT_FLOAT_EQ (manager.getSampleRate(), 48000.0f);

        manager.handleIncomingMidiMessage (nullptr, noteOnAt (0.0));
        EXPECT_EQ (Access::numCollectors (manager), 0u);
    }
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
}

//==============================================================================
struct RoutingCase { int enabledPort; bool collected; };

// GoogleTest finds this by its name and argument type, and shows the port instead of the raw bytes
// of the struct.
void PrintTo (const RoutingCase& c, std::ostream* os) { *os << "port " << c.enabledPort; }

class MidiDeviceManagerRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P (MidiDeviceManagerRouting, MessagesReachTheCollectorOfTheirSourcesPort)
{
    const auto c = GetParam();
    MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
    FakeSource enabled (manager, c.enabledPort);
    // A second enabled source shows that the message follows its own source: port 7 must not get a
    // collector.
    FakeSource other (manager, 7);

    manager.handleIncomingMidiMessage (enabled.get(), noteOnAt (0.0));

    auto* collector = Access::collector (manager, c.enabledPort);
    // Compares presence with expectation, so one assertion serves both kinds of case.
    ASSERT_EQ (collector != nullptr, c.collected);
    EXPECT_EQ (Access::numCollectors (manager), c.collected ? 1u : 0u);

    if (collector != nullptr)
    {
        EXPECT_EQ (countMessages (*collector), 1);
    }
}

// 0 is the lowest port that collects. The virtual port is -1, and the case with it shows that
// being enabled is not enough.
INSTANTIATE_TEST_SUITE_P (Ports, MidiDeviceManagerRouting, ::testing::Values (
    RoutingCase { 0, true },
    RoutingCase { 3, true },
    RoutingCase { MidiDeviceManager::virtualPort, false }));

TEST (MidiDeviceManager, MessagesFromSourcesEnabledForNoPortAreDropped)
{
    MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
    FakeSource enabled (manager, 0);
    // The address of a local variable differs from that of any enabled source.
    char unknown = 0;

    manager.handleIncomingMidiMessage (reinterpret_cast<juce::MidiInput*> (&unknown), noteOnAt (0.0));
    manager.handleIncomingMidiMessage (nullptr, noteOnAt (0.0));
    EXPECT_EQ (Access::numCollectors (manager), 0u);
}

TEST (MidiDeviceManager, FirstMessageMakesTheCollectorAtTheCurrentRateAndPrepareResetsIt)
{
    MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
    FakeSource source (manager, 2);

    manager.handleIncomingMidiMessage (source.get(), noteOnAt (0.0));
    auto* collector = Access::collector (manager, 2);
    ASSERT_NE (collector, nullptr);

    manager.handleIncomingMidiMessage (source.get(), noteOnAt (0.0));
    // The second message must reuse the collector; a new one would lose the first message.
    EXPECT_EQ (Access::collector (manager, 2), collector);
    // Counting also drains the queue, which the rate check that follows depends on.
    EXPECT_EQ (countMessages (*collector), 2);

    expectRate (*collector, 44100.0);

    manager.prepare (48000.0);
    EXPECT_FLOAT_EQ (manager.getSampleRate(), 48000.0f);
    // The pointer obtained before prepare is used again: the collector is reset in place, not
    // replaced.
    expectRate (*collector, 48000.0);

    // A port heard from only after the prepare starts at the new rate too.
    FakeSource later (manager, 5);
    manager.handleIncomingMidiMessage (later.get(), noteOnAt (0.0));
    ASSERT_NE (Access::collector (manager, 5), nullptr);
    // Called for its side effect, since the rate check needs an empty queue.
    countMessages (*Access::collector (manager, 5));
    expectRate (*Access::collector (manager, 5), 48000.0);
}

TEST (MidiDeviceManager, PrepareAndIncomingMessagesMayRunAtTheSameTime)
{
    MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
    // Held by pointer because a growing vector moves its elements, and a source's address must
    // stay fixed.
    std::vector<std::unique_ptr<FakeSource>> sources;
    for (int port = 0; port < 64; ++port)
        sources.push_back (std::make_unique<FakeSource> (manager, port));

    std::atomic<bool> done { false };
    std::thread preparer ([&]
    {
        // The rate keeps alternating while the first round below adds 64 collectors, so prepare
        // can meet a set of collectors that is still growing.
        for (int i = 0; ! done; ++i)
            manager.prepare (i % 2 == 0 ? 44100.0 : 48000.0);
    });

    for (int round = 0; round < 20; ++round)
        for (auto& s : sources)
            manager.handleIncomingMidiMessage (s->get(), noteOnAt (0.0));

    done = true;
    // The thread uses the manager, so it has to end before the manager is destroyed.
    preparer.join();
    EXPECT_EQ (Access::numCollectors (manager), sources.size());
}

//==============================================================================
TEST (MidiDeviceManagerSettings, WithoutPortListsNothingIsWritten)
{
    auto settings = cmn::SettingsFile::getInstance();
    // Kept as text because the tree is a live handle and would change along with the settings.
    const auto before = settings->getSettingsTree().toXmlString();

    // The manager is built and destroyed at once, as saving also happens on destruction.
    std::make_unique<MidiDeviceManager> (*cmn::getAppAdapter(), settings).reset();

    EXPECT_EQ (settings->getSettingsTree().toXmlString(), before);
    EXPECT_TRUE (settingsFileValidates (*settings));
}

TEST (MidiDeviceManagerSettings, ListsInAdvStateAreRewrittenWithoutNegativePortsAndTheFileStillValidates)
{
    auto settings = cmn::SettingsFile::getInstance();
    const auto adv = addPortListsToSettings (*settings);
    // Counted after AdvState was added, so that lists written to the root by mistake would show as
    // extra children.
    const int rootChildren = settings->getSettingsTree().getNumChildren();

    {
        MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
        FakeSource virtualOnly (manager, MidiDeviceManager::virtualPort);
        manager.handleIncomingMidiMessage (virtualOnly.get(), noteOnAt (0.0));
        // Saved by an explicit call while the virtual source is still enabled. It is destroyed
        // before the manager, so the save on destruction would not see it.
        manager.saveEnabledPorts();
    }

    EXPECT_EQ (settings->getSettingsTree().getNumChildren(), rootChildren);
    // The stale entry is gone and the source on port -1 was not written.
    EXPECT_EQ (adv.getChildWithName (MidiDeviceManager::enabledOutputPortsType).getNumChildren(), 0);
    EXPECT_EQ (adv.getChildWithName (MidiDeviceManager::enabledInputPortsType).getNumChildren(), 0);

    ASSERT_TRUE (settingsFileValidates (*settings));
    const auto xml = juce::XmlDocument::parse (settings->getFile());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("AdvState"), nullptr);
    // A missing list would also count zero children above, so this confirms that the emptied list
    // itself is kept.
    EXPECT_NE (xml->getChildByName ("AdvState")->getChildByName (MidiDeviceManager::enabledInputPortsType), nullptr);
}

TEST (MidiDeviceManagerSettings, StopsListeningToTheDeviceManagerWhenDestroyed)
{
    juce::AudioDeviceManager deviceManager;
    auto adapter = cmn::getAppAdapter();
    // Set before the manager is built, so that its constructor finds a device manager to listen
    // to.
    adapter->deviceManager = &deviceManager;

    // The manager lives in storage that is wiped after its destruction, so a
    // change message that still reached it would call through a null vtable.
    alignas (MidiDeviceManager) unsigned char storage[sizeof (MidiDeviceManager)];
    auto* manager = new (storage) MidiDeviceManager (*adapter, cmn::SettingsFile::getInstance());
    deviceManager.sendSynchronousChangeMessage();
    // Placement new leaves destruction to the caller, and it must come before the storage is
    // wiped.
    manager->~MidiDeviceManager();
    std::fill (std::begin (storage), std::end (storage), (unsigned char) 0);

    deviceManager.sendSynchronousChangeMessage();
    // The adapter outlives this test but the device manager is a local, so the pointer must not be
    // left behind.
    adapter->deviceManager = nullptr;
    // Getting here without a crash is the result being tested.
    SUCCEED();
}

//==============================================================================
TEST (MidiDeviceManagerWithSequencer, StandaloneManagerCreatesNamedVirtualPortsThatAreNotSaved)
{
    SKIP_WITHOUT_SEQUENCER();
    auto settings = cmn::SettingsFile::getInstance();
    const auto adv = addPortListsToSettings (*settings);

    {
        const ScopedWrapperType standalone (cmn::IAppAdapter::standaloneWrapperType);
        MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
        // These are ASSERTs because the names are read through the pointers next.
        ASSERT_NE (manager.getVirtualOutput(), nullptr);
        ASSERT_NE (manager.getVirtualInput(), nullptr);
        EXPECT_EQ (manager.getVirtualOutput()->getName(), "from Corvane-MudHowl");
        EXPECT_EQ (manager.getVirtualInput()->getName(), "to Corvane-MudHowl");

        // The virtual input sits under port -1, so its messages are dropped.
        manager.handleIncomingMidiMessage (manager.getVirtualInput(), noteOnAt (0.0));
        EXPECT_EQ (Access::numCollectors (manager), 0u);

        // A real output on port 2 gives the save on destruction one entry to write.
        Access::enableOutput (manager, 2, juce::MidiOutput::createNewDevice ("probe"));
    }

    const auto outputs = adv.getChildWithName (MidiDeviceManager::enabledOutputPortsType);
    // One entry means that the stale one was replaced and that the virtual output, enabled at the
    // same time, was left out.
    ASSERT_EQ (outputs.getNumChildren(), 1);
    EXPECT_EQ (outputs.getChild (0)[MidiDeviceManager::nameKey].toString(), "probe");
    EXPECT_EQ ((int) outputs.getChild (0)[MidiDeviceManager::portKey], 2);
    EXPECT_EQ (adv.getChildWithName (MidiDeviceManager::enabledInputPortsType).getNumChildren(), 0);
    EXPECT_TRUE (settingsFileValidates (*settings));
}

TEST (MidiDeviceManagerWithSequencer, UnknownWrapperTypeCreatesNoVirtualPorts)
{
    SKIP_WITHOUT_SEQUENCER();
    // The type is set explicitly so that the result does not depend on what the adapter held
    // before. The sequencer is present, so the type alone accounts for the missing ports.
    const ScopedWrapperType undefined (0);
    MidiDeviceManager manager (*cmn::getAppAdapter(), cmn::SettingsFile::getInstance());
    EXPECT_EQ (manager.getVirtualOutput(), nullptr);
    EXPECT_EQ (manager.getVirtualInput(), nullptr);
}
