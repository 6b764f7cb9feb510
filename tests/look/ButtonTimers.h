#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace testhelpers
{
namespace buttontimers
{
// An explicit instantiation may name a private member: the one way to reach
// the helper through which JUCE's button runs its timer.
struct HelperTag
{
    friend auto helperMember (HelperTag);
};

template <auto member>
struct Reach
{
    friend auto helperMember (HelperTag) { return member; }
};

template struct Reach<&juce::Button::callbackHelper>;
} // namespace buttontimers

/** Whether JUCE's timer of the button runs now: the one that ends the pressed
    flash of a click, or repeats a held button. */
inline bool buttonTimerRuns (juce::Button& button)
{
    auto* helper = (button.*helperMember (buttontimers::HelperTag {})).get();

    // JUCE defines the helper in its own source with juce::Timer as its first
    // base, which so lies at its start; the timer's dynamic type says whether
    // that still holds.
    auto& timer = *reinterpret_cast<juce::Timer*> (helper);
    const std::string type = typeid (timer).name();
    EXPECT_NE (type.find ("CallbackHelper"), std::string::npos) << "JUCE's button keeps its timer elsewhere: " << type;
    return timer.isTimerRunning();
}

/** The buttons inside the component (itself included) whose timer runs now,
    each named by its tooltip, its text or its type. */
inline juce::StringArray buttonsWithTimerRunning (juce::Component& root)
{
    juce::StringArray running;
    if (auto* b = dynamic_cast<juce::Button*> (&root); b != nullptr && buttonTimerRuns (*b))
    {
        auto name = b->getTooltip();
        if (name.isEmpty())
            name = b->getButtonText();
        running.add (name.isNotEmpty() ? name : juce::String (typeid (*b).name()));
    }

    for (auto* child : root.getChildren())
        running.addArray (buttonsWithTimerRunning (*child));
    return running;
}

} // namespace testhelpers
