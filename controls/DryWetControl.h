#pragma once

#include "controls/ParameterCallOutButton.h"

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
*/
class DryWetControl : public ParameterCallOutButton
{
public:
    /** The pop-up: the dry/wet slider below its title. */
    class ButtonPopup : public CallOutPopup
    {
    public:
        explicit ButtonPopup (IEditorContext& editor);
        ~ButtonPopup() override;

        ParameterFloatSelector& getSelector() noexcept { return selector; }

    private:
        ParameterFloatSelector selector;
    };

    explicit DryWetControl (IEditorContext& editor);

    std::unique_ptr<juce::Component> createButtonCallOut() override;

private:
    juce::String currentText() const override;

    cvb::FloatParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryWetControl)
};

} // namespace cmn
