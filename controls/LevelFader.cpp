/*
 * Shows level meter bars behind a volume slider. Attaching a measurer starts display ticks; each
 * tick runs updateMeter, which matches the bars to the channel count, turns peaks into fader
 * positions and stores them in each bar's atomics. The render thread reads those atomics in
 * LevelBar::render, while JUCE paints only the frame, plus the background when no texture is
 * ready. Slider and bars share one scale: a bar's length is a position on the slider's own travel.
 */
#include "controls/LevelFader.h"

#include "look/DisplayTick.h"
#include "look/GLVectorContext.h"
#include "look/ImageResampling.h"
#include "look/RenderManager.h"
#include "processor/VolumeFaderParameter.h"
#include "resources/ResourceTable.h"

#include <vector>

namespace cmn
{

namespace
{
using Law = cvb::VolumeFaderParameter;

// Length of the clip lamp along the bar (pixels).
constexpr float clipLampLength = 4.0f;

const juce::Colour clipLampColour { 0xffff0000 };

juce::Image decode (const resources::Blob& blob)
{
    // Data that cannot be decoded gives an invalid Image, which render tests for before it draws
    // the strip.
    return juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.storedSize);
}
} // namespace

//==============================================================================
class LevelFader::UpdateTimer : public DisplayTick::Client
{
public:
    explicit UpdateTimer (LevelFader& o) : owner (o) {}
    void displayTick() override { owner.updateMeter(); }

private:
    LevelFader& owner;
};

//==============================================================================
LevelFader::LevelFader (RenderManager* manager, bool isHorizontal)
    : renderManager (manager), horizontal (isHorizontal)
{
    LevelMeasurer::Client::reset();
    setOpaque (false);
    // The fader itself lets clicks through but its children may take them: the slider does, the
    // bars refuse.
    setInterceptsMouseClicks (false, true);

    updateTimer = std::make_unique<UpdateTimer> (*this);

    slider = std::make_unique<VolumeSlider> (horizontal);
    addAndMakeVisible (*slider);
}

LevelFader::~LevelFader()
{
    // The timer goes first, so that no tick can reach updateMeter while the bars and the slider
    // are being taken down.
    updateTimer.reset();

    if (measurer != nullptr)
        measurer->removeClient (this);

    // Each bar waits until the render thread has let go of it.
    bars.clear();
    slider.reset();
    measurer = nullptr;
}

void LevelFader::setLevelMeasurer (LevelMeasurer::Ptr m)
{
    // Ticks stay off during the exchange. Bars left from an earlier measurer are kept, and the
    // next tick adds or removes some to fit the new channel count.
    if (updateTimer != nullptr)
        updateTimer->stopTicks();
    timerRunning = false;

    if (measurer != nullptr)
        measurer->removeClient (this);

    LevelMeasurer::Client::reset();
    measurer = std::move (m);

    if (measurer == nullptr)
    {
        bars.clear();
        resized();
        return;
    }

    measurer->addClient (this);
    updateTimer->startTicks (updateIntervalMs);
    timerRunning = true;
    resized();
}

void LevelFader::setMeterPaused (bool shouldPause)
{
    // timerRunning is the opposite of paused, so unequal values mean the wanted state already
    // holds: a resume (false) while running (true) returns here.
    if (measurer == nullptr || updateTimer == nullptr || shouldPause != timerRunning)
        return;

    if (shouldPause)
        updateTimer->stopTicks();
    else
        updateTimer->startTicks (updateIntervalMs);

    timerRunning = ! shouldPause;
}

void LevelFader::stopUpdating()
{
    // The measurer stays attached and the bars stay in place, so setMeterPaused (false) can start
    // the ticks again.
    LevelMeasurer::Client::reset();
    if (updateTimer != nullptr)
        updateTimer->stopTicks();
    timerRunning = false;
}

juce::Rectangle<float> LevelFader::getFaderArea()
{
    return getLocalBounds().toFloat();
}

