#pragma once

#include "processor/ModParameterMixin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace cvb
{

/**
    A host-visible parameter with a fixed ID whose meaning is lent to it by a
    parameter of an effect in the chain (its target). While bound it reports the
    target's value, default, range, texts and (unless a display name was given)
    name; a value set on it travels to the target, at once on the message thread
    and through one asynchronous update from any other thread; changes and
    gestures of the target travel back as changes and gestures of this parameter.
    While unbound it is inert: "Unused", value 0, unboundRange.

    The forwarding manager binds and unbinds it on the message thread.
*/
class ForwardingParameter : public juce::RangedAudioParameter,
                            public ParamUtils::ModParameterMixin
{
public:
    /** An unbound parameter whose JUCE name and default name are defaultName. */
    ForwardingParameter (const juce::ParameterID& parameterID, const juce::String& defaultName);
    ~ForwardingParameter() override;

    /** Binds to newTarget (null unbinds) and takes displayName as the name to report
        (empty: the target's own name). Binding tells this parameter's listeners the
        target's current value. A value set from another thread and not yet delivered
        never reaches the old target. Message thread. */
    void setTarget (juce::RangedAudioParameter* newTarget, const juce::String& displayName);

    /** The bound parameter, or null. */
    juce::RangedAudioParameter* getTarget() const noexcept { return target.load (std::memory_order_acquire); }

    //==============================================================================
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    bool supportsModulation() const noexcept override;
    bool isModulated() const noexcept override;
    void setModulationOffset (double offset) noexcept override;
    void updateModulation (std::intptr_t source, std::int16_t a, std::int16_t b, std::int16_t c) noexcept override;

    /** The range reported while unbound: 0 to 1 in steps of 0.01, linear. */
    static const juce::NormalisableRange<float> unboundRange;

private:
    class ForwardingAttachment;

    std::atomic<juce::RangedAudioParameter*> target { nullptr };
    std::atomic<ParamUtils::ModParameterMixin*> targetMixin { nullptr };
    std::unique_ptr<ForwardingAttachment> attachment;
    juce::SpinLock bindingLock;
    juce::String defaultName;
    juce::String targetName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForwardingParameter)
};

} // namespace cvb
