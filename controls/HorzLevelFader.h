#pragma once

#include "controls/LevelFader.h"

namespace cmn
{

class IEditorContext;

/**
    The editor's horizontal level fader: an opaque cmn::LevelFader on the
    toolbar colour, with an optional caption at its left and its value popup
    shown over the editor. Message thread only.
*/
class HorzLevelFader : public LevelFader
{
public:
    explicit HorzLevelFader (IEditorContext& editor);
    ~HorzLevelFader() override;

    void paint (juce::Graphics&) override;

    /** Everything right of the caption. */
    juce::Rectangle<float> getFaderArea() override;

protected:
    IEditorContext& editor;

private:
    juce::String caption;
    juce::Colour captionColour { 0x00000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HorzLevelFader)
};

} // namespace cmn
