#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "editor/PluginLatestVersionChecker.h"
#include "processor/SettingsWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>

// Every test process gets its own empty home folder, so nothing a test writes
// (settings, logs, presets) reaches the real user's folders or another test.
static juce::File makePrivateHome()
{
    auto home = juce::File::createTempFile ("mudhowl_home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
}

// GUI tests of several processes share one X server. A window of another
// process may vanish while JUCE asks about it (the keyboard-focus owner, the
// window stack); X then reports BadWindow, which Xlib's default handler turns
// into exit(1). The application runs with JUCE's handler, which ignores X
// errors; the tests ignore only this one and stay fatal on every other.
static XErrorHandler defaultXErrorHandler = nullptr;

static int tolerateVanishedWindows (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
        return 0;
    return defaultXErrorHandler != nullptr ? defaultXErrorHandler (display, event) : 0;
}

static void installXErrorHandler()
{
    // The same library JUCE loads at run time; the handler is process-wide.
    static juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return;

    using SetHandler = XErrorHandler (*) (XErrorHandler);
    if (auto set = reinterpret_cast<SetHandler> (x11.getFunction ("XSetErrorHandler")))
        defaultXErrorHandler = set (tolerateVanishedWindows);
}

// Mesa's OpenGL driver, loaded with the first context, is unloaded when JUCE
// closes its X display at the end of the run; the leak check, which comes
// after, could then no longer name the driver as the owner of what it leaves
// behind (see scripts/sanitizers/lsan.supp). The sanitizer builds keep it.
static void keepOpenGLDriversLoaded()
{
   #if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> drivers;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* found) {
        const std::string path (info->dlpi_name);
        if (path.find ("/dri/") != std::string::npos && path.ends_with ("_dri.so"))
            static_cast<std::vector<std::string>*> (found)->push_back (path);
        return 0;
    }, &drivers);

    for (const auto& path : drivers)
        dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
   #endif
}

// The settings writer's thread outlives every test: what a test handed it is
// written before the next test begins, which may remove or replace those files.
class SavesEndWithTheirTest final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override { cmn::SettingsWriter::finishWithin (60 * 1000); }
};

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    installXErrorHandler();

    // The test machines have no network, and tests never reach out for one:
    // with no probe addresses the update check finds no internet at once.
    cmn::PluginLatestVersionChecker::setReachabilityProbes ({});
    ::testing::InitGoogleMock (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new SavesEndWithTheirTest());

    int result = 0;
    {
        // Message thread for the whole run: deferred actions, async updaters
        // and timers need it even without a display.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        keepOpenGLDriversLoaded();
    }

    home.deleteRecursively();
    return result;
}
