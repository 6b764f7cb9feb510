#pragma once

#include "presets/PresetManager.h"
#include "processor/IAppAdapter.h"
#include "processor/ParameterTreeClock.h"
#include "processor/plugin/PresetsProgramAdapter.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cvb
{

/**
    The framework's base of every processor: a juce::AudioProcessor with its
    host-visible parameter tree ("Parameters"), the preset manager (handed over by
    the derived processor once it is built) and a program adapter that shows the
    presets to the host as programs.

    It answers the host's questions with plain defaults; a derived processor
    replaces what it needs. DerivedProcessor is the processor class built on it.
*/
template <typename DerivedProcessor>
class PluginBase : public juce::AudioProcessor
{
public:
    /** Type of the host-visible parameter tree. */
    static inline const juce::Identifier parametersType { "Parameters" };

    ~PluginBase() override
    {
        ParameterTreeClock::remove (parameters);

        // The adapter reads the preset manager member, so it goes first.
        programAdapter.reset();
        presetManager.reset();
    }

    //==============================================================================
    const juce::String getName() const override { return cmn::IAppAdapter::productString; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override
    {
        setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const juce::ScopedNoDenormals noDenormals;
        process (buffer, midi);
    }

    // Double precision is never asked for: supportsDoublePrecisionProcessing stays false.
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return programAdapter->getNumPrograms(); }
    int getCurrentProgram() override { return programAdapter->getCurrentProgram(); }
    void setCurrentProgram (int index) override { programAdapter->setCurrentProgram (index); }
    const juce::String getProgramName (int index) override { return programAdapter->getProgramName (index); }
    void changeProgramName (int index, const juce::String& newName) override
    {
        programAdapter->changeProgramName (index, newName);
    }

    /** The parameter tree in JUCE's packed XML form. */
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        if (auto xml = parameters.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }

    /** Reads JUCE's packed XML form (a magic number, the text's size, the text) with
        the reader made for outside text; anything but a parameter tree changes nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override
    {
        constexpr juce::uint32 packedXmlMagic = 0x21324356; // what copyXmlToBinary writes first
        if (data == nullptr || sizeInBytes <= 8
            || juce::ByteOrder::littleEndianInt (data) != packedXmlMagic)
            return;

        const auto* bytes = static_cast<const char*> (data);
        const auto textBytes = juce::ByteOrder::littleEndianInt (bytes + 4);
        if (textBytes == 0 || textBytes > (juce::uint32) (sizeInBytes - 8))
            return;

        if (auto xml = XmlText::parse (Utf8Text::decode (bytes + 8, textBytes)))
            if (xml->hasTagName (parameters.state.getType()))
                parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return isMainLayoutSupported (layouts);
    }

    //==============================================================================
    /** The main output must be mono or stereo and the main input the same set;
        other buses are not looked at. Any thread. */
    static bool isMainLayoutSupported (const BusesLayout& layouts)
    {
        const auto output = layouts.getMainOutputChannelSet();
        if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
            return false;

        return layouts.getMainInputChannelSet() == output;
    }

    /** The preset manager, null until the derived processor hands one over. */
    virtual PresetManager* getPresetManager() { return presetManager.get(); }

    /** The derived processor's block work, called by the default processBlock. */
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    /** JUCE's name of this processor's wrapper type; empty for an unknown one. */
    virtual juce::String getWrapperTypeName() const
    {
        if (! juce::isPositiveAndNotGreaterThan ((int) wrapperType, (int) wrapperType_LV2))
            return {};
        return juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
    }

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

protected:
    /** undoManager is only stored by the tree; it may still be unbuilt. */
    PluginBase (const BusesProperties& buses,
                juce::UndoManager* undoManager,
                juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : juce::AudioProcessor (buses),
          parameters (*this, undoManager, parametersType, std::move (layout)),
          programAdapter (std::make_unique<ProgramAdapter::PresetsProgramAdapter> (presetManager))
    {
        ParameterTreeClock::add (parameters);
    }

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<PresetManager> presetManager;
    std::unique_ptr<ProgramAdapter::BaseProgramAdapter> programAdapter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBase)
};

} // namespace cvb
