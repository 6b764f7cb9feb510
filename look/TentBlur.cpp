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

namespace
{

/** The tent-weighted sums of one line of n samples, read(i) the i-th, each
    handed to write(x, sum). The tent of radius r is two boxes of r + 1 taps
    one after the other, each kept as a running sum: the same integers as the
    2r + 1 products per sample, whatever the radius, in a few additions. */
template <typename Read, typename Write>
void tentLine (int n, int r, const Read& read, const Write& write, std::vector<std::int64_t>& boxes)
{
    const auto at = [n, &read] (int i) { return (std::int64_t) read (std::clamp (i, 0, n - 1)); };

    // boxes[y + r]: the samples y .. y + r, for y = -r .. n - 1.
    boxes.resize ((size_t) (n + r));
    std::int64_t box = 0;

    for (int j = 0; j <= r; ++j)
        box += at (j - r);

    boxes[0] = box;

    for (int y = 1 - r; y < n; ++y)
    {
        box += at (y + r) - at (y - 1);
        boxes[(size_t) (y + r)] = box;
    }

    // The tent at x: the boxes that start at x - r .. x.
    std::int64_t tent = 0;

    for (int k = 0; k <= r; ++k)
        tent += boxes[(size_t) (r - k)];

    write (0, tent);

    for (int x = 1; x < n; ++x)
    {
        tent += boxes[(size_t) (x + r)] - boxes[(size_t) (x - 1)];
        write (x, tent);
    }
}

} // namespace

void blurWithTent (juce::Image& image, int radius)
{
    if (radius <= 0 || ! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;

    const int width = image.getWidth(), height = image.getHeight();
    const std::int64_t norm = (std::int64_t) (radius + 1) * (radius + 1);
    const std::int64_t total = norm * norm;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto stride = (size_t) pixels.pixelStride;

    // Rows, kept exact (scaled by the kernel's sum) for the column pass.
    std::vector<std::int64_t> rows ((size_t) width * (size_t) height);
    std::vector<std::int64_t> boxes;

    for (int y = 0; y < height; ++y)
    {
        const auto* line = pixels.getLinePointer (y);
        auto* out = rows.data() + (size_t) y * (size_t) width;
        tentLine (width, radius, [line, stride] (int x) { return line[(size_t) x * stride]; },
                  [out] (int x, std::int64_t sum) { out[x] = sum; }, boxes);
    }

    for (int x = 0; x < width; ++x)
    {
        const auto* column = rows.data() + x;
        tentLine (height, radius, [column, width] (int y) { return column[(size_t) y * (size_t) width]; },
                  [&pixels, x, stride, total] (int y, std::int64_t sum)
                  { pixels.getLinePointer (y)[(size_t) x * stride] = (juce::uint8) ((sum + total / 2) / total); },
                  boxes);
    }
}

} // namespace cmn
