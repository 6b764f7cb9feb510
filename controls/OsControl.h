#pragma once

#include "controls/ParameterCallOutButton.h"

namespace cmn
{

/**
    The oversampling call-out button: shows the choice name of "os_factor" and
    opens a pop-up with factor and mode for playback, the switch "Same settings
    for rendering" ("os_render_same") and factor and mode for offline
    rendering. The rendering rows are cut off while the switch is on.
*/
class OsControl : public ParameterCallOutButton
{
public:
    /** The pop-up: five selectors, the last two hidden while the switch is on. */
    class ButtonPopup : public CallOutPopup
    {
    public:
        explicit ButtonPopup (IEditorContext& editor);
        ~ButtonPopup() override;

        /** Collapsed while "os_render_same" is on, full otherwise. */
        void applyCollapseRule();

        int getFullHeight() const noexcept { return fullHeight; }
        int getCollapsedHeight() const noexcept { return collapsedHeight; }
        ParameterChoiceSelector& getSelector (int row) noexcept { return *selectors[(size_t) row]; }

    private:
        void rowPlaced (juce::Component& row, int yBelow) override;

        std::unique_ptr<ParameterChoiceSelector> selectors[5];
        int collapsedHeight = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ButtonPopup)
    };

    explicit OsControl (IEditorContext& editor);

    std::unique_ptr<juce::Component> createButtonCallOut() override;

private:
    juce::String currentText() const override;

    juce::AudioParameterChoice* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OsControl)
};

} // namespace cmn
