#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace cmn
{

/**
    A film strip: one embedded picture holding many frames of one control (a
    knob at each of its positions, a lever up and down, a lamp dark and lit),
    with where the control sits on its panel.

    The frame size travels in the PNG as "tEXt" chunks whose keyword is
    "frame_w=<pixels>" or "frame_h=<pixels>"; a picture without them is one
    frame. Frames run down a sheet whose width is one frame, across otherwise.

    Every strip built for one resource shares one decoded picture: the first
    decodes it, later ones reuse it, and the last one to go frees it.

    Failures are silent: a resource that is missing, not stored raw or not a
    picture gives a strip without frames that draws nothing. Message thread
    only (the shared picture cache has no lock).
*/
class ControlImageStrip
{
public:
    /** One decoded picture and its frame size. */
    struct Sheet
    {
        std::int64_t resourceIndex = 0;
        std::shared_ptr<juce::Image> image;  ///< shared with every sheet of the same resource
        int frameWidth = -1;                 ///< pixels; -1 until known
        int frameHeight = -1;                ///< pixels; -1 until known
    };

    /** Loads the picture of the embedded resource (ids 1 to 12, stored raw).
        relativeBounds: the control's x, y, width and height as fractions of
        its panel's size; nativeBounds: the part of a frame, in frame pixels,
        that maps onto the control's bounds. */
    ControlImageStrip (int resourceIndex, juce::Rectangle<double> relativeBounds, juce::Rectangle<int> nativeBounds);

    virtual ~ControlImageStrip();

    /** Frames of the loaded picture; 0 when nothing loaded. */
    int getNumFrames() const;

    /** True when a picture is loaded, so drawFrame can draw. */
    bool hasImage() const;

    /** Draws frame frameIndex (0 is the top or left frame) scaled into target,
        keeping its proportions and centred, with the context's current
        opacity. An index outside 0 .. getNumFrames() - 1 draws nothing. */
    void drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const;

    juce::Rectangle<double> getRelativeBounds() const noexcept { return relativeBounds; }
    juce::Rectangle<int> getNativeBounds() const noexcept { return nativeBounds; }

    /** The loaded sheet, or null when nothing loaded. */
    const Sheet* getSheet() const;

    /** How many live strips were built for the resource, and whether its
        picture is held in the shared cache. */
    static int getCacheUseCount (std::int64_t resourceIndex);
    static bool isCached (std::int64_t resourceIndex);

    /** Reads the frame size from the "tEXt" chunks before the first "IDAT" of
        PNG data; a size that is not given stays -1. Never reads past size. */
    static void readFrameSize (const void* data, size_t size, int& frameWidth, int& frameHeight);

private:
    /** Gives back one use of the sheet's resource; the last use removes the
        cached picture. */
    static void releaseCachedImage (const Sheet& sheet);

    int numSheets = 0;
    int currentSheet = 0;
    juce::OwnedArray<Sheet> sheets;
    juce::Rectangle<double> relativeBounds;
    juce::Rectangle<int> nativeBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlImageStrip)
};

} // namespace cmn
