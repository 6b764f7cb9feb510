/*
 * Paints the strip's chosen frame, or a solid colour while there is no image or no frame is set.
 */
#include "controls/ParamControlBase.h"

namespace cmn
{

ParamControlBase::ParamControlBase (IEditorContext* editorToUse, std::unique_ptr<ControlImageStrip> stripToUse)
    : editor (editorToUse),
      strip (std::move (stripToUse))
{
    // Tests the member, since stripToUse is already empty after the move.
    setOpaque (strip == nullptr);
}

ParamControlBase::~ParamControlBase() = default;

void ParamControlBase::paint (juce::Graphics& g)
{
    if (strip != nullptr && strip->hasImage() && frameIndex >= 0)
    {
        strip->drawFrame (g, frameIndex, getLocalBounds().toFloat());
        return;
    }

    g.fillAll (juce::Colour (fallbackColour));
}

ParamControlStatic::~ParamControlStatic() = default;

} // namespace cmn
