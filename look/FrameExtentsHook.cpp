// JUCE's X connection, its lock and its table of Xlib functions are declared
// only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/FrameExtentsHook.h"

#include "look/XWindowQueries.h"

#include <utility>

namespace cmn
{

namespace
{
decltype (juce::X11Symbols::xMoveResizeWindow) jucesMoveResizeWindow = nullptr;

/** JUCE's XMoveResizeWindow for the program's windows, with the frame of now
    taken off where JUCE took off the one it read first, or none yet. */
void moveResizeCountingTheFrameOfNow (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (windowOf (*peer) != window)
                continue;

            if (const auto now = frameNow (display, window); now.size() == 4)
            {
                // As JUCE takes it off.
                const auto frame = peer->getFrameSizeIfPresent();
                const auto counted = frame ? frame->multipliedBy (peer->getPlatformScaleFactor()) : juce::BorderSize<int>();
                x += counted.getLeft() - (int) now[0];
                y += counted.getTop() - (int) now[2];
            }

            break;
        }
    }

    jucesMoveResizeWindow (display, window, x, y, width, height);
}
} // namespace

void countTheFrameOfNow()
{
    if (auto* symbols = juce::X11Symbols::getInstance(); jucesMoveResizeWindow == nullptr)
        jucesMoveResizeWindow = std::exchange (symbols->xMoveResizeWindow, moveResizeCountingTheFrameOfNow);
}

} // namespace cmn
