#pragma once

#include "processor/SettingsWriter.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

/** GUI tests need a real X server: without one they fail with a clear message
    instead of dying inside Xlib or GLX. */
#define MUDHOWL_REQUIRE_DISPLAY()                                                        \
    if (const char* d = std::getenv ("DISPLAY"); d == nullptr || *d == 0)                \
        GTEST_FAIL() << "this test needs an X display (DISPLAY is not set): "           \
                        "run it through scripts/test.sh, which starts a virtual one"

namespace juce
{
/** How a failure message shows a place or a size. Defined once, in the header
    the tests share, so that every test that prints a point sees it: gtest's
    printer for a point is one function in the whole program. */
inline void PrintTo (const Point<int>& point, std::ostream* out)
{
    *out << point.toString();
}
} // namespace juce

namespace testhelpers
{

/** A time limit of the tests in milliseconds, stretched by MUDHOWL_TEST_TIME_SCALE
    (a whole factor, 1 when unset): the sanitizer builds run several times slower. */
inline int scaledMs (int ms)
{
    static const int scale = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("MUDHOWL_TEST_TIME_SCALE", "1").getIntValue());
    return ms * scale;
}

/** Runs the message loop until the condition holds or the time (scaled) runs out. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) scaledMs (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Captures JUCE's log lines for the life of the object. It lets go of JUCE's
    logger only once the settings writer's saves have ended (or their bound,
    the slowest build's, has run out): a save that the test stopped waiting for
    may still log from the writer's thread. */
class LogCapture final : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }

    ~LogCapture() override
    {
        cmn::SettingsWriter::finishWithin (scaledMs (20000));
        juce::Logger::setCurrentLogger (nullptr);
    }

    void logMessage (const juce::String& m) override { lines.add (m); }

    bool contains (const juce::String& text) const
    {
        for (auto& l : lines)
            if (l.contains (text))
                return true;
        return false;
    }

    juce::StringArray lines;
};

/** Sets an environment variable for the life of the object, then puts back
    what was there before (or nothing). */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        if (const char* current = std::getenv (name))
            previous = current;
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

/** Ends the process with a message when the scope is not left in time: a hang
    then fails the test instead of stalling the suite. */
class Watchdog
{
public:
    Watchdog (const char* what, int seconds)
        : thread ([this, what, seconds] {
              std::unique_lock lk (mutex);
              if (! cv.wait_for (lk, std::chrono::milliseconds (testhelpers::scaledMs (seconds * 1000)), [this] { return done; }))
              {
                  std::fprintf (stderr, "hung: %s\n", what);
                  std::_Exit (1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::scoped_lock sl (mutex);
            done = true;
        }
        cv.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

} // namespace testhelpers
