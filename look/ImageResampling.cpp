#include "look/ImageResampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cmn
{

namespace
{

// Three lobes: sharp enough for printed scales and labels, with ringing small
// enough that the clamps below only trim it.
constexpr int lobes = 3;

double lanczos (double x)
{
    x = std::abs (x);

    if (x < 1.0e-9)
        return 1.0;

    if (x >= lobes)
        return 0.0;

    const auto px = juce::MathConstants<double>::pi * x;
    return lobes * std::sin (px) * std::sin (px / lobes) / (px * px);
}

/** The taps of one axis: for each output pixel, source indices (clamped to the
    edge, so the border repeats) and normalised weights. */
struct AxisFilter
{
    std::vector<int> start;   // per output pixel: first entry in index/weight
    std::vector<int> index;
    std::vector<float> weight;

    AxisFilter (int sourceLength, int targetLength)
    {
        const auto scale = (double) sourceLength / targetLength;
        // When shrinking, the kernel is stretched so that it low-passes to the
        // new sampling rate instead of aliasing.
        const auto stretch = std::max (1.0, scale);
        const auto support = lobes * stretch;

        start.reserve ((size_t) targetLength + 1);

        for (int i = 0; i < targetLength; ++i)
        {
            start.push_back ((int) index.size());

            const auto centre = (i + 0.5) * scale - 0.5;
            const auto first = (int) std::ceil (centre - support);
            const auto last = (int) std::floor (centre + support);
            const auto firstTap = weight.size();
            double sum = 0.0;

            for (int k = first; k <= last; ++k)
            {
                const auto w = lanczos ((k - centre) / stretch);

                if (w == 0.0)
                    continue;

                index.push_back (std::clamp (k, 0, sourceLength - 1));
                weight.push_back ((float) w);
                sum += w;
            }

            for (auto t = firstTap; t < weight.size(); ++t)
                weight[t] = (float) (weight[t] / sum);
        }

        start.push_back ((int) index.size());
    }
};

/** A tightly packed image of float channels, rows one after the other. */
struct Plane
{
    int width, height, channels;
    std::vector<float> values;

    Plane (int w, int h, int c) : width (w), height (h), channels (c), values ((size_t) w * (size_t) h * (size_t) c) {}

    float* pixel (int x, int y) { return values.data() + ((size_t) y * (size_t) width + (size_t) x) * (size_t) channels; }
};

Plane resampleRows (Plane& in, int newWidth)
{
    const AxisFilter filter (in.width, newWidth);
    Plane out (newWidth, in.height, in.channels);

    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < newWidth; ++x)
        {
            auto* o = out.pixel (x, y);

            for (int t = filter.start[(size_t) x]; t < filter.start[(size_t) x + 1]; ++t)
            {
                const auto* s = in.pixel (filter.index[(size_t) t], y);
                const auto w = filter.weight[(size_t) t];

                for (int c = 0; c < in.channels; ++c)
                    o[c] += w * s[c];
            }
        }

    return out;
}

Plane resampleColumns (Plane& in, int newHeight)
{
    const AxisFilter filter (in.height, newHeight);
    Plane out (in.width, newHeight, in.channels);
    const auto rowLength = (size_t) in.width * (size_t) in.channels;

    for (int y = 0; y < newHeight; ++y)
    {
        auto* o = out.pixel (0, y);

        for (int t = filter.start[(size_t) y]; t < filter.start[(size_t) y + 1]; ++t)
        {
            const auto* s = in.pixel (0, filter.index[(size_t) t]);
            const auto w = filter.weight[(size_t) t];

            for (size_t i = 0; i < rowLength; ++i)
                o[i] += w * s[i];
        }
    }

    return out;
}

juce::uint8 toByte (float v)
{
    return (juce::uint8) std::clamp ((int) std::lround (v), 0, 255);
}

} // namespace

juce::Image resizeImageHighQuality (const juce::Image& source, int newWidth, int newHeight)
{
    if (! source.isValid() || newWidth < 1 || newHeight < 1)
        return {};

    const auto format = source.getFormat();

    if (format != juce::Image::RGB && format != juce::Image::ARGB && format != juce::Image::SingleChannel)
        return {};

    // Three-byte pixels would not fit the four-byte pixels of the ARGB result,
    // so an RGB picture becomes opaque ARGB before it is filtered.
    const auto working = format == juce::Image::RGB ? source.convertedToFormat (juce::Image::ARGB) : source;
    const auto resultFormat = working.getFormat();
    const int channels = resultFormat == juce::Image::ARGB ? 4 : 1;

    Plane packed (working.getWidth(), working.getHeight(), channels);

    {
        const juce::Image::BitmapData pixels (working, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < packed.height; ++y)
            for (int x = 0; x < packed.width; ++x)
            {
                const auto* s = pixels.getPixelPointer (x, y);
                auto* d = packed.pixel (x, y);

                for (int c = 0; c < channels; ++c)
                    d[c] = s[c];
            }
    }

    auto rows = resampleRows (packed, newWidth);
    auto resampled = resampleColumns (rows, newHeight);

    juce::Image result (resultFormat, newWidth, newHeight, true, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < newHeight; ++y)
        for (int x = 0; x < newWidth; ++x)
        {
            const auto* s = resampled.pixel (x, y);
            auto* d = pixels.getPixelPointer (x, y);

            for (int c = 0; c < channels; ++c)
                d[c] = toByte (s[c]);

            if (channels == 4)
            {
                const auto alpha = d[juce::PixelARGB::indexA];

                for (int c = 0; c < 4; ++c)
                    d[c] = std::min (d[c], alpha);
            }
        }

    return result;
}

} // namespace cmn
