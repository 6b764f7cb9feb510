#pragma once

// Part of the tests' own look at the X server (DesktopProbes.h).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <thread>
#include <vector>

namespace testhelpers
{

/**
    Watches what the X server shows of a window, as a person looking at the
    screen would see it: from an X connection and a thread of its own, it
    samples the screen over and over (every one to two milliseconds, each
    sample taken while the server serves no other program) and counts the
    pixels of one colour in the part a window gains when it grows: the area
    the window covers or is about to cover, outside a rectangle of a given
    size at the window's top left. The area about to be covered is the inside
    of the window manager's frame, which may grow before the window does and
    show its own colour there meanwhile. The program under test keeps running
    its message loop meanwhile.
*/
class ScreenColourWatch
{
public:
    /** Which pixels count. */
    enum class Counting
    {
        theColour,
        anyOtherColour
    };

    /** What was seen from the start to stop(). */
    struct Seen
    {
        int samples = 0;
        int samplesCounted = 0;                     ///< samples with a pixel that counts
        int mostPixels = 0;                         ///< that count, in one sample
        double firstMs = -1.0, lastMs = -1.0;       ///< since the start, of samples with pixels that count
        juce::Rectangle<int> firstArea;             ///< where they lay in the first such sample, window coordinates
        juce::uint32 firstColour = 0;               ///< the first one's colour
        juce::String firstShownBy;                  ///< which X window showed it
        std::vector<juce::Point<int>> sizes;        ///< the window's sizes, in the order they came
        juce::Image largest;                        ///< the whole window as first seen at its largest size

        juce::String describe() const;
    };

    /** Starts watching window (an X window id) outside keptSize (physical
        pixels) for bands of colour (0xRRGGBB): pixels of it that lie in a run
        of a few across or down, as an area nobody painted does, and no lone
        highlight of the artwork; or for pixels of any other colour. Returns
        once the first sample is taken. */
    ScreenColourWatch (unsigned long window, juce::Point<int> keptSize, juce::uint32 colour, Counting counting = Counting::theColour);
    ~ScreenColourWatch();

    /** Stops the sampling and gives what was seen. */
    Seen stop();

private:
    void run();

    const unsigned long window;
    const juce::Point<int> kept;
    const juce::uint32 colour;
    const Counting counting;
    std::atomic<bool> going { true };
    juce::WaitableEvent sampled;
    Seen seen;
    std::thread thread;
};

} // namespace testhelpers
