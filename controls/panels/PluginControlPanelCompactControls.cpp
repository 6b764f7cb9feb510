/*
 * Implements the faders, level meters and bypass button of the compact plate. Faders and meters
 * share one scale, the fader law's positions from 0 to 1: a fader's value is such a position, and
 * a meter turns each peak in dB into one before drawing it. Faders and button exchange their
 * values with the parameters through attachments made at the end of their constructors. A meter is
 * driven by its display tick: update() takes the peaks, stores the new levels in the bars and then
 * asks each bar to repaint only what changed.
 */
#include "controls/panels/PluginControlPanelCompact.h"

#include "constants/ParamIDs.h"
#include "look/CvLook.h"
#include "look/ImageResampling.h"
#include "look/WindowPixels.h"
#include "look/WindowVisibility.h"
#include "look/widgets/IEditorContext.h"
#include "processor/VolumeFaderParameter.h"
#include "resources/ResourceTable.h"

#include <cmath>

namespace cmn
{

namespace
{
using Law = cvb::VolumeFaderParameter;

// The cache can hand the same image to both faders or both meters, so its pixels must not be
// altered; scaled versions are kept as separate images.
juce::Image picture (const resources::Blob& blob)
{
    return juce::ImageCache::getFromMemory (blob.data, (int) blob.storedSize);
}
} // namespace

//==============================================================================
PluginControlPanelCompact::VolumeSlider::VolumeSlider (PluginControlPanelCompact& owner, bool isInput,
                                                       juce::Rectangle<double> relative)
    : FaderCapSlider (juce::Slider::LinearVertical, picture (resources::compactFaderCap)),
      relativeBounds (relative),
      panel (owner)
{
    CvLook::showSliderPopupIn (*this, panel.getEditor().getEditorComponent());
    setTextValueSuffix (" dB");
    setNumDecimalPlacesToDisplay (0);
    setScrollWheelEnabled (true);
    setRange (0.0, 1.0);
    // Only a starting value, set without telling listeners; the attachment replaces it with the
    // parameter's value.
    setValue (Law::zeroDbPosition, juce::dontSendNotification);

    // Position 0.0, the bottom of the travel, stands for the minus infinity mark, which has no dB
    // value to convert. With the seven printed levels that makes eight marks.
    std::vector<double> marks { 0.0 };
    for (const auto db : printedLevelsDb)
        marks.push_back (Law::dbToPosition (db));
    setPrintedMarks (std::move (marks), printedLineThickness);

    attachment.reset (panel.getEditor().createSliderAttachment (
        isInput ? ParamIDs::inLevel : ParamIDs::outLevel, *this));
}

PluginControlPanelCompact::VolumeSlider::~VolumeSlider()
{
    // The attachment refers to this slider and listens to it, so it has to go before the slider
    // does.
    attachment.reset();
}

// value is a fader position, not dB; the law does the conversion, with minDb as its lower limit.
juce::String PluginControlPanelCompact::VolumeSlider::getTextFromValue (double value)
{
    return Law::levelText (value, minDb);
}

double PluginControlPanelCompact::VolumeSlider::snapMovedValue (double attemptedValue, juce::Range<double> underPointer)
{
    return Law::snapPosition (attemptedValue, minDb, underPointer.getStart(), underPointer.getEnd());
}

juce::AffineTransform PluginControlPanelCompact::VolumeSlider::printToWindowPixels()
{
    // The scale is printed on the plate's picture, which the window lays onto
    // whole pixels of its own.
    return transformBetween (*this, panel).followedBy (panel.getBackgroundPlacement());
}

double PluginControlPanelCompact::VolumeSlider::printSoftening()
{
    // The plate's picture softens a tick's edges over printedLineSoftening of
    // its own pixels, and resizing the picture for the window spreads each of
    // those over resizeSpread more. The first grows with the view scale, as
    // the picture's pixels do on the window (0.41 of a window's pixel at 75 %,
    // 0.96 at 175 %), the second is a pixel of the window at the least. The
    // half pixel that a line drawn on the window itself needs left out the
    // soft edge's outer row, which from 150 % on shows up to two fifths of
    // the line.
    const auto toWindow = panel.getBackgroundPicturePlacement();
    // The length of the picture's vertical unit step once mapped to the window. Unrotated at scale
    // 0.96, mat01 is 0 and mat11 is 0.96, giving 0.96; a quarter turn swaps the two roles and the
    // length stays the same.
    const auto pixel = (double) std::hypot (toWindow.mat01, toWindow.mat11);
    return printedLineSoftening * pixel + resizeSpread (pixel);
}

void PluginControlPanelCompact::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (Law::zeroDbPosition, juce::sendNotificationAsync);
}

