#pragma once

#include "controls/CallOutPopup.h"
#include "controls/StatusBarButton.h"

namespace cvb
{
class FloatParameter;
}

namespace cmn
{

/**
    The dry/wet call-out button: shows the proportion of "dry_wet" (whole
    percent, the parameter's own text) and opens a pop-up with one slider for
    it, whose moves can be undone from the toolbar.

    The text follows the parameter wherever it changes (presets, undo, the
    host): the listener call only marks it, and the message thread reads the
    parameter's value with modulation and writes the text.
*/
class DryWetControl : public StatusBarButton,
                      public juce::AudioProcessorParameter::Listener,
                      private juce::AsyncUpdater
{
public:
    /** The pop-up: the dry/wet slider below its title. */
    class ButtonPopup : public CallOutPopup
    {
    public:
        explicit ButtonPopup (PluginEditor& editor);
        ~ButtonPopup() override;

        ParameterFloatSelector& getSelector() noexcept { return selector; }

    private:
        ParameterFloatSelector selector;
    };

    explicit DryWetControl (PluginEditor& editor);
    ~DryWetControl() override;

    std::unique_ptr<juce::Component> createButtonCallOut() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    void handleAsyncUpdate() override;

    cvb::FloatParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryWetControl)
};

} // namespace cmn
