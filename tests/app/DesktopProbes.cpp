#include "app/DesktopProbes.h"

#include "TestHelpers.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>

namespace testhelpers
{

namespace
{
/** The screen in area (root coordinates), or an invalid image. */
juce::Image grab (Display* display, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) XGetPixel (image, x, y) | 0xff000000u));

    XDestroyImage (image);
    return picture;
}

/** Counts the pixels of colour (or of any other, when others) on the screen in
    area (root coordinates), widens where (window coordinates, offset from root
    coordinates by origin) to hold them and keeps the first one's colour. */
int countColour (Display* display, juce::Rectangle<int> area, juce::Point<int> origin, juce::uint32 colour, bool others,
                 juce::Rectangle<int>& where, juce::uint32& first)
{
    const auto picture = grab (display, area);

    if (! picture.isValid())
        return 0;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int count = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto pixel = pixels.getPixelColour (x, y).getARGB() & 0xffffffu;

            if ((pixel == colour) == others)
                continue;

            if (count++ == 0 && where.isEmpty())
                first = pixel;

            const auto at = juce::Rectangle<int> (area.getX() + x - origin.x, area.getY() + y - origin.y, 1, 1);
            where = where.isEmpty() ? at : where.getUnion (at);
        }
    }

    return count;
}
/** The part of window (root coordinates) that its parents leave visible: a
    window manager may size a window before its frame, which then cuts it. */
juce::Rectangle<int> visiblePart (Display* display, Window window, juce::Rectangle<int> area)
{
    const auto root = DefaultRootWindow (display);

    for (auto w = window; w != root;)
    {
        Window rootReturn = 0, parent = 0, * children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) == 0)
            return {};

        if (children != nullptr)
            XFree (children);

        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;

        if (parent == root)
            break;

        if (XGetWindowAttributes (display, parent, &attributes) == 0
            || XTranslateCoordinates (display, parent, root, 0, 0, &x, &y, &child) == 0)
            return {};

        area = area.getIntersection ({ x, y, attributes.width, attributes.height });
        w = parent;
    }

    return area;
}
} // namespace

juce::String ScreenColourWatch::Seen::describe() const
{
    juce::String sizeList;
    for (const auto& s : sizes)
        sizeList << (sizeList.isEmpty() ? "" : ", ") << s.x << "x" << s.y;

    return juce::String (samplesCounted) + " of " + juce::String (samples) + " samples showed such pixels (at most "
         + juce::String (mostPixels) + ", from " + juce::String (firstMs, 1) + " to " + juce::String (lastMs, 1)
         + " ms, first in " + firstArea.toString() + ", first #" + juce::String::toHexString ((int) firstColour).paddedLeft ('0', 6)
         + "); sizes " + sizeList;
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
    const auto start = std::chrono::steady_clock::now();

    while (going)
    {
        // The window's size, place and picture from one moment: the X server
        // serves no other program while it is sampled.
        XGrabServer (display);
        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;

        if (XGetWindowAttributes (display, (Window) window, &attributes) == 0
            || XTranslateCoordinates (display, (Window) window, root, 0, 0, &x, &y, &child) == 0)
        {
            XUngrabServer (display);
            XFlush (display);
            sampled.signal();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }

        const juce::Point<int> size (attributes.width, attributes.height);
        const auto visible = visiblePart (display, (Window) window, { x, y, size.x, size.y }).getIntersection (screen);

        if (seen.sizes.empty() || seen.sizes.back() != size)
        {
            if (! seen.largest.isValid() || size.x * size.y > seen.largest.getWidth() * seen.largest.getHeight())
                seen.largest = grab (display, visible);

            seen.sizes.push_back (size);
        }

        // Below the kept rows, and right of the kept columns beside them.
        const juce::Point<int> origin (x, y);
        const juce::Rectangle<int> below (x, y + kept.y, size.x, size.y - kept.y);
        const juce::Rectangle<int> beside (x + kept.x, y, size.x - kept.x, juce::jmin (size.y, kept.y));
        const auto others = counting == Counting::anyOtherColour;
        juce::Rectangle<int> where;
        juce::uint32 first = 0;
        const auto count = countColour (display, below.getIntersection (visible), origin, colour, others, where, first)
                         + countColour (display, beside.getIntersection (visible), origin, colour, others, where, first);
        XUngrabServer (display);
        XFlush (display);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ++seen.samples;
        sampled.signal();

        if (count > 0)
        {
            if (seen.samplesCounted++ == 0)
            {
                seen.firstMs = ms;
                seen.firstArea = where;
                seen.firstColour = first;
            }

            seen.lastMs = ms;
            seen.mostPixels = juce::jmax (seen.mostPixels, count);
        }
    }

    XCloseDisplay (display);
}

void requestFullScreenWithoutSizeLimits (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    XSizeHints hints {};
    long supplied = 0;

    if (XGetWMNormalHints (display, (Window) window, &hints, &supplied) != 0)
    {
        hints.flags &= ~(PMinSize | PMaxSize);
        XSetWMNormalHints (display, (Window) window, &hints);
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    const auto fullScreen = XInternAtom (display, "_NET_WM_STATE_FULLSCREEN", False);
    event.xclient.data.l[1] = (long) fullScreen;
    event.xclient.data.l[3] = 2; // from a pager or another tool
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (display, False);

    // The window manager reads the hints when it comes to them, not as they
    // were when they changed: the program, which puts the limits back, waits
    // until the window manager has taken the request.
    const auto state = XInternAtom (display, "_NET_WM_STATE", False);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) scaledMs (5000);
    auto taken = false;

    while (! taken && juce::Time::getMillisecondCounter() < end)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, (Window) window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32)
        {
            const auto* atoms = reinterpret_cast<const long*> (data);
            taken = std::find (atoms, atoms + count, (long) fullScreen) != atoms + count;
        }

        if (data != nullptr)
            XFree (data);

        if (! taken)
            juce::Thread::sleep (2);
    }

    XCloseDisplay (display);
}

juce::Image grabScreen()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto screen = DefaultScreen (display);
    auto picture = grab (display, { 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) });
    XCloseDisplay (display);
    return picture;
}

ScopedBottomPanel::ScopedBottomPanel (int height)
{
    auto* x = XOpenDisplay (nullptr);

    if (x == nullptr)
        return;

    display = x;
    const auto screen = DefaultScreen (x);
    const auto width = DisplayWidth (x, screen);
    const auto top = DisplayHeight (x, screen) - height;
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, top, (unsigned int) width, (unsigned int) height, 0, 0, 0x404040);

    // Where it was made, not where the window manager would place it.
    XSizeHints hints {};
    hints.flags = USPosition | PPosition;
    hints.x = 0;
    hints.y = top;
    XSetWMNormalHints (x, window, &hints);

    const auto dock = (long) XInternAtom (x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&dock), 1);

    // left, right, top, bottom, then the start and end of each along its edge.
    const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1 };
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 12);
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 4);
    XMapWindow (x, window);
    XSync (x, False);
}

ScopedBottomPanel::~ScopedBottomPanel()
{
    if (auto* x = static_cast<Display*> (display))
    {
        XDestroyWindow (x, (Window) window);
        XSync (x, False);
        XCloseDisplay (x);
    }
}

} // namespace testhelpers