void LevelFader::resized()
{
    auto area = getFaderArea();

    // The slider needs its new bounds before the bars are laid out, because their ends are read
    // from its positions below.
    if (slider != nullptr)
        slider->setBounds (area.toNearestInt());

    if (bars.isEmpty())
        return;

    if (slider != nullptr)
    {
        // The bars run between the cap's centres at the two ends of its travel.
        const auto ends = juce::Range<float>::between (slider->getPositionOfValue (slider->getMinimum()),
                                                       slider->getPositionOfValue (slider->getMaximum()));
        // The positions are local to the slider, hence the added area origin. Vertically the
        // maximum lies at the top, with the smaller y, which is why the range above is built with
        // between.
        area = horizontal ? area.withX (area.getX() + ends.getStart()).withWidth (ends.getLength()).reduced (0.0f, barEdgeInset)
                          : area.withY (area.getY() + ends.getStart()).withHeight (ends.getLength()).reduced (barEdgeInset, 0.0f);
    }

    const auto barCount = (float) bars.size();
    const auto span = horizontal ? area.getHeight() : area.getWidth();
    // n bars share the span with n + 1 gaps. For two bars, a gap share of 0.5 and a span of 35,
    // unit is 35 / 3.5 = 10 and gap is 5: 5 + 10 + 5 + 10 + 5 = 35.
    const auto unit = span / (barCount + (barCount + 1.0f) * barGapShare);
    const auto gap = unit * barGapShare;

    // Only the bounds handed to a bar are rounded; the area left over stays fractional, so
    // rounding errors do not add up from bar to bar.
    for (auto* bar : bars)
    {
        if (horizontal)
        {
            area.removeFromTop (juce::jmin (gap, area.getHeight()));
            bar->setBounds (area.removeFromTop (juce::jmin (unit, area.getHeight())).toNearestInt());
        }
        else
        {
            area.removeFromLeft (juce::jmin (gap, area.getWidth()));
            bar->setBounds (area.removeFromLeft (juce::jmin (unit, area.getWidth())).toNearestInt());
        }
    }
}

void LevelFader::updateMeter()
{
    const auto wanted = juce::jmin (maxBars, LevelMeasurer::Client::getNumChannels());
    const auto before = bars.size();

    while (bars.size() < wanted)
    {
        auto* bar = bars.add (std::make_unique<LevelBar> (*this));
        if (renderManager != nullptr)
            renderManager->registerNvgRenderer (bar);
        addAndMakeVisible (*bar);
        // Keeps the slider in front of bars that are added after it.
        bar->toBack();
    }

    // jmax turns a negative channel count into zero, which removes exactly the bars there are.
    if (bars.size() > wanted)
        bars.removeLast (bars.size() - juce::jmax (wanted, 0));

    auto changed = false;

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars.getUnchecked (i);
        const auto old = bar->level.load();
        const auto oldClip = bar->clip.load();
        const auto peak = takeLevelDb (i);

        // The measurer's floor is how it reports a silent channel. A steady
        // level holds the bar still instead of flickering between it and 3 %
        // below it.
        const auto v = peak > LevelMeasurer::defaultFloorDb ? (float) Law::dbToPosition (peak) : 0.0f;

        // A clip sets 1 and then fades, and the lamp is lit above 0.5. With a decay of 0.97 it
        // would stay lit for 22 further ticks: 0.97^22 is about 0.51, 0.97^23 about 0.496.
        bar->clip = v > clipPosition ? 1.0f : oldClip * decayPerTick;
        // Rises at once and falls by a fixed ratio. Below lowestLevel it drops to exactly 0,
        // without which the rest test further down would never pass.
        bar->level = juce::jmax (v, old > lowestLevel ? old * decayPerTick : 0.0f);
        bar->repaintIfTextureChanged();

        // The fading clip value counts only when it crosses 0.5, since nothing else about it is
        // visible.
        changed = changed || bar->level.load() != old || (oldClip > 0.5f) != (bar->clip.load() > 0.5f);
    }

    // The bars are drawn in frames of their own, and only when they change.
    if (changed && renderManager != nullptr)
        renderManager->requestFrame();

    // In silence the meter's ticks were most of what woke the window.
    auto atRest = true;
    for (auto* bar : bars)
        atRest = atRest && bar->level.load() <= 0.0f && bar->clip.load() < lowestLevel;

    // The fall is counted in ticks, so the slower period may begin only once the bars have
    // settled. The first peak after silence can wait up to restIntervalMs to be seen.
    if (updateTimer != nullptr)
        updateTimer->setTickPeriod (atRest ? restIntervalMs : updateIntervalMs);

    // New bars have no size until this layout, and the remaining ones must share the span anew.
    if (bars.size() != before)
        resized();
}

