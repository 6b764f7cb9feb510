/*
 * Decides whether the program draws its own title bar, and moves a window by hand when it does.
 * The decision combines a platform constant, the plug-in wrapper type and a stored setting. The
 * move goes straight to the window's peer, in physical pixels.
 */
#include "look/widgets/TitleBarFunctions.h"

#include "constants/StateKeys.h"
#include "processor/SettingsFile.h"

#include <cmath>

namespace
{
// Linux windows get their title bar from the window manager, outside the
// window; nothing can be drawn in its place.
constexpr bool platformLendsTitleBar = false;
} // namespace

bool isNativeWindowSetting (cmn::SettingsFile& settings)
{
    return settings.getBoolSetting (cmn::StateKeys::nativeWindow);
}

namespace cmn
{

bool isOwnTitleBarInUse (juce::AudioProcessor::WrapperType wrapperType, SettingsFile& settings)
{
    // While the constant is false, the result is false and the setting is not read.
    return platformLendsTitleBar
        && wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && ! isNativeWindowSetting (settings);
}

void dragTopLevelWindow (juce::Point<int> mouseDownPoint,
                         juce::Component* window,
                         const juce::MouseEvent& eventInWindow)
{
    if (window == nullptr)
        return;

    auto* peer = window->getPeer();
    if (peer == nullptr)
        return;

    // Uses the pointer's present place relative to the window's present place, so earlier moves do
    // not add up. A window at (100, 50) pressed at (20, 10) with the pointer now at (25, 12) goes
    // to (105, 52).
    const auto pointer = window->getLocalPoint (nullptr, eventInWindow.source.getScreenPosition())
                             .roundToInt();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto topLeft = window->getPosition() + pointer - mouseDownPoint;
    // Rounds down on both sides of zero, so steps stay even at negative coordinates: -10.5 becomes
    // -11, where a plain cast gives -10.
    const juce::Point<int> physical { (int) std::floor (topLeft.x * scale),
                                      (int) std::floor (topLeft.y * scale) };

    peer->setBounds (peer->getBounds().withPosition (physical), false);
}

} // namespace cmn
