/*
 * Checks a parameter that stands in front of another one, chosen at run time with setTarget, or of
 * none. Unbound, it reports zero and empty text; bound, it answers from the target, and values
 * travel in both directions. A value set on the message thread arrives at once, whereas one set on
 * another thread waits for the message loop, so those tests run the loop before they read the
 * result. Targets are declared before the parameter bound to them and so outlive it.
 */
#include "processor/ForwardingParameter.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using cvb::ForwardingParameter;

namespace
{

/** Records what a parameter tells its listeners. */
struct Recorder final : juce::AudioProcessorParameter::Listener
{
    // Values are kept in order of arrival, so a test can check how often a listener was called as
    // well as what it was told.
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

/** A float target that also offers the modulation interface. */
struct ModTarget final : juce::AudioParameterFloat, cvb::ParamUtils::ModParameterMixin
{
    // The range spans 40 in steps of 0.5, which gives 40 / 0.5 + 1 = 81 steps. The default of 0
    // sits at normalised 0.5, so later tests read 0.5 as a target that no value has reached.
    ModTarget() : juce::AudioParameterFloat (juce::ParameterID { "gain", 0 }, "Gain", { -20.0f, 20.0f, 0.5f }, 0.0f) {}
    bool supportsModulation() const noexcept override { return true; }
    void setModulationOffset (double o) noexcept override { offset = o; }
    double offset = 0.0;
};

/** JUCE's float parameter keeps these operations private; hosts reach them through the base. */
juce::RangedAudioParameter& base (juce::RangedAudioParameter& p) { return p; }

} // namespace

TEST (ForwardingParameter, UnboundIsInert)
{
    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    EXPECT_EQ (p.getName (100), "Unused");
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getDefaultValue(), 0.0f);
    EXPECT_TRUE (p.getText (0.5f, 100).isEmpty());
    EXPECT_EQ (p.getValueForText ("3"), 0.0f);

    const auto& range = p.getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 1.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.01f);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);
    // The unbound range runs from 0 to 1 by 0.01, hence 1 / 0.01 + 1 = 101 steps.
    EXPECT_EQ (p.getNumSteps(), 101);
    EXPECT_FALSE (p.supportsModulation());

    Recorder r;
    p.addListener (&r);
    // With no target the value is dropped: reading still gives 0 and the listener hears nothing.
    p.setValue (0.7f);
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_TRUE (r.values.empty());
    p.removeListener (&r);
}

TEST (ForwardingParameter, BindingNamesRangeAndTexts)
{
    ModTarget target;
    // Normalised 0.3 is -20 + 0.3 * 40 = -8, a multiple of 0.5, so snapping to the interval does
    // not move it.
    target.setValueNotifyingHost (0.3f);

    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    Recorder r;
    p.addListener (&r);

    p.setTarget (&target, {});
    // Binding tells listeners that are already attached the target's current value, exactly once.
    ASSERT_EQ (r.values.size(), 1u);
    EXPECT_FLOAT_EQ (r.values[0], 0.3f);

    EXPECT_EQ (p.getName (4), target.getName (4));
    // The addresses are compared: the parameter hands out the target's own range object, not a
    // copy.
    EXPECT_EQ (&p.getNormalisableRange(), &target.getNormalisableRange());
    EXPECT_EQ (p.getNumSteps(), 81);
    EXPECT_EQ (p.getText (0.75f, 100), base (target).getText (0.75f, 100));
    EXPECT_EQ (p.getValueForText ("10"), base (target).getValueForText ("10"));
    EXPECT_EQ (p.getDefaultValue(), base (target).getDefaultValue());
    EXPECT_FALSE (p.isDiscrete());

    EXPECT_TRUE (p.supportsModulation());
    p.setModulationOffset (0.25);
    EXPECT_EQ (target.offset, 0.25);

    // A non-empty second argument replaces the target's own name, while the empty one above lets
    // that name through.
    p.setTarget (&target, "Clean Gain1: Gain");
    EXPECT_EQ (p.getName (4), "Clean Gain1: Gain");

    p.setTarget (nullptr, {});
    EXPECT_EQ (p.getName (100), "Unused");
    EXPECT_EQ (p.getValue(), 0.0f);
    p.removeListener (&r);
}

