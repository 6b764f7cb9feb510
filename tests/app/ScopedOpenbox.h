#pragma once

#include <juce_core/juce_core.h>

namespace testhelpers
{

/**
    An openbox of the test's own, with its configuration and two themes of
    its own in a scratch folder, whose title bars and borders differ: it
    replaces whatever window manager runs, and ends with the object.
*/
class ScopedOpenbox
{
public:
    static constexpr const char* tallTheme = "MudHowlTallTitle";
    static constexpr const char* shortTheme = "MudHowlShortTitle";

    /** Starts it in theme, and waits until it holds the screen. */
    explicit ScopedOpenbox (const juce::String& theme);
    ~ScopedOpenbox();

    /** Whether it runs and holds the screen. */
    bool runs() const { return started; }

    /** Names theme in the configuration and has openbox take it, by way of
        a control command: "--restart" (it starts again in the same process,
        lets every window go and frames it anew) or "--reconfigure" (it
        changes the frames in place). Returns once the command is sent. */
    bool change (const juce::String& theme, const juce::String& how);

private:
    /** A theme of the sizes given, whose frame stands out from the black
        screen in a screenshot; openbox's defaults for the rest. */
    void writeTheme (const juce::String& name, const juce::String& sizes) const;
    void useTheme (const juce::String& name) const;

    const juce::File folder { juce::File::createTempFile ("openbox") };
    juce::ChildProcess process;
    bool started = false;
};

} // namespace testhelpers