//==============================================================================
LevelFader::VolumeSlider::VolumeSlider (bool horizontal)
    : FaderCapSlider (horizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical,
                      decode (horizontal ? resources::faderThumbHorizontal : resources::faderThumbVertical))
{
    setTextValueSuffix (" dB");
    setNumDecimalPlacesToDisplay (0);
    setScrollWheelEnabled (true);
    // The range has to be set before the value, because setValue limits to the range in force.
    // Values are positions on the fader law; decibels appear only in the text.
    setNormalisableRange (getNormalisableRange<double>());
    setValue (Law::zeroDbPosition, juce::dontSendNotification);
}

LevelFader::VolumeSlider::~VolumeSlider() = default;

void LevelFader::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (Law::zeroDbPosition, juce::sendNotificationAsync);
}

juce::String LevelFader::VolumeSlider::getTextFromValue (double value)
{
    return prefix + Law::levelText (value, minusInfinityDb);
}

double LevelFader::VolumeSlider::snapMovedValue (double attemptedValue, juce::Range<double> underPointer)
{
    return Law::snapPosition (attemptedValue, minusInfinityDb, underPointer.getStart(), underPointer.getEnd());
}

//==============================================================================
LevelFader::LevelBar::LevelBar (LevelFader& o) : owner (o)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

LevelFader::LevelBar::~LevelBar()
{
    // First: release must run while this object is still whole.
    if (owner.renderManager != nullptr)
        owner.renderManager->unregisterNvgRenderer (this);
}

void LevelFader::LevelBar::resized()
{
    // Both dimensions go into one atomic, so the render thread cannot pair a new width with an old
    // height. The height fills the low 32 bits, so widthShift must be at least 32.
    size.store (((juce::uint64) (juce::uint32) getWidth() << widthShift) | (juce::uint32) getHeight());
}

void LevelFader::LevelBar::repaintIfTextureChanged()
{
    // textureReady changes in initialise and release, away from painting; this check on each tick
    // turns the change into a repaint.
    if (textureReady.load() != paintedWithTexture)
        repaint();
}

void LevelFader::LevelBar::paint (juce::Graphics& g)
{
    const auto c = owner.getBarBackground();
    const auto w = getWidth();
    const auto h = getHeight();

    // While the render thread draws the bar, this part of JUCE's layer stays
    // clear so that its frame shows through.
    paintedWithTexture = textureReady.load();
    if (! paintedWithTexture)
        g.fillAll (c);

    // A dark edge at the left and top, a light one at the right and bottom, with no pixel filled
    // twice: a 10 by 5 bar takes 5 + 9 + 4 + 8 = 26 pixels, its whole outline.
    g.setColour (c.darker (0.5f));
    g.fillRect (0, 0, 1, h);
    g.fillRect (1, 0, w - 1, 1);
    g.setColour (c.brighter (0.1f));
    g.fillRect (w - 1, 1, 1, h - 1);
    g.fillRect (1, h - 1, w - 2, 1);
}

void LevelFader::LevelBar::initialise (RenderContextHolder& holder)
{
    // Without a vector context textureReady stays false, and paint goes on filling the background
    // itself.
    if (holder.nvg == nullptr)
        return;

    image = std::make_unique<BarImage>();
    image->strip = decode (owner.horizontal ? resources::barStripHorizontal : resources::barStripVertical);
    textureReady = true;
}

