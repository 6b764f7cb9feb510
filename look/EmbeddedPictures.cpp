/*
 * Turns embedded bytes into things the interface can show: SVG text into a drawable, resource
 * bytes into an image, and an SVG resource into a button with one recoloured icon per state. The
 * button path fetches its bytes by id and passes them through the SVG loader. Failures come back
 * as an empty result or a button without images, and no state is kept between calls.
 */
#include "look/EmbeddedPictures.h"

#include "resources/EmbeddedResources.h"

namespace cmn
{

std::unique_ptr<juce::Drawable> loadSvgDrawable (const void* data, size_t sizeInBytes)
{
    if (data == nullptr)
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), (int) sizeInBytes);

    // Only the outer element is read first, so that other embedded text is not
    // parsed whole for nothing.
    juce::XmlDocument outer (text);
    const auto top = outer.getDocumentElement (true);
    if (top == nullptr || ! top->hasTagName ("svg"))
        return {};

    // The first pass left out the child elements, so the text is parsed again in full.
    const auto svg = juce::parseXML (text);
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}

juce::Image loadEmbeddedImage (int resourceId)
{
    if (resourceId < 0)
        return {};

    juce::MemoryBlock data;
    if (! getResource (resourceId, data) || data.isEmpty())
        return {};

    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

std::unique_ptr<juce::DrawableButton> createIconButton (int resourceId,
                                                        const juce::Colour& normal,
                                                        const juce::Colour& over,
                                                        const juce::Colour& down,
                                                        const juce::Colour& disabled,
                                                        const juce::Colour& normalOn)
{
    auto button = std::make_unique<juce::DrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);

    juce::MemoryBlock data;
    auto icon = getResource (resourceId, data) ? loadSvgDrawable (data.getData(), data.getSize()) : nullptr;
    if (icon == nullptr)
        return button;

    auto tinted = [&icon] (const juce::Colour& colour)
    {
        auto copy = icon->createCopy();
        copy->replaceColour (juce::Colours::black, colour);
        return copy;
    };

    auto overImage = tinted (over);
    auto downImage = tinted (down);
    auto disabledImage = tinted (disabled);
    auto normalOnImage = tinted (normalOn);
    // Recoloured last, because the copies above are taken from the black original: tinted red
    // first, it would leave them no black to replace.
    icon->replaceColour (juce::Colours::black, normal);

    // The button keeps its own copies, so these drawables can go at return.
    button->setImages (icon.get(), overImage.get(), downImage.get(), disabledImage.get(), normalOnImage.get());
    return button;
}

} // namespace cmn
