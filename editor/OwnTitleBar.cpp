#include "editor/OwnTitleBar.h"

#include "processor/SettingsFile.h"

namespace
{
// Linux windows get their title bar from the window manager, outside the
// window; nothing can be drawn in its place.
constexpr bool platformLendsTitleBar = false;
} // namespace

bool isNativeWindowSetting()
{
    return cmn::SettingsFile::getInstance()->getBoolSetting (cmn::nativeWindowKey);
}

namespace cmn
{

bool isOwnTitleBarInUse (juce::AudioProcessor::WrapperType wrapperType)
{
    return platformLendsTitleBar
        && wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && ! isNativeWindowSetting();
}

} // namespace cmn
