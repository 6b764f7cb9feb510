/*
 * Gives effect nodes a concrete juce::AudioProcessor to inherit from, so that they can hold
 * parameters without implementing the processing, program and state callbacks. The display name is
 * its one piece of data.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pdb
{

/**
    A juce::AudioProcessor in form only: effect nodes need its parameter model, not
    its processing entry points, which all answer trivially here.
*/
class JuceProcWrapper : public juce::AudioProcessor
{
public:
    explicit JuceProcWrapper (const juce::String& displayName);
    ~JuceProcWrapper() override;

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    // Leaves the buffer as it is. The using declaration above keeps the base's other processBlock
    // overloads visible, which this override would otherwise hide.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Null agrees with hasEditor returning false.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // The memory block stays untouched, so nothing of a node is saved or restored through this
    // pair.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceProcWrapper)
};

} // namespace pdb
