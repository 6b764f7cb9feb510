#pragma once

#include "controls/ControlImageStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class IEditorContext;

/**
    A control of the pedal face: a component that shows frames of its own film
    strip. The knob and the switch add a widget bound to a parameter and pick
    their frame as they paint; on its own (see ParamControlStatic) it shows the
    frame its owner sets.

    Without a strip it is opaque and solid blue; with a strip that did not load,
    or before a frame is set, it paints the same blue without claiming to be
    opaque, so a missing picture is obvious rather than invisible. Message
    thread only.
*/
class ParamControlBase : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** editor may be null for a control bound to nothing; strip may be null. */
    ParamControlBase (IEditorContext* editor, std::unique_ptr<ControlImageStrip> strip);
    ~ParamControlBase() override;

    ControlImageStrip* getStrip() const noexcept { return strip.get(); }
    IEditorContext* getEditor() const noexcept { return editor; }

    /** The frame that paint shows (-1: none). The caller repaints afterwards. */
    void setFrameIndex (int newFrameIndex) noexcept { frameIndex = newFrameIndex; }
    int getFrameIndex() const noexcept { return frameIndex; }

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** Parameter names are shown cut to this many characters. */
    static constexpr int maxParamNameLength = 64;

    /** What a control without a usable picture paints. */
    static constexpr juce::uint32 fallbackColour = 0xff0000ff;

private:
    IEditorContext* editor;
    std::unique_ptr<ControlImageStrip> strip;
    int frameIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControlBase)
};

/** A picture whose frame its owner sets: the lamp that shows whether the
    effect is on. */
class ParamControlStatic : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
    ~ParamControlStatic() override;
};

} // namespace cmn