//==============================================================================
PluginControlPanelCompact::LevelMeter::LevelBar::LevelBar (LevelMeter& owner) : meter (owner)
{
    // The meter lets clicks through as well, so a press on a bar reaches the plate and can start a
    // window drag.
    setInterceptsMouseClicks (false, false);
}

// Levels above 1 are drawn as a full bar. A vertical bar of 10 x 100 at level 0.25 has top = 75
// and gives the rectangle 0, 75, 10, 25; level 0 gives a height of 0. The horizontal form stops
// one pixel short, never going below 0.
juce::Rectangle<int> PluginControlPanelCompact::LevelMeter::LevelBar::filledPart (float barLevel) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto l = juce::jmin (barLevel, 1.0f);

    if (meter.horizontal)
        return { 0, 0, juce::roundToInt (juce::jmax (l * w - 1.0f, 0.0f)), juce::roundToInt (h) };

    const auto top = h - l * h;
    return { 0, juce::roundToInt (top), juce::roundToInt (w), juce::roundToInt (h - top) };
}

juce::Rectangle<int> PluginControlPanelCompact::LevelMeter::LevelBar::clipMark() const
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto length = juce::jmin (meter.horizontal ? w : h, 4);
    return meter.horizontal ? juce::Rectangle<int> (w - length, 0, length, h) : juce::Rectangle<int> (0, 0, w, length);
}

// The new values must already be stored in level and clip, since only the old ones are passed in.
void PluginControlPanelCompact::LevelMeter::LevelBar::repaintChange (float oldLevel, float oldClip)
{
    const auto before = filledPart (oldLevel);
    const auto now = filledPart (level.load());

    // Both parts start at the same end of the bar: they differ by one strip.
    if (before != now && ! (before.isEmpty() && now.isEmpty()))
    {
        // At height 100, a rise from 0.5 to 0.6 moves the top from 50 to 40, so only the 10 rows
        // between them are repainted.
        juce::RectangleList<int> strip (before);
        strip.add (now);
        strip.subtract (before.getIntersection (now));
        repaint (strip.getBounds());
    }

    if ((oldClip > 0.5f) != (clip.load() > 0.5f))
        repaint (clipMark());
}

