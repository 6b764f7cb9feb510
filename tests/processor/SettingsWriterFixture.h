#pragma once

#include "TestHelpers.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

/** Saves made for the settings writer's tests: what they did and on which
    thread, a disk that hangs until the test lets it go, and the settings
    folder's keeper as a copy sees it when the folder changed under it. */
namespace settingswritertests
{
using cmn::SettingsWriter;

/** A gate that saves wait at until it opens: a disk that hangs, until the test lets it go. */
struct Gate
{
    void open()
    {
        const std::lock_guard<std::mutex> held (lock);
        isOpen = true;
        changed.notify_all();
    }

    void waitUntilOpen()
    {
        std::unique_lock<std::mutex> held (lock);
        entered = true;
        changed.notify_all();
        changed.wait (held, [this] { return isOpen; });
    }

    bool waitUntilEntered (int ms)
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (testhelpers::scaledMs (ms)), [this] { return entered; });
    }

    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false, entered = false;
};

/** What saves did, in order, and on which thread. */
struct Record
{
    void add (const juce::String& what)
    {
        const std::lock_guard<std::mutex> held (lock);
        done.add (what);
        threads.push_back (std::this_thread::get_id());
    }

    juce::String text()
    {
        const std::lock_guard<std::mutex> held (lock);
        return done.joinIntoString (",");
    }

    std::mutex lock;
    juce::StringArray done;
    std::vector<std::thread::id> threads;
};

/** Where the save of key writes: a folder of the test process's own, which
    only the tests that look at the files make. */
inline juce::File fileOf (const juce::String& key)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("settings_writer_tests_" + juce::String (::getpid()))
        .getChildFile (key + ".settings");
}

inline SettingsWriter::Save saveOf (const juce::String& key, const juce::String& value, Record& record, Gate* gate = nullptr,
                             bool replaceFirst = false, bool fileMayExist = true)
{
    return { key, "The " + key + " values", fileOf (key),
             [&record, value, gate, replaceFirst] (std::atomic<bool>& replaced) -> std::optional<juce::Result>
             {
                 if (replaceFirst)
                     replaced = true;
                 if (gate != nullptr)
                     gate->waitUntilOpen();
                 record.add (value);
                 return juce::Result::ok();
             },
             fileMayExist };
}

/** The settings folder's keeper after the folder changed under the copy: any
    thread but the message thread is refused (the folder's lock must be taken
    again), until the message thread has taken it. */
struct FolderToTakeAgain final : cmn::SettingsFolderGuard::Keeper
{
    FolderToTakeAgain() { cmn::SettingsFolderGuard::setKeeper (this); }
    ~FolderToTakeAgain() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }

    juce::File getFolder() const override { return fileOf ("any").getParentDirectory(); }

    juce::Result confirmHold (cvb::OpenFolder& folder, bool mayTakeLock) override
    {
        // A look, or a take, of the folder that waits on a disk that hangs.
        if (auto* hanging = (mayTakeLock ? hangingTakes : hangingLooks).load(); hanging != nullptr)
            hanging->waitUntilOpen();

        if ((! taken || changesEachTime) && ! mayTakeLock)
        {
            ++refusals;
            return cmn::SettingsFolderGuard::refuseOffTheMessageThread();
        }

        taken = true;
        folder.open (getFolder());
        return juce::Result::ok();
    }

    bool waitForRefusals (int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (testhelpers::scaledMs (5000));
        while (refusals.load() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return refusals.load() >= count;
    }

    std::atomic<bool> taken { false };
    std::atomic<int> refusals { 0 };
    std::atomic<Gate*> hangingLooks { nullptr }, hangingTakes { nullptr };
    bool changesEachTime = false; // the folder replaced again after each take
};

/** A save of the settings folder: written only through the folder the guard
    hands out, and refused as the guard refuses; waits at the gate, or takes
    its time, once the folder was handed out. */
inline SettingsWriter::Save folderSaveOf (const juce::String& key, const juce::String& value, Record& record, Gate* gate = nullptr,
                                   int takesMs = 0)
{
    return { key, "The " + key + " values", fileOf (key),
             [&record, value, gate, takesMs] (std::atomic<bool>&) -> std::optional<juce::Result>
             {
                 if (const auto access = cmn::SettingsFolderGuard::open(); access.result.failed())
                     return access.result;
                 if (gate != nullptr)
                     gate->waitUntilOpen();
                 std::this_thread::sleep_for (std::chrono::milliseconds (takesMs));
                 record.add (value);
                 return juce::Result::ok();
             } };
}

/** The keeper of a copy that took the folder at its path once: it hands that
    folder out wherever it lies now, as a copy does until it looks again. */
struct HeldFolder final : cmn::SettingsFolderGuard::Keeper
{
    explicit HeldFolder (const juce::File& path) : folder (path)
    {
        held.open (path);
        cmn::SettingsFolderGuard::setKeeper (this);
    }

    ~HeldFolder() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }

    juce::File getFolder() const override { return folder; }

    juce::Result confirmHold (cvb::OpenFolder& handedOut, bool) override
    {
        handedOut = held.duplicate();
        return juce::Result::ok();
    }

    const juce::File folder;
    cvb::OpenFolder held;
};

/** Opens the gate from another thread after ms, whatever the test's own thread is held in. */
struct OpensLater
{
    OpensLater (Gate& gate, int ms) : opener ([&gate, ms] { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); gate.open(); }) {}
    ~OpensLater() { opener.join(); }
    std::thread opener;
};
} // namespace settingswritertests
