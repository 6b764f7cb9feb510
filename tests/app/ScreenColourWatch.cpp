#include "app/ScreenColourWatch.h"

#include "app/DesktopProbesX.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace testhelpers
{

namespace
{

/** Pixels in a row, across or down, that make a band of a watched colour: an
    area left unpainted is longer than that at least one way, however little
    the window grows, and no highlight of the artwork is. */
constexpr int minimumBand = 8;

/** The part of window (root coordinates) that its parents leave visible: a
    window manager may size a window before its frame, which then cuts it. */
juce::Rectangle<int> visiblePart (Display* display, Window window, juce::Rectangle<int> area)
{
    const auto root = DefaultRootWindow (display);

    for (auto parent = parentOf (display, window); parent != root; parent = parentOf (display, parent))
    {
        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;

        if (parent == 0 || XGetWindowAttributes (display, parent, &attributes) == 0
            || XTranslateCoordinates (display, parent, root, 0, 0, &x, &y, &child) == 0)
            return {};

        area = area.getIntersection ({ x, y, attributes.width, attributes.height });
    }

    return area;
}

/** The window's ancestor just below the root: the window manager's frame, or
    the window itself where it has none. */
Window topLevelOf (Display* display, Window window)
{
    const auto root = DefaultRootWindow (display);
    auto top = window;

    for (auto parent = parentOf (display, top); parent != root && parent != 0; parent = parentOf (display, top))
        top = parent;

    return top;
}

/** Which window the screen shows at a point (root coordinates), named as it
    stands to window: the window, one inside it, or one of the window
    manager's frame around it. */
juce::String windowShownAt (Display* display, Window window, Window frame, juce::Point<int> at)
{
    const auto root = DefaultRootWindow (display);
    Window shown = root, child = 0;
    int x = 0, y = 0;

    while (XTranslateCoordinates (display, root, shown, at.x, at.y, &x, &y, &child) != 0 && child != 0)
        shown = child;

    const auto id = "0x" + juce::String::toHexString ((juce::int64) shown);

    if (shown == window)
        return "the window itself";

    if (shown == frame)
        return "the window manager's frame, " + id;

    for (auto w = shown; w != root && w != 0; w = parentOf (display, w))
    {
        const auto parent = parentOf (display, w);

        if (parent == window)
            return "a window inside the window, " + id;

        if (parent == frame)
            return "the window manager's frame, " + id;
    }

    return "another window, " + id;
}

/** The screen read over and over into shared memory: a whole screen's worth,
    of which each sample fills the part asked for. */
class ScreenReader
{
public:
    explicit ScreenReader (Display* d) : display (d)
    {
        const auto screen = DefaultScreen (display);

        if (XShmQueryExtension (display) == False || DefaultDepth (display, screen) != 24)
            return;

        image = XShmCreateImage (display, DefaultVisual (display, screen), 24, ZPixmap, nullptr, &segment,
                                 (unsigned int) DisplayWidth (display, screen), (unsigned int) DisplayHeight (display, screen));

        if (image == nullptr || image->bits_per_pixel != 32)
            return;

        segment.shmid = shmget (IPC_PRIVATE, (size_t) image->bytes_per_line * (size_t) image->height, IPC_CREAT | 0600);

        if (segment.shmid < 0)
            return;

        segment.shmaddr = image->data = static_cast<char*> (shmat (segment.shmid, nullptr, 0));
        segment.readOnly = False;
        attached = segment.shmaddr != reinterpret_cast<char*> (-1) && XShmAttach (display, &segment) != False;
        XSync (display, False);

        // Gone once both sides let go of it.
        shmctl (segment.shmid, IPC_RMID, nullptr);
    }

    ~ScreenReader()
    {
        if (attached)
            XShmDetach (display, &segment);

        if (segment.shmaddr != nullptr && segment.shmaddr != reinterpret_cast<char*> (-1))
            shmdt (segment.shmaddr);

        if (image != nullptr)
        {
            image->data = nullptr;
            XDestroyImage (image);
        }
    }

    /** Counts the pixels of colour that lie in a band of it (minimumBand
        pixels across or down), or of any other colour, when others, on the
        screen in area (root coordinates), widens where (root coordinates) to
        hold them and keeps the first one's colour and place. */
    int count (juce::Rectangle<int> area, juce::uint32 colour, bool others, juce::Rectangle<int>& where, juce::uint32& first,
               juce::Point<int>& firstAt)
    {
        if (area.isEmpty())
            return 0;

        std::vector<juce::uint32> copied;
        const juce::uint32* pixels = nullptr;

        if (attached)
        {
            // The image is cut to the area for the request: its rows then lie
            // one after the other in the buffer.
            const auto full = *image;
            image->width = area.getWidth();
            image->height = area.getHeight();
            image->bytes_per_line = area.getWidth() * 4;
            const auto read = XShmGetImage (display, DefaultRootWindow (display), image, area.getX(), area.getY(), AllPlanes);
            image->width = full.width;
            image->height = full.height;
            image->bytes_per_line = full.bytes_per_line;

            if (read == False)
                return 0;

            pixels = reinterpret_cast<const juce::uint32*> (image->data);
        }
        else
        {
            const auto picture = grab (display, area);

            if (! picture.isValid())
                return 0;

            const juce::Image::BitmapData read (picture, juce::Image::BitmapData::readOnly);
            copied.resize ((size_t) area.getWidth() * (size_t) area.getHeight());

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    copied[(size_t) (y * area.getWidth() + x)] = read.getPixelColour (x, y).getARGB();

            pixels = copied.data();
        }

        int found = 0;
        const auto width = area.getWidth(), height = area.getHeight();
        const auto isColour = [&] (int x, int y) { return (pixels[(size_t) y * (size_t) width + (size_t) x] & 0xffffffu) == colour; };

        // What nobody has painted yet is a whole band of the colour; a pixel of
        // it in the artwork (a highlight on a screw) stands in no such run.
        const auto inBand = [&] (int x, int y)
        {
            const auto runThrough = [&] (int dx, int dy)
            {
                int run = 1;
                for (int i = 1; run < minimumBand && x - i * dx >= 0 && y - i * dy >= 0 && isColour (x - i * dx, y - i * dy); ++i)
                    ++run;
                for (int i = 1; run < minimumBand && x + i * dx < width && y + i * dy < height && isColour (x + i * dx, y + i * dy); ++i)
                    ++run;
                return run;
            };
            return runThrough (1, 0) >= minimumBand || runThrough (0, 1) >= minimumBand;
        };

        for (int y = 0; y < height; ++y)
        {
            const auto* row = pixels + (size_t) y * (size_t) width;

            for (int x = 0; x < width; ++x)
            {
                const auto pixel = row[x] & 0xffffffu;

                if ((pixel == colour) == others || (! others && ! inBand (x, y)))
                    continue;

                if (found++ == 0 && where.isEmpty())
                {
                    first = pixel;
                    firstAt = { area.getX() + x, area.getY() + y };
                }

                const juce::Rectangle<int> at (area.getX() + x, area.getY() + y, 1, 1);
                where = where.isEmpty() ? at : where.getUnion (at);
            }
        }

        return found;
    }

private:
    Display* display;
    XImage* image = nullptr;
    XShmSegmentInfo segment {};
    bool attached = false;
};
} // namespace

juce::String ScreenColourWatch::Seen::describe() const
{
    juce::String sizeList;
    for (const auto& s : sizes)
        sizeList << (sizeList.isEmpty() ? "" : ", ") << s.x << "x" << s.y;

    return juce::String (samplesCounted) + " of " + juce::String (samples) + " samples showed such pixels (at most "
         + juce::String (mostPixels) + ", from " + juce::String (firstMs, 1) + " to " + juce::String (lastMs, 1)
         + " ms, first in " + firstArea.toString() + ", first #" + juce::String::toHexString ((int) firstColour).paddedLeft ('0', 6)
         + " shown by " + firstShownBy + "); sizes " + sizeList;
}

ScreenColourWatch::ScreenColourWatch (unsigned long windowToWatch, juce::Point<int> keptSize, juce::uint32 colourToCount,
                                      Counting countingToUse)
    : window (windowToWatch), kept (keptSize), colour (colourToCount & 0xffffff), counting (countingToUse),
      thread ([this] { run(); })
{
    sampled.wait (10000);
}

ScreenColourWatch::~ScreenColourWatch()
{
    stop();
}

ScreenColourWatch::Seen ScreenColourWatch::stop()
{
    going = false;

    if (thread.joinable())
        thread.join();

    return seen;
}

void ScreenColourWatch::run()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        sampled.signal();
        return;
    }

    // The areas asked for lie inside the screen, so the only error a request
    // may meet is a window gone meanwhile (BadWindow), which the tests' X
    // error handler lets pass.
    const auto root = DefaultRootWindow (display);
    const juce::Rectangle<int> screen (0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)));
    const auto frame = topLevelOf (display, (Window) window);
    std::optional<juce::BorderSize<int>> frameOutside;  // the frame's border right of and below the window
    auto reader = std::make_unique<ScreenReader> (display);
    const auto start = std::chrono::steady_clock::now();

    while (going)
    {
        // The window's size, place and picture from one moment: the X server
        // serves no other program while it is sampled.
        XGrabServer (display);
        XWindowAttributes attributes {}, frameAttributes {};
        int x = 0, y = 0, frameX = 0, frameY = 0;
        Window child = 0;

        if (XGetWindowAttributes (display, (Window) window, &attributes) == 0
            || XTranslateCoordinates (display, (Window) window, root, 0, 0, &x, &y, &child) == 0
            || XGetWindowAttributes (display, frame, &frameAttributes) == 0
            || XTranslateCoordinates (display, frame, root, 0, 0, &frameX, &frameY, &child) == 0)
        {
            XUngrabServer (display);
            XFlush (display);
            sampled.signal();
            // The window, or the frame found at the start, cannot be read:
            // the window is not mapped yet or is gone, or a window manager that
            // restarted dropped that frame. Each try grabs the server; the
            // pause keeps the tries from holding it back to back and starving
            // the program and the window manager meanwhile. Whether the window
            // comes back is up to those programs, and no event tells this
            // connection, so it looks again a little later.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }

        const juce::Point<int> size (attributes.width, attributes.height);
        const juce::Rectangle<int> framed (frameX, frameY, frameAttributes.width, frameAttributes.height);
        const juce::Rectangle<int> shown (x, y, size.x, size.y);
        const auto visible = visiblePart (display, (Window) window, shown).getIntersection (screen);

        // What lies of the frame right of and below the window, once it has
        // its size: the frame's border, which the window never covers.
        if (! frameOutside.has_value())
            frameOutside = juce::BorderSize<int> (0, 0, framed.getBottom() - shown.getBottom(), framed.getRight() - shown.getRight());

        // What the frame lets be seen of the window, and whatever the frame
        // holds for it beyond its size.
        const auto inside = visible.getUnion (juce::Rectangle<int>::leftTopRightBottom (x, y, framed.getRight() - frameOutside->getRight(),
                                                                                         framed.getBottom() - frameOutside->getBottom())
                                                  .getIntersection (screen));

        if (seen.sizes.empty() || seen.sizes.back() != size)
        {
            if (! seen.largest.isValid() || size.x * size.y > seen.largest.getWidth() * seen.largest.getHeight())
                seen.largest = grab (display, visible);

            seen.sizes.push_back (size);
        }

        // Below the kept rows, and right of the kept columns beside them.
        const juce::Rectangle<int> below (x, y + kept.y, inside.getRight() - x, inside.getBottom() - y - kept.y);
        const juce::Rectangle<int> beside (x + kept.x, y, inside.getRight() - x - kept.x, kept.y);
        const auto others = counting == Counting::anyOtherColour;
        juce::Rectangle<int> where;
        juce::uint32 first = 0;
        juce::Point<int> firstAt;
        const auto count = reader->count (below.getIntersection (inside), colour, others, where, first, firstAt)
                         + reader->count (beside.getIntersection (inside), colour, others, where, first, firstAt);
        juce::String shownBy;

        if (count > 0 && seen.samplesCounted == 0)
            shownBy = windowShownAt (display, (Window) window, frame, firstAt);

        XUngrabServer (display);
        XFlush (display);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        // The server to the others between samples: while it is grabbed it
        // serves nobody else, and a grab again at once would hold up the very
        // repaints and frame moves that are watched, stretching a flash that
        // lasts milliseconds on a desktop. A pause and not a wait for an
        // event: what is watched is drawn by other programs and by the server
        // itself (a frame's background where it grows), so the screen is
        // looked at on a steady beat, a sample every one to two milliseconds.
        std::this_thread::sleep_for (std::chrono::microseconds (500));

        ++seen.samples;
        sampled.signal();

        if (count > 0)
        {
            if (seen.samplesCounted++ == 0)
            {
                seen.firstMs = ms;
                seen.firstArea = where.translated (-x, -y);
                seen.firstColour = first;
                seen.firstShownBy = shownBy;
            }

            seen.lastMs = ms;
            seen.mostPixels = juce::jmax (seen.mostPixels, count);
        }
    }

    reader.reset();
    XCloseDisplay (display);
}

} // namespace testhelpers