TEST (ForwardingParameter, SwitchTargetStaysContinuous)
{
    juce::AudioParameterBool onOff (juce::ParameterID { "on_off", 0 }, "On/Off", true);
    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    p.setTarget (&onOff, {});

    // The kind of the parameter does not follow a switch target, although its step count does.
    EXPECT_FALSE (p.isBoolean());
    EXPECT_FALSE (p.isDiscrete());
    EXPECT_EQ (p.getNumSteps(), 2);
    EXPECT_FALSE (p.supportsModulation());
    p.setModulationOffset (1.0); // ignored
}

TEST (ForwardingParameter, ValuesTravelBothWays)
{
    ModTarget target;
    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    p.setTarget (&target, {});

    Recorder fromForwarding, fromTarget;
    p.addListener (&fromForwarding);
    target.addListener (&fromTarget);

    // On the message thread the target holds the value when the call returns,
    // and nothing echoes back to the forwarding parameter's listeners.
    p.setValue (0.8f);
    // Normalised 0.8 is 12 on the target's scale, again on the 0.5 grid.
    EXPECT_FLOAT_EQ (base (target).getValue(), 0.8f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.8f);
    EXPECT_TRUE (fromForwarding.values.empty());
    ASSERT_EQ (fromTarget.values.size(), 1u);

    // The same value again is dropped.
    p.setValue (0.8f + 1.0e-8f);
    // Floats near 0.8 lie about 6e-8 apart, so adding 1e-8 rounds back to the same value.
    EXPECT_EQ (fromTarget.values.size(), 1u);

    // The target moved by its own control reaches the forwarding parameter, with gestures.
    target.beginChangeGesture();
    target.setValueNotifyingHost (0.25f);
    target.endChangeGesture();
    ASSERT_EQ (fromForwarding.values.size(), 1u);
    EXPECT_FLOAT_EQ (fromForwarding.values[0], 0.25f);
    EXPECT_EQ (fromForwarding.gestures, (std::vector<bool> { true, false }));

    p.removeListener (&fromForwarding);
    target.removeListener (&fromTarget);
}

TEST (ForwardingParameter, ValuesFromOtherThreadsCollapseIntoOne)
{
    ModTarget target;
    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    p.setTarget (&target, {});
    Recorder fromTarget;
    target.addListener (&fromTarget);

    std::thread ([&] { p.setValue (0.6f); p.setValue (0.9f); }).join();
    // The thread has been joined but the message loop has not run since, so the target still holds
    // its default.
    EXPECT_FLOAT_EQ (base (target).getValue(), 0.5f); // not yet delivered

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! fromTarget.values.empty(); }));
    // The extra 20 ms would let a second delivery show up; the size check below proves that 0.6
    // was never passed on.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (fromTarget.values.size(), 1u);
    EXPECT_FLOAT_EQ (base (target).getValue(), 0.9f);
    target.removeListener (&fromTarget);
}

TEST (ForwardingParameter, RebindingDropsAPendingValue)
{
    ModTarget oldTarget, newTarget;
    ForwardingParameter p (juce::ParameterID { "forward_param_0", 100 }, "Unused");
    p.setTarget (&oldTarget, {});

    std::thread ([&] { p.setValue (0.9f); }).join();
    // The new target is bound before the loop can deliver 0.9. The value must reach neither
    // target: it was meant for the old one, which is no longer bound.
    p.setTarget (&newTarget, {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FLOAT_EQ (base (oldTarget).getValue(), 0.5f);
    EXPECT_FLOAT_EQ (base (newTarget).getValue(), 0.5f);
}