void LevelFader::LevelBar::uploadScaledStrip (GLVectorContext& nvg, int w, int h)
{
    // Recorded before anything can fail, so that render does not try the same size again on every
    // frame.
    image->bounds = { 0, 0, w, h };
    image->scaled = resizeImageHighQuality (image->strip, w, h);

    if (image->imageId >= 0)
        nvg.deleteImage (image->imageId);
    // A negative id means no texture; render then leaves the strip out.
    image->imageId = -1;

    if (! image->scaled.isValid() || image->scaled.getFormat() != juce::Image::ARGB)
    {
        image->scaled = {};
        return;
    }

    // JUCE keeps premultiplied ARGB words; the vector context takes plain RGBA bytes.
    std::vector<juce::uint8> rgba ((size_t) w * (size_t) h * 4);
    const juce::Image::BitmapData data (image->scaled, juce::Image::BitmapData::readOnly);
    auto* out = rgba.data();

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // Works on a copy, so the scaled image keeps its premultiplied pixels.
            // Half-transparent red stored as alpha 128, red 128 comes out as red 255, alpha 128.
            auto px = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            px.unpremultiply();
            *out++ = px.getRed();
            *out++ = px.getGreen();
            *out++ = px.getBlue();
            *out++ = px.getAlpha();
        }
    }

    image->imageId = nvg.createImageRGBA (w, h, rgba.data());
}

void LevelFader::LevelBar::render (RenderContextHolder& holder, juce::Rectangle<int>)
{
    auto* nvg = holder.nvg;
    if (nvg == nullptr)
        return;

    const auto packed = size.load();
    const auto wi = (int) (packed >> widthShift);
    const auto hi = (int) (packed & 0xffffffffu);
    const auto w = (float) wi;
    const auto h = (float) hi;

    nvg->beginPath();
    nvg->fillColour (owner.getBarBackground());
    nvg->rect (0.0f, 0.0f, w, h);
    nvg->fill();

    if (image == nullptr || ! image->strip.isValid())
        return;

    const auto l = juce::jmin (level.load(), 1.0f);
    // A horizontal bar 200 wide at level 0.5 fills 99 pixels from the left; a vertical one 200
    // high at 0.25 fills from y = 150 down.
    const auto filled = owner.horizontal
                            ? juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (w * l - 1.0f, 0.0f), h)
                            : juce::Rectangle<float>::leftTopRightBottom (0.0f, juce::jmin (h - h * l, h), w, h);

    if (filled.getWidth() > 0.0f && filled.getHeight() > 0.0f)
    {
        nvg->save();
        // The strip is drawn at full size and cut to the level, so its picture stays in place
        // instead of being squeezed. restore lifts the cut before the lamp is drawn outside it.
        nvg->intersectScissor (filled.getX(), filled.getY(), filled.getWidth(), filled.getHeight());

        // Resampled and uploaded only when the bar's size changes.
        if (image->bounds != juce::Rectangle<int> (0, 0, wi, hi))
            uploadScaledStrip (*nvg, wi, hi);

        if (image->imageId >= 0)
        {
            nvg->beginPath();
            nvg->rect (0.0f, 0.0f, w, h);
            nvg->fillPaint (GLVectorContext::imagePattern (0.0f, 0.0f, (float) image->bounds.getWidth(),
                                                           (float) image->bounds.getHeight(), 0.0f, image->imageId, 1.0f));
            nvg->fill();
        }

        nvg->restore();
    }

    if (clip.load() > 0.5f)
    {
        const auto lamp = owner.horizontal
                              ? juce::Rectangle<float> (w - juce::jmin (w, clipLampLength), 0.0f, juce::jmin (w, clipLampLength), h)
                              : juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmin (h, clipLampLength));
        nvg->beginPath();
        nvg->fillColour (clipLampColour);
        nvg->rect (lamp.getX(), lamp.getY(), lamp.getWidth(), lamp.getHeight());
        nvg->fill();
    }
}

void LevelFader::LevelBar::release (RenderContextHolder& holder)
{
    // The texture belongs to the context, so it is deleted through it before the image that holds
    // its id goes. Clearing textureReady hands the background back to paint.
    if (holder.nvg != nullptr && image != nullptr && image->imageId >= 0)
        holder.nvg->deleteImage (image->imageId);

    image.reset();
    textureReady = false;
}

} // namespace cmn
