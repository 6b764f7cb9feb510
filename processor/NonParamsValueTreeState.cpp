#include "processor/NonParamsValueTreeState.h"

namespace cvb
{

NonParamsValueTreeState::NonParamsValueTreeState()
    : juce::AudioProcessorValueTreeState (dummyProcessor, nullptr)
{
}

NonParamsValueTreeState::~NonParamsValueTreeState() = default;

} // namespace cvb
