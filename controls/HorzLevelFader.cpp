/*
 * Paints an opaque toolbar-coloured fader with an optional caption on the left and leaves the rest
 * of the width to the inherited slider and meter bars. getFaderArea alone works out the split: the
 * base class lays out its children in that area, and paint puts the caption in the space before
 * it.
 */
#include "controls/HorzLevelFader.h"

#include "constants/ThemeColourTable.h"
#include "look/CvLook.h"
#include "look/Fonts.h"
#include "look/widgets/IEditorContext.h"

#include <cmath>

namespace cmn
{

namespace
{
// The caption's box: 25 % wider than its text, 2 pixels in from each side.
constexpr double captionWidthFactor = 1.25;
constexpr int captionInset = 2;

juce::Font captionFont()
{
    return Fonts::fontOnSlot (Fonts::interBold);
}
} // namespace

HorzLevelFader::HorzLevelFader (IEditorContext& e)
    : LevelFader (e.getRenderManager(), true), editor (e)
{
    // Reverses the base constructor's setting, so paint has to cover the whole bounds on every
    // call.
    setOpaque (true);
    CvLook::showSliderPopupIn (getSlider(), editor.getEditorComponent());
}

HorzLevelFader::~HorzLevelFader() = default;

juce::Rectangle<float> HorzLevelFader::getFaderArea()
{
    const auto w = getWidth();
    const auto captionWidth = caption.isEmpty() ? 0.0f : captionFont().getStringWidthFloat (caption);
    // Text 40.2 pixels wide gives 41 * 1.25 = 51.25, so 51; the cap at w keeps the remaining width
    // from going negative.
    const auto cw = juce::jmin (w, juce::roundToInt (std::ceil (captionWidth) * captionWidthFactor));
    return { (float) cw, 0.0f, (float) (w - cw), (float) getHeight() };
}

void HorzLevelFader::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.fillAll (findColour (ThemeColours::toolbarBackground));

    if (caption.isNotEmpty() && ! captionColour.isTransparent())
    {
        const auto cw = (int) getFaderArea().getX();
        g.setFont (captionFont());
        g.setColour (findColour (ThemeColours::toolbarText));
        g.drawText (caption, captionInset, 0, juce::jmax (juce::jmin (w, cw) - 2 * captionInset, 0), juce::jmax (h, 0),
                    juce::Justification::centredRight, true);
    }

    if (getLevelMeasurer() == nullptr && isUpdating())
        stopUpdating();
}

} // namespace cmn
