#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    The status row's sign that the standalone program makes no sound: the
    message glyph and "No audio" in the theme's accent colour (shaded where it
    would not read as text on the status row), with the reason as its tooltip.
    It follows the application adapter's audioProblem and shows only while that
    holds a text, so it never shows in a host and goes away by itself once a
    device runs again.

    Message thread only.
*/
class IAppAdapter;

class NoAudioSign : public juce::Component,
                    public juce::SettableTooltipClient,
                    private juce::Value::Listener
{
public:
    explicit NoAudioSign (IAppAdapter& adapter);
    ~NoAudioSign() override;

    /** The reason shown as the tooltip; empty while audio runs. */
    juce::String getProblem() const { return problem.toString(); }

    void paint (juce::Graphics& g) override;

    static constexpr const char* text = "No audio";

private:
    void valueChanged (juce::Value&) override;
    void update();

    juce::Value problem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoAudioSign)
};

} // namespace cmn