void PluginControlPanelCompact::LevelMeter::LevelBar::paint (juce::Graphics& g)
{
    g.setColour (meter.barColour);
    g.fillRect (getLocalBounds());

    const auto part = filledPart (level.load());

    if (part.getWidth() > 0 && part.getHeight() > 0 && meter.barImage.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        // The gradient is stretched over the whole bar and merely clipped to the filled part, so a
        // colour stays at its height while the level moves.
        g.reduceClipRegion (part);
        g.drawImage (meter.barImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    if (clip.load() > 0.5f)
    {
        g.setColour (juce::Colour (clipColour));
        g.fillRect (clipMark());
    }
}

PluginControlPanelCompact::LevelMeter::LevelMeter (PluginControlPanelCompact& owner, LevelMeasurer::Ptr measurerToUse,
                                                   juce::Rectangle<double> relative)
    : relativeBounds (relative),
      panel (owner),
      measurer (std::move (measurerToUse)),
      overlayImage (picture (resources::compactMeterOverlay)),
      barImage (picture (resources::compactBarGradient))
{
    // The record is cleared before addClient, after which the measurer may fill it. The ticks
    // start last, when all that update() reads is in place.
    reset();
    setInterceptsMouseClicks (false, false);
    setOpaque (true);

    if (measurer != nullptr)
        measurer->addClient (this);

    startTicks (periodMs);
}

PluginControlPanelCompact::LevelMeter::~LevelMeter()
{
    // Ticks stop first so that no update() runs during the teardown; then the measurer lets go of
    // this client, and last the bars go, which refer to this meter.
    stopTicks();
    if (measurer != nullptr)
        measurer->removeClient (this);
    bars.clear();
}

void PluginControlPanelCompact::LevelMeter::update()
{
    const auto wanted = measurer != nullptr ? juce::jmin (maxBars, getNumChannels()) : 0;
    auto changed = false;

    while (bars.size() < wanted)
    {
        auto* bar = bars.add (new LevelBar (*this));
        addAndMakeVisible (bar);
        bar->toBack();
        changed = true;
    }

    if (bars.size() > wanted)
    {
        // The second argument is a count, which JUCE cuts off at the end of the array.
        bars.removeRange (juce::jmax (wanted, 0), bars.size());
        changed = true;
    }

    const auto seen = WindowVisibility::canBeSeen (*this);

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars[i];
        const auto old = bar->level.load();
        const auto oldClip = bar->clip.load();
        // The peak is taken even when the window cannot be seen, so that an old one does not wait
        // there to show up later.
        const auto peak = takeLevelDb (i);

        // The measurer's floor is how it reports a silent channel. A steady
        // level holds the bar still instead of flickering between it and 3 %
        // below it.
        const auto v = peak > LevelMeasurer::defaultFloorDb ? (float) Law::dbToPosition (peak) : 0.0f;
        // The fall is a factor per tick, so its speed depends on periodMs: 0.5 drops to 0.485.
        // From 1.0 a bar needs 152 ticks, about 6 seconds, to get below 0.01, and the next tick
        // sets it to exactly 0.
        const auto fresh = juce::jmax (v, old > 0.01f ? old * 0.97f : 0.0f);

        // The mark shows while clip is above 0.5. After 22 ticks 1.0 has decayed to about 0.512
        // and after 23 to 0.496, so it goes out after some 920 ms. The 0.98 is a fader position,
        // not a linear gain.
        bar->clip = v > 0.98f ? 1.0f : oldClip * 0.97f;
        bar->level = fresh;

        // A window nobody sees is brought up to date by the repaint that
        // shows it again.
        if (seen)
            bar->repaintChange (old, oldClip);
    }

    // New bars have no bounds yet, and the remaining ones need a new share of the width.
    if (changed)
        resized();

    auto atRest = true;
    for (auto* bar : bars)
        atRest = atRest && bar->level.load() <= 0.0f && bar->clip.load() < 0.01f;

    // Level can be tested against 0 because of the cut-off above, while clip only shrinks towards
    // it and needs a threshold. A signal that starts during rest is noticed within one longer
    // period, and that tick restores the short one.
    setTickPeriod (atRest ? restPeriodMs : periodMs);
}

void PluginControlPanelCompact::LevelMeter::resized()
{
    // Also keeps the division below from dividing by zero.
    if (bars.isEmpty())
        return;

    auto area = getLocalBounds();
    // Integer division: a width of 25 with two bars gives 12 each and leaves one column free at
    // the right; the insets then make each bar 8 wide.
    const auto share = area.getWidth() / bars.size();
    for (auto* bar : bars)
        bar->setBounds (area.removeFromLeft (share).reduced (meterBarInsetX, meterBarInsetY));
}

void PluginControlPanelCompact::LevelMeter::paint (juce::Graphics& g)
{
    g.fillAll (meterColour);
}

void PluginControlPanelCompact::LevelMeter::paintOverChildren (juce::Graphics& g)
{
    if (! overlayImage.isValid() || getWidth() < 1 || getHeight() < 1)
        return;

    // The first paint always resizes, since an empty image has width 0 and the check above ensures
    // at least 1 here. Later paints reuse the result until the size changes.
    if (scaledOverlay.getWidth() != getWidth() || scaledOverlay.getHeight() != getHeight())
        scaledOverlay = resizeImageHighQuality (overlayImage, getWidth(), getHeight());

    if (scaledOverlay.isValid())
        g.drawImageAt (scaledOverlay, 0, 0);
}

//==============================================================================
PluginControlPanelCompact::BypassButton::BypassButton (PluginControlPanelCompact& owner)
    : juce::Button ("bypass_btn"),
      image (picture (resources::compactBypassPicture)),
      panel (owner)
{
    setClickingTogglesState (true);
    attachment.reset (panel.getEditor().createButtonAttachment (ParamIDs::bypass, *this));
}

PluginControlPanelCompact::BypassButton::~BypassButton()
{
    attachment.reset();
}

void PluginControlPanelCompact::BypassButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (! image.isValid())
    {
        // Without the picture the state still shows: red when on, blue when off.
        g.fillAll (juce::Colour (getToggleState() ? 0xffff0000 : 0xff0000ff));
        return;
    }

    if (w < 1 || h < 1)
        return;

    // Both frames are scaled together, one above the other: a 20 x 10 button keeps a 20 x 20 image
    // and draws from row 10 when on, from row 0 when off.
    if (scaledImage.getWidth() != w || scaledImage.getHeight() / 2 != h)
        scaledImage = resizeImageHighQuality (image, w, 2 * h);

    if (! scaledImage.isValid() || g.getClipBounds().isEmpty())
        return;

    const auto sourceY = getToggleState() ? scaledImage.getHeight() / 2 : 0;
    g.drawImage (scaledImage, 0, 0, w, h, 0, sourceY, scaledImage.getWidth(), scaledImage.getHeight() / 2);
}

} // namespace cmn
