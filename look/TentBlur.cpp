#include "look/TentBlur.h"

#include <algorithm>
#include <cstdint>

namespace cmn
{

std::vector<int> tentWeights (int radius)
{
    std::vector<int> weights ((size_t) (2 * radius + 1));

    for (int i = 0; i <= 2 * radius; ++i)
        weights[(size_t) i] = radius + 1 - std::abs (i - radius);

    return weights;
}

void blurWithTent (juce::Image& image, int radius)
{
    if (radius <= 0 || ! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;

    const auto weights = tentWeights (radius);
    const int width = image.getWidth(), height = image.getHeight();
    const std::int64_t norm = (std::int64_t) (radius + 1) * (radius + 1);
    const std::int64_t total = norm * norm;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    // Rows, kept exact (scaled by the kernel's sum) for the column pass.
    std::vector<std::int64_t> rows ((size_t) width * (size_t) height);

    for (int y = 0; y < height; ++y)
    {
        const auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            std::int64_t sum = 0;

            for (int i = -radius; i <= radius; ++i)
                sum += weights[(size_t) (i + radius)] * line[(size_t) std::clamp (x + i, 0, width - 1) * (size_t) pixels.pixelStride];

            rows[(size_t) y * (size_t) width + (size_t) x] = sum;
        }
    }

    for (int y = 0; y < height; ++y)
    {
        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            std::int64_t sum = 0;

            for (int i = -radius; i <= radius; ++i)
                sum += weights[(size_t) (i + radius)] * rows[(size_t) std::clamp (y + i, 0, height - 1) * (size_t) width + (size_t) x];

            line[(size_t) x * (size_t) pixels.pixelStride] = (juce::uint8) ((sum + total / 2) / total);
        }
    }
}

} // namespace cmn
