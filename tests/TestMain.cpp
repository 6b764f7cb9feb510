#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>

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

// The test processes share one X server without a window manager, so JUCE asks
// about windows of other processes (the one holding the focus, say) that may be
// gone a moment later. JUCE installs its forgiving X error handler only in an
// application; a test process would be ended by Xlib's default one on such a
// harmless BadWindow. The same library JUCE loads later keeps this handler.
static void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    ignoreXErrors();
    ::testing::InitGoogleMock (&argc, argv);

    int result = 0;
    {
        // Message thread for the whole run: deferred actions, async updaters
        // and timers need it even without a display.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
