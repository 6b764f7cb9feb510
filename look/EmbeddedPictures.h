#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

/** The drawable of SVG text: none for null data or for text whose outer element
    is not "svg". */
std::unique_ptr<juce::Drawable> loadSvgDrawable (const void* data, size_t sizeInBytes);

/** The image of an embedded resource: invalid for a negative id, a missing
    resource or bytes no image format reads. */
juce::Image loadEmbeddedImage (int resourceId);

/** A button showing an embedded SVG icon whose black is replaced by the colour
    of each state (normal, over, down, disabled, normal-on). Without the icon the
    button has no images. The caller owns the button. */
std::unique_ptr<juce::DrawableButton> createIconButton (int resourceId,
                                                        const juce::Colour& normal,
                                                        const juce::Colour& over,
                                                        const juce::Colour& down,
                                                        const juce::Colour& disabled,
                                                        const juce::Colour& normalOn);

} // namespace cmn
