#pragma once

// The compact plate's faders against the scales printed beside them, read off
// the editor as its window shows it at a view scale.

#include "controls/panels/PluginControlPanelCompact.h"
#include "processor/VolumeFaderParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platetest
{

/** The levels printed beside each fader, top down, in dB; minus infinity
    follows at the bottom. */
inline constexpr const auto& printedLevels = cmn::PluginControlPanelCompact::VolumeSlider::printedLevelsDb;

/** The levels printed beside each fader, top down, as fader positions:
    printedLevels and minus infinity. */
inline std::vector<double> printedPositions()
{
    std::vector<double> positions;
    for (const auto db : printedLevels)
        positions.push_back (cvb::VolumeFaderParameter::dbToPosition (db));
    positions.push_back (0.0);
    return positions;
}

/** What the window shows of top (the editor) at the view scale: physical
    pixels from its top left, as the window's own painting lays them. A
    component snapshot rounds its size to whole pixels and so stretches the
    picture by up to half a pixel over its length. */
inline juce::Image shownAt (juce::Component& top, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) top.getWidth() * scale),
                       juce::roundToInt ((float) top.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    top.paintEntireComponent (g, true);
    return image;
}

/** The brightness of each row of pixels over area (logical units of the image's
    top component), and the first row's index in the image. */
struct Rows
{
    std::vector<double> brightness;
    int first = 0;
};

inline Rows rowsOver (const juce::Image& image, juce::Rectangle<float> area, float scale)
{
    const auto pixels = (area * scale).toNearestInt().getIntersection (image.getBounds());
    Rows rows { std::vector<double> ((size_t) juce::jmax (0, pixels.getHeight())), pixels.getY() };
    for (int y = 0; y < pixels.getHeight(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            rows.brightness[(size_t) y] += image.getPixelAt (x, pixels.getY() + y).getPerceivedBrightness() / pixels.getWidth();
    return rows;
}

/** Where a bright line crossing the rows at row y (a local peak) has its
    middle, in rows from the first: the centroid over a window of halfWidth
    rows each side, placed on the peak to the fraction of a row, so that a line
    that falls between two rows counts whole. */
inline double lineCentre (const std::vector<double>& rows, int y, double ground, int halfWidth)
{
    const auto a = rows[(size_t) y - 1], b = rows[(size_t) y], c = rows[(size_t) y + 1];
    const auto bend = a - 2.0 * b + c;
    const auto peak = y + 0.5 + (bend < 0.0 ? 0.5 * (a - c) / bend : 0.0);
    double weight = 0.0, sum = 0.0;
    for (int k = y - halfWidth - 1; k <= y + halfWidth + 1; ++k)
    {
        const auto from = std::max ((double) k, peak - halfWidth), to = std::min ((double) k + 1, peak + halfWidth);
        if (k < 0 || k >= (int) rows.size() || to <= from)
            continue;
        const auto ink = (rows[(size_t) k] - ground) * (to - from);
        weight += ink;
        sum += ink * (k + 0.5);
    }
    return weight > 0.0 ? sum / weight : peak;
}

/** The scale printed beside a fader of the plate, in the fader's coordinates
    along its track: each mark's middle as drawn, top down, and the line the
    marks lie on by their levels (least squares): the mark of position p at
    top + travel * (1 - p). Each mark's rows: those of the image's pixels
    (physical, from the image's top) that carry its ink, down to a third of
    its strongest row's: the softened edge of the print beyond the line's
    width stays below that (27 % at most, at 150 %), while a row the width
    reaches by a sliver may show less; origin is the fader's top in the
    image's units. */
struct PrintedScale
{
    std::vector<float> marks;
    std::vector<std::vector<int>> rows;
    double top = 0.0, travel = 0.0;
    float origin = 0.0f;

    double at (double position) const { return top + travel * (1.0 - position); }
};

/** Reads the scale printed beside fader (at its left for the input fader,
    at its right for the output fader) off top (the editor, or a plate of its
    own) shown at scale, with the fader hidden: the ticks run from beside the
    slot the cap rides in out past the fader's bounds, the numbers beyond. */
inline PrintedScale printedScale (juce::Component& top, cmn::PluginControlPanelCompact::VolumeSlider& fader, bool left,
                                  float scale)
{
    const auto area = top.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
    const auto beside = area.withTrimmedLeft (3.0f).withTrimmedRight (3.0f);
    const auto column = left ? beside.withRight (area.getCentreX() - 7.0f) : beside.withLeft (area.getCentreX() + 7.0f);
    fader.setVisible (false);
    const auto image = shownAt (top, scale);
    fader.setVisible (true);
    const auto rows = rowsOver (image, column, scale);
    const auto& b = rows.brightness;

    auto sorted = b;
    std::sort (sorted.begin(), sorted.end());
    const auto plate = sorted[sorted.size() / 2];
    const auto threshold = plate + 0.5 * (sorted.back() - plate);
    // A tick is 1.6 px thick: its ink and the resampling's ringing lie within 2.5 px.
    const auto halfWidth = (int) std::ceil (2.5f * scale);

    PrintedScale printed;
    printed.origin = area.getY();
    for (int y = 1; y + 1 < (int) b.size(); ++y)
    {
        if (b[(size_t) y] < threshold || b[(size_t) y] < b[(size_t) y - 1] || b[(size_t) y] < b[(size_t) y + 1])
            continue;
        const auto row = rows.first + lineCentre (b, y, plate, halfWidth);
        printed.marks.push_back ((float) (row / scale - area.getY()));
        auto& inked = printed.rows.emplace_back();
        for (int k = y - halfWidth; k <= y + halfWidth; ++k)
            if (k >= 0 && k < (int) b.size() && b[(size_t) k] - plate >= (b[(size_t) y] - plate) / 3.0)
                inked.push_back (rows.first + k);
        y += halfWidth;
    }

    const auto positions = printedPositions();
    if (printed.marks.size() == positions.size())
    {
        double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            const auto x = 1.0 - positions[i], y = (double) printed.marks[i];
            n += 1.0, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        printed.travel = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        printed.top = (sy - printed.travel * sx) / n;
    }
    return printed;
}

/** Where the fader's cap, as top shows it at scale, has the middle of the
    light line across it that marks its level: in the fader's coordinates
    along its track. */
inline double capLine (juce::Component& top, cmn::PluginControlPanelCompact::VolumeSlider& fader, float scale)
{
    const auto area = top.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
    const auto cap = fader.getCapBounds();
    // The middle of the cap's body, clear of its bevel and its rounded corners.
    const juce::Rectangle<float> middle (area.getX() + area.getWidth() * 0.35f, area.getY() + cap.getY() + cap.getHeight() * 0.25f,
                                         area.getWidth() * 0.3f, cap.getHeight() * 0.5f);
    const auto rows = rowsOver (shownAt (top, scale), middle, scale);
    const auto& b = rows.brightness;
    const auto brightest = (int) (std::max_element (b.begin() + 1, b.end() - 1) - b.begin());
    auto sorted = b;
    std::sort (sorted.begin(), sorted.end());
    const auto body = sorted[sorted.size() / 2];
    return (rows.first + lineCentre (b, brightest, body, (int) std::ceil (1.5f * scale))) / scale - area.getY();
}

} // namespace platetest
