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

/** The filter's kernel widened by this, in pixels of the source: when
    shrinking it is stretched so that it low-passes to the new sampling rate
    instead of aliasing. */
double kernelStretch (double sourcePerTarget)
{
    return std::max (1.0, sourcePerTarget);
}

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
        const auto stretch = kernelStretch (scale);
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

juce::uint8 toByte (float v)
{
    return (juce::uint8) (std::clamp (v, 0.0f, 255.0f) + 0.5f);
}

} // namespace

double resizeSpread (double targetPerSource)
{
    // The main lobe ends at the kernel's first zero, a stretched pixel of the
    // source from the middle.
    return targetPerSource > 0.0 ? kernelStretch (1.0 / targetPerSource) * targetPerSource : 0.0;
}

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

    const int sourceWidth = working.getWidth(), sourceHeight = working.getHeight();
    const AxisFilter across (sourceWidth, newWidth), down (sourceHeight, newHeight);

    // Rows first, into floats of the new width; then each result row from the
    // rows its filter reaches, straight into the image.
    const auto rowLength = (size_t) newWidth * (size_t) channels;
    std::vector<float> rows (rowLength * (size_t) sourceHeight);

    {
        const juce::Image::BitmapData pixels (working, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < sourceHeight; ++y)
        {
            const auto* line = pixels.getLinePointer (y);
            auto* out = rows.data() + rowLength * (size_t) y;

            for (int x = 0; x < newWidth; ++x, out += channels)
                for (int t = across.start[(size_t) x]; t < across.start[(size_t) x + 1]; ++t)
                {
                    const auto* s = line + (size_t) across.index[(size_t) t] * (size_t) pixels.pixelStride;
                    const auto w = across.weight[(size_t) t];

                    for (int c = 0; c < channels; ++c)
                        out[c] += w * s[c];
                }
        }
    }

    juce::Image result (resultFormat, newWidth, newHeight, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
    std::vector<float> row (rowLength);

    for (int y = 0; y < newHeight; ++y)
    {
        std::fill (row.begin(), row.end(), 0.0f);

        for (int t = down.start[(size_t) y]; t < down.start[(size_t) y + 1]; ++t)
        {
            const auto* s = rows.data() + rowLength * (size_t) down.index[(size_t) t];
            const auto w = down.weight[(size_t) t];

            for (size_t i = 0; i < rowLength; ++i)
                row[i] += w * s[i];
        }

        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < newWidth; ++x)
        {
            auto* d = line + (size_t) x * (size_t) pixels.pixelStride;
            const auto* v = row.data() + (size_t) x * (size_t) channels;

            for (int c = 0; c < channels; ++c)
                d[c] = toByte (v[c]);

            if (channels == 4)
            {
                const auto alpha = d[juce::PixelARGB::indexA];

                for (int c = 0; c < 4; ++c)
                    d[c] = std::min (d[c], alpha);
            }
        }
    }

    return result;
}

} // namespace cmn
