/*
 * Registers this tree with ParameterTreeClock for exactly as long as it lives, from constructor
 * body to destructor.
 */
#include "processor/NonParamsValueTreeState.h"

#include "processor/ParameterTreeClock.h"

namespace cvb
{

NonParamsValueTreeState::NonParamsValueTreeState()
    : juce::AudioProcessorValueTreeState (dummyProcessor, nullptr)
{
    ParameterTreeClock::add (*this);
}

NonParamsValueTreeState::~NonParamsValueTreeState()
{
    ParameterTreeClock::remove (*this);
}

} // namespace cvb
