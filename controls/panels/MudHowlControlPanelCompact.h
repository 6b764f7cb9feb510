#pragma once

#include "controls/panels/PluginControlPanelCompact.h"

/**
    The product's compact plate: the rack picture with the pedal face in the
    middle, faders and meters on the rack's printed scales, no bypass button
    (the pedal's own toggle serves) and a row for the status controls below
    the plate. 869 x 478. Message thread.
*/
class MudHowlControlPanelCompact : public cmn::PluginControlPanelCompact
{
public:
    explicit MudHowlControlPanelCompact (cmn::IEditorContext& editor);
    ~MudHowlControlPanelCompact() override;

    juce::Rectangle<int> getBackgroundArea() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int statusRowHeight = 30;

    /** The plate is drawn at this fraction of its pixel size (869 x 448). */
    static constexpr float plateScale = 0.55f;

    /** Where the product's meters and faders sit on the plate. */
    static constexpr double productInputMeter[4] { 0.117376, 0.140167, 0.0529344, 0.635983 };
    static constexpr double productInputFader[4] { 0.0494822, 0.125, 0.0529344, 0.72 };
    static constexpr double productOutputMeter[4] { 0.836594, 0.140167, 0.0529344, 0.635983 };
    static constexpr double productOutputFader[4] { 0.905, 0.125, 0.0529344, 0.72 };

    /** Top-left of the pedal face, as fractions of the panel's width and height. */
    static constexpr double faceX = 0.291;
    static constexpr double faceY = 0.0602679;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MudHowlControlPanelCompact)
};
