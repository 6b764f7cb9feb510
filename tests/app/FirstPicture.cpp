// JUCE's X connection is declared only with the X headers, which clash with
// the test framework's names: this file keeps them apart.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/DesktopProbes.h"

#include "TestHelpers.h"
#include "look/XWindowQueries.h"

namespace testhelpers
{

bool paintFirstPicture (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system == nullptr)
        return false;

    // JUCE paints a window only once its last picture has reached the X
    // server and the server's exposes are read.
    const auto window = cmn::windowOf (peer);
    const auto exposesRead = [&]
    {
        system->processPendingPaintsForWindow (window);
        return system->getNumPaintsPendingForWindow (window) == 0;
    };

    if (! runMessageLoopUntil (exposesRead, 5000))
        return false;

    peer.repaint (peer.getBounds().withZeroOrigin());
    peer.performAnyPendingRepaintsNow();
    return true;
}

} // namespace testhelpers
