#pragma once

#include <juce_core/juce_core.h>

namespace cvb::ProgramAdapter
{

/** What a processor answers when a host asks for its programs. */
class BaseProgramAdapter
{
public:
    virtual ~BaseProgramAdapter() = default;

    virtual int getNumPrograms() = 0;
    virtual int getCurrentProgram() = 0;
    virtual void setCurrentProgram (int index) = 0;
    virtual juce::String getProgramName (int index) = 0;
    virtual void changeProgramName (int index, const juce::String& newName) = 0;
};

} // namespace cvb::ProgramAdapter
