#pragma once

// Process-wide settings a test changes for a while (a resource limit, a
// signal's disposition), put back when the scope ends, however it ends: a
// failed ASSERT returns from the test at once, and the tests after it must not
// run under the changed setting.

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <utility>

#include <sys/resource.h>

namespace testhelpers
{

/** Runs a function when the scope ends. */
class ScopeExit
{
public:
    explicit ScopeExit (std::function<void()> f) : atExit (std::move (f)) {}
    ~ScopeExit()
    {
        if (atExit != nullptr)
            atExit();
    }

private:
    std::function<void()> atExit;

    JUCE_DECLARE_NON_COPYABLE (ScopeExit)
};

/** Lowers a resource limit's soft value (its hard one is kept) for the life of
    the object, then puts the limit back. wasSet() is false when the system
    refused. */
class ScopedResourceLimit
{
public:
    ScopedResourceLimit (int resource, rlim_t softValue) : which (resource)
    {
        if (::getrlimit (which, &previous) != 0)
            return;
        auto lowered = previous;
        lowered.rlim_cur = softValue;
        set = ::setrlimit (which, &lowered) == 0;
    }

    ~ScopedResourceLimit()
    {
        if (set)
            ::setrlimit (which, &previous);
    }

    bool wasSet() const noexcept { return set; }

private:
    const int which;
    rlimit previous {};
    bool set = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedResourceLimit)
};

/** Gives a signal a disposition (SIG_IGN, SIG_DFL or a handler) for the life of
    the object, then puts back the one it had. */
class ScopedSignalDisposition
{
public:
    ScopedSignalDisposition (int signalNumber, void (*handler) (int)) : which (signalNumber)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        ::sigemptyset (&action.sa_mask);
        set = ::sigaction (which, &action, &previous) == 0;
    }

    ~ScopedSignalDisposition()
    {
        if (set)
            ::sigaction (which, &previous, nullptr);
    }

private:
    const int which;
    struct sigaction previous {};
    bool set = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedSignalDisposition)
};

} // namespace testhelpers
