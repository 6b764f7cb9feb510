/*
 * Lets one parameter stand in for another that can be exchanged at run time. A value set here goes
 * through setValue() to the attachment, which hands it to the target on the message thread;
 * changes and gestures of the target come back through the attachment to this parameter's
 * listeners. Rebinding holds bindingLock throughout, while setValue() merely tries it. The queries
 * and modulation calls take no lock and fall back to neutral answers while nothing is bound.
 */
#include "processor/ForwardingParameter.h"

#include "processor/FloatTolerance.h"

namespace cvb
{

// Static because getNormalisableRange() returns a reference, which must stay valid after the call.
const juce::NormalisableRange<float> ForwardingParameter::unboundRange { 0.0f, 1.0f, 0.01f };

//==============================================================================
/** Carries both directions while a target is bound: listens to the target and
    delivers values set on the forwarding parameter to it. */
class ForwardingParameter::ForwardingAttachment final : private juce::AudioProcessorParameter::Listener,
                                                        private juce::AsyncUpdater
{
public:
    ForwardingAttachment (juce::RangedAudioParameter& targetToUse, ForwardingParameter& ownerToUse)
        : target (targetToUse), owner (ownerToUse)
    {
        target.addListener (this);
    }

    ~ForwardingAttachment() override
    {
        // Unhooked before anything else goes, so the target keeps no pointer to a destroyed
        // listener.
        target.removeListener (this);
        cancelPendingUpdate();
    }

    /** Stores the value and delivers it: at once on the message thread, else
        through one pending update (later values replace earlier ones). */
    void deliver (float newValue)
    {
        lastValue.store (newValue, std::memory_order_relaxed);

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // An update still pending from another thread would only deliver this same value a
            // second time, as lastValue has been replaced already.
            cancelPendingUpdate();
            handleAsyncUpdate();
        }
        else
        {
            triggerAsyncUpdate();
        }
    }

private:
    void handleAsyncUpdate() override
    {
        // The target notifies this attachment too, and without the flag the owner's listeners
        // would get their own change back. The former state is restored rather than false, so a
        // delivery nested in another one does not end the outer one's suppression.
        const auto wasIgnoring = ignoreCallbacks;
        ignoreCallbacks = true;

        const auto value = lastValue.load (std::memory_order_relaxed);
        target.setValue (value);
        // setValue() alone tells nobody; the target's other listeners, such as its controls, learn
        // of the change here.
        target.sendValueChangedMessageToListeners (value);

        ignoreCallbacks = wasIgnoring;
    }

    void parameterValueChanged (int, float newValue) override
    {
        // Only the owner's listeners are told. Calling the owner's setValue() instead would send
        // the value round to the target again.
        if (! ignoreCallbacks)
            owner.sendValueChangedMessageToListeners (newValue);
    }

    void parameterGestureChanged (int, bool gestureIsStarting) override
    {
        if (gestureIsStarting)
            owner.beginChangeGesture();
        else
            owner.endChangeGesture();
    }

    juce::RangedAudioParameter& target;
    ForwardingParameter& owner;
    std::atomic<float> lastValue { 0.0f };
    bool ignoreCallbacks = false;
};

//==============================================================================
ForwardingParameter::ForwardingParameter (const juce::ParameterID& parameterID, const juce::String& nameWhenUnbound)
    : juce::RangedAudioParameter (parameterID, nameWhenUnbound,
                                  juce::AudioProcessorParameterWithIDAttributes()
                                      .withCategory (juce::AudioProcessorParameter::genericParameter)
                                      .withAutomatable (true)
                                      .withMeta (false)
                                      .withInverted (false)),
      defaultName (nameWhenUnbound)
{
}

ForwardingParameter::~ForwardingParameter()
{
    // Waits for a setValue() on another thread that is still using the attachment.
    const juce::SpinLock::ScopedLockType lock (bindingLock);
    attachment.reset();
}

void ForwardingParameter::setTarget (juce::RangedAudioParameter* newTarget, const juce::String& displayName)
{
    const juce::SpinLock::ScopedLockType lock (bindingLock);

    // Destroying the attachment cancels its pending update, so a value meant for
    // the old target is never delivered to it.
    attachment.reset();

    target.store (newTarget, std::memory_order_release);
    // Null for a target without the mixin as well as for no target, which turns the modulation
    // calls below into no-ops.
    targetMixin.store (dynamic_cast<ParamUtils::ModParameterMixin*> (newTarget), std::memory_order_release);
    targetName = displayName;

    if (newTarget != nullptr)
    {
        // Announces the value that the new binding brings. The lock is still held, so a listener
        // that answers with setValue() has its value dropped and cannot change the new target.
        sendValueChangedMessageToListeners (newTarget->getValue());
        attachment = std::make_unique<ForwardingAttachment> (*newTarget, *this);
    }
}

float ForwardingParameter::getValue() const
{
    auto* t = getTarget();
    return t != nullptr ? t->getValue() : 0.0f;
}

void ForwardingParameter::setValue (float newValue)
{
    // Never waits: a rebinding in progress drops the value.
    const juce::SpinLock::ScopedTryLockType lock (bindingLock);

    if (! lock.isLocked())
        return;

    auto* t = getTarget();

    // Ends the echo when a listener sets the value it has just been told. Rounding does not defeat
    // this: 0.5 and the next float above it count as the same.
    if (t == nullptr || attachment == nullptr || isSameValue (newValue, t->getValue()))
        return;

    // Called with the lock held, which keeps a rebinding from destroying the attachment during
    // delivery.
    attachment->deliver (newValue);
}

float ForwardingParameter::getDefaultValue() const
{
    auto* t = getTarget();
    return t != nullptr ? t->getDefaultValue() : 0.0f;
}

juce::String ForwardingParameter::getName (int maximumStringLength) const
{
    // The name given at binding wins, even over the target's own, and is returned whole whatever
    // maximumStringLength says.
    if (targetName.isNotEmpty())
        return targetName;

    auto* t = getTarget();
    return t != nullptr ? t->getName (maximumStringLength) : defaultName;
}

juce::String ForwardingParameter::getText (float normalisedValue, int maximumStringLength) const
{
    auto* t = getTarget();
    return t != nullptr ? t->getText (normalisedValue, maximumStringLength) : juce::String();
}

float ForwardingParameter::getValueForText (const juce::String& text) const
{
    auto* t = getTarget();
    return t != nullptr ? t->getValueForText (text) : 0.0f;
}

const juce::NormalisableRange<float>& ForwardingParameter::getNormalisableRange() const
{
    auto* t = getTarget();
    return t != nullptr ? t->getNormalisableRange() : unboundRange;
}

bool ForwardingParameter::supportsModulation() const noexcept
{
    auto* m = targetMixin.load (std::memory_order_acquire);
    return m != nullptr && m->supportsModulation();
}

bool ForwardingParameter::isModulated() const noexcept
{
    auto* m = targetMixin.load (std::memory_order_acquire);
    return m != nullptr && m->isModulated();
}

void ForwardingParameter::setModulationOffset (double offset) noexcept
{
    // Goes straight to the target's mixin, past the attachment and its message-thread hop, so no
    // listener is notified from here.
    if (auto* m = targetMixin.load (std::memory_order_acquire))
        m->setModulationOffset (offset);
}

void ForwardingParameter::updateModulation (std::intptr_t source, std::int16_t a, std::int16_t b, std::int16_t c) noexcept
{
    if (auto* m = targetMixin.load (std::memory_order_acquire))
        m->updateModulation (source, a, b, c);
}

} // namespace cvb
