#pragma once

#include "processor/DummyProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cvb
{

/**
    The processor's tree of values that are not parameters (window size, view
    scale, view mode and the other view values). It is saved and restored with
    the processor's state but never shows in the host's parameter list: it is a
    parameter tree without parameters, built on a processor of its own.

    The tree starts invalid; cvb::UIState gives it the type "ui_state" when it is
    made. Message thread only.
*/
class NonParamsValueTreeState final : public juce::AudioProcessorValueTreeState
{
public:
    NonParamsValueTreeState();
    ~NonParamsValueTreeState() override;

private:
    // Only its address is taken while the base is built; the base never calls it
    // from its constructor or destructor, so the member may be built after the base.
    DummyProcessor dummyProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonParamsValueTreeState)
};

} // namespace cvb
