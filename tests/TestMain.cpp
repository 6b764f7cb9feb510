#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "editor/PluginLatestVersionChecker.h"

#include <cstdlib>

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

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();

    // The test machines have no network, and tests never reach out for one:
    // with no probe addresses the update check finds no internet at once.
    cmn::PluginLatestVersionChecker::setReachabilityProbes ({});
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
