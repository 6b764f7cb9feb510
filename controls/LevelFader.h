#pragma once

#include "controls/FaderCapSlider.h"
#include "look/IRenderer.h"
#include "processor/LevelMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace cmn
{

class GLVectorContext;
class RenderManager;

/**
    A gain fader that is also a level meter: a slider bound to a gain parameter,
    drawn as a thumb over one meter bar per audio channel (at most two).

    The bars show what a LevelMeasurer reports: the peak rises at once, falls by
    3 % per 40 ms tick (never below the peak it reads) and lights a clip lamp.
    They are not painted by JUCE: each bar is a cmn::IRenderer that the render
    manager draws on the OpenGL render thread, so the meter animation costs the
    message thread one tick of the shared cmn::DisplayTick. A frame is asked for
    only when a bar or a lamp changed.

    Slider, texts and bars share the fader law of cvb::VolumeFaderParameter, down
    to a floor of minusInfinityDb.

    Message thread, except the bars' render callbacks.
*/
class LevelFader : public juce::Component,
                   public LevelMeasurer::Client,
                   public IRenderer
{
public:
    class VolumeSlider;
    class LevelBar;
    struct BarImage;

    /** A level at or below this counts as minus infinity, in dB. */
    static constexpr float minusInfinityDb = -100.0f;

    /** Interval of the meter update, in milliseconds; once no bar shows
        anything it looks for a level only every restIntervalMs. */
    static constexpr int updateIntervalMs = 40;
    static constexpr int restIntervalMs = 100;

    /** The meter's fall per tick, and the bar length below which it shows nothing. */
    static constexpr float decayPerTick = 0.97f;
    static constexpr float lowestLevel = 0.01f;

    /** Position above which a peak lights the clip lamp (about +5.6 dB). */
    static constexpr float clipPosition = 0.98f;

    /** Space kept above and below the bars of a horizontal fader, beside those
        of a vertical one, in pixels. */
    static constexpr float barEdgeInset = 3.0f;

    /** Gap between bars and around them, as a share of a bar's thickness. */
    static constexpr float barGapShare = 0.25f;

    /** The slider's range: 0..1, every conversion a clamp. */
    template <typename ValueType>
    static juce::NormalisableRange<ValueType> getNormalisableRange()
    {
        auto clamp = [] (ValueType start, ValueType end, ValueType v) { return juce::jlimit (start, end, v); };
        return { ValueType (0), ValueType (1), clamp, clamp, clamp };
    }

    /** renderManager draws the bars (none are drawn without one). */
    LevelFader (RenderManager* renderManager, bool horizontal);
    ~LevelFader() override;

    /** Meters m from now on; null removes every bar. */
    void setLevelMeasurer (LevelMeasurer::Ptr m);

    /** The area of slider and bars, in local coordinates. */
    virtual juce::Rectangle<float> getFaderArea();

    void resized() override;

    // The fader itself is never registered; only its bars draw.
    void initialise (RenderContextHolder&) override {}
    void render (RenderContextHolder&, juce::Rectangle<int>) override {}
    void release (RenderContextHolder&) override {}

    VolumeSlider& getSlider() noexcept { return *slider; }
    int getNumBars() const noexcept { return bars.size(); }
    LevelBar* getBar (int index) const noexcept { return bars[index]; }
    bool isHorizontal() const noexcept { return horizontal; }
    bool isUpdating() const noexcept { return timerRunning; }
    const LevelMeasurer::Ptr& getLevelMeasurer() const noexcept { return measurer; }

    /** The colour behind the bars; read by the render thread. */
    juce::Colour getBarBackground() const noexcept { return juce::Colour (barBackground.load()); }
    void setBarBackground (juce::Colour c) noexcept { barBackground.store (c.getARGB()); }

    /** One meter tick, as the 40 ms display tick runs it. */
    void updateMeter();

    /** Stops or restarts the meter's ticks while it has a measurer: a fader
        nobody can see has nothing to show. The slider keeps working. */
    void setMeterPaused (bool shouldPause);

protected:
    /** Stops the update and clears the client record (a paint that finds no
        measurer while the timer runs). */
    void stopUpdating();

private:
    class UpdateTimer;

    RenderManager* renderManager;
    LevelMeasurer::Ptr measurer;
    const bool horizontal;
    const int maxBars = 2;
    std::atomic<juce::uint32> barBackground { 0xff000000 };
    std::unique_ptr<VolumeSlider> slider;
    bool timerRunning = false;
    std::unique_ptr<UpdateTimer> updateTimer;
    juce::OwnedArray<LevelBar> bars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelFader)
};

//==============================================================================
/**
    The fader's slider: only its cap is drawn, over the bars (see
    cmn::FaderCapSlider). Moves land on 0.1 dB steps, and within 0.15 dB of 0 dB
    exactly on 0 dB; a press that does not move keeps any level. A double click
    always returns to 0 dB. Its texts read "<prefix>-12.3 dB", "<prefix>0 dB"
    or "<prefix>-inf". It shows a value bubble only once its owner shows it in
    the editor (CvLook::showSliderPopupIn).
*/
class LevelFader::VolumeSlider : public FaderCapSlider
{
public:
    explicit VolumeSlider (bool horizontal);
    ~VolumeSlider() override;

    void setPrefix (const juce::String& p) { prefix = p; }
    const juce::String& getPrefix() const noexcept { return prefix; }

    void mouseDoubleClick (const juce::MouseEvent&) override;
    juce::String getTextFromValue (double value) override;

protected:
    double snapMovedValue (double attemptedValue, juce::Range<double> underPointer) override;

private:
    juce::String prefix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeSlider)
};

//==============================================================================
/** The picture a bar draws with, made and freed on the render thread. */
struct LevelFader::BarImage
{
    juce::Image strip;               ///< the source strip
    juce::Rectangle<int> bounds;     ///< (0, 0, w, h) of the texture now uploaded
    juce::Image scaled;              ///< the strip resampled to the bar's size
    int imageId = -1;                ///< the vector context's handle, -1 for none
};

//==============================================================================
/**
    One channel's meter bar. The whole strip is stretched over the bar and a
    scissor reveals it up to the level, so a colour stays at a fixed place on the
    scale; the red lamp sits at the loud end.

    level and clip are written by the fader's timer and read by render; the
    picture lives on the render thread only. The size render draws at is handed
    over from resized, since the render thread reads no component state.
*/
class LevelFader::LevelBar : public juce::Component,
                             public IRenderer
{
public:
    explicit LevelBar (LevelFader& owner);
    ~LevelBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void initialise (RenderContextHolder&) override;
    void render (RenderContextHolder&, juce::Rectangle<int> clip) override;
    void release (RenderContextHolder&) override;

    std::atomic<float> level { 0.0f };  ///< bar length as a fader position, 0..1
    std::atomic<float> clip { 0.0f };   ///< clip-lamp intensity, 0..1

    /** True between initialise and release: the render thread draws the background. */
    bool isTextureReady() const noexcept { return textureReady.load(); }

    /** Repaints when the render thread took over or gave back the background
        since the last paint. Message thread. */
    void repaintIfTextureChanged();

private:
    void uploadScaledStrip (GLVectorContext& nvg, int width, int height);

    LevelFader& owner;
    std::unique_ptr<BarImage> image;
    std::atomic<bool> textureReady { false };
    bool paintedWithTexture = false;
    static constexpr int widthShift = 32;   ///< bits: the width sits above the height in size
    std::atomic<juce::uint64> size { 0 };  ///< width in the high, height in the low 32 bits

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelBar)
};

} // namespace cmn
