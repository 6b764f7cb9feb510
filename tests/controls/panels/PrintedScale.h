#pragma once

// The compact plate's faders against the scales printed beside them, read off
// the editor as its window shows it at a view scale.

#include "controls/panels/PluginControlPanelCompact.h"
#include "processor/VolumeFaderParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

/** What a desktop window shows: its component painted as the window paints
    it (JUCE's X window: the platform's scale, then ComponentPeer::handlePaint,
    which stretches the component onto the window's whole physical pixels),
    a pixel of the image a physical pixel of the window. */
inline juce::Image shownByWindow (juce::ComponentPeer& peer)
{
    const auto platform = (float) peer.getPlatformScaleFactor();
    const auto size = (peer.getBounds().toFloat() * platform).toNearestInt();
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::LowLevelGraphicsSoftwareRenderer context (image);
    context.addTransform (juce::AffineTransform::scale (platform));
    peer.handlePaint (context);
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

/** The rows of the image (physical, from its top) within halfWidth of a
    line's brightest row peak (an index of rows) that it lights, above the
    ground around it, at least share as much as peak. */
inline std::vector<int> rowsLit (const Rows& rows, int peak, double ground, int halfWidth, double share)
{
    const auto& b = rows.brightness;
    std::vector<int> lit;
    for (int k = peak - halfWidth; k <= peak + halfWidth; ++k)
        if (k >= 0 && k < (int) b.size() && b[(size_t) k] - ground >= (b[(size_t) peak] - ground) * share)
            lit.push_back (rows.first + k);
    return lit;
}

/** The plate around a line whose brightest row is peak (an index of rows)
    and whose ink and ringing lie within halfWidth rows of it: the median
    brightness of the rows from there out to twice as far on both sides. The
    plate's picture darkens down the travel, by up to a tenth of a line's ink
    from one mark to the next at 75 %, so the median of the whole column would
    take the plate beside a mark for ink or hide a faint row of it. */
inline double plateAround (const std::vector<double>& rows, int peak, int halfWidth)
{
    std::vector<double> plate;
    for (int k = peak - 2 * halfWidth - 1; k <= peak + 2 * halfWidth + 1; ++k)
        if (k >= 0 && k < (int) rows.size() && std::abs (k - peak) > halfWidth)
            plate.push_back (rows[(size_t) k]);
    std::sort (plate.begin(), plate.end());
    return plate.empty() ? 0.0 : plate[plate.size() / 2];
}

/** The scale printed beside a fader of the plate, in the fader's coordinates
    along its track: each mark's middle as drawn, top down, and the line the
    marks lie on by their levels (least squares): the mark of position p at
    top + travel * (1 - p). Each mark's rows: those of the image's pixels
    (physical, from the image's top) that carry its ink above the plate
    around it (plateAround), down to a share of its strongest row's (inkShare,
    a third unless asked otherwise; the soft edge that the print and its
    resampling give a line shows from a few hundredths of the strongest row
    up to two fifths of it, while a row beyond the ink stands a fiftieth of it
    above the plate at most); origin is the fader's top in the image's units. */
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
    slot the cap rides in out past the fader's bounds, the numbers beyond.
    show paints what top shows at scale, shownAt unless given. */
inline PrintedScale printedScale (juce::Component& top, cmn::PluginControlPanelCompact::VolumeSlider& fader, bool left,
                                  float scale, const std::function<juce::Image()>& show = {}, double inkShare = 1.0 / 3.0)
{
    const auto area = top.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
    const auto beside = area.withTrimmedLeft (3.0f).withTrimmedRight (3.0f);
    const auto column = left ? beside.withRight (area.getCentreX() - 7.0f) : beside.withLeft (area.getCentreX() + 7.0f);
    fader.setVisible (false);
    const auto image = show ? show() : shownAt (top, scale);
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
        printed.rows.push_back (rowsLit (rows, y, plateAround (b, y, halfWidth), halfWidth, inkShare));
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

/** The rows of pixels across the middle of the fader's cap in image (what
    top shows at scale), clear of the cap's bevel and its rounded corners,
    and the brightest of them: the light line across the cap that marks its
    level. lit: the rows (physical, from the image's top) that the line
    lights at least half as much as its brightest, above the cap's body. */
struct CapRows
{
    Rows rows;
    int brightest = 0;
    std::vector<int> lit;
};

inline CapRows capRows (const juce::Image& image, juce::Component& top, cmn::PluginControlPanelCompact::VolumeSlider& fader,
                        float scale)
{
    const auto area = top.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
    const auto cap = fader.getCapBounds();
    const juce::Rectangle<float> middle (area.getX() + area.getWidth() * 0.35f, area.getY() + cap.getY() + cap.getHeight() * 0.25f,
                                         area.getWidth() * 0.3f, cap.getHeight() * 0.5f);
    CapRows found { rowsOver (image, middle, scale), 0, {} };
    const auto& b = found.rows.brightness;
    found.brightest = (int) (std::max_element (b.begin() + 1, b.end() - 1) - b.begin());
    auto sorted = b;
    std::sort (sorted.begin(), sorted.end());
    found.lit = rowsLit (found.rows, found.brightest, sorted[sorted.size() / 2], (int) std::ceil (2.5f * scale), 0.5);
    return found;
}

/** Where the fader's cap, as top shows it at scale, has the middle of the
    light line across it that marks its level: in the fader's coordinates
    along its track. */
inline double capLine (juce::Component& top, cmn::PluginControlPanelCompact::VolumeSlider& fader, float scale)
{
    const auto area = top.getLocalArea (&fader, fader.getLocalBounds()).toFloat();
    const auto [rows, brightest, lit] = capRows (shownAt (top, scale), top, fader, scale);
    const auto& b = rows.brightness;
    auto sorted = b;
    std::sort (sorted.begin(), sorted.end());
    const auto body = sorted[sorted.size() / 2];
    return (rows.first + lineCentre (b, brightest, body, (int) std::ceil (1.5f * scale))) / scale - area.getY();
}

} // namespace platetest
