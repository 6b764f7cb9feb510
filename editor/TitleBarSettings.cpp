/*
 * Decides from the platform, the wrapper type and the stored setting whether the editor's top bar
 * replaces the title bar.
 */
#include "editor/TitleBarSettings.h"

#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

bool isNativeWindowSetting()
{
    return cmn::SettingsFile::getInstance()->getBoolSetting (cmn::nativeWindowKey);
}

bool cmn::isOwnTitleBarInUse()
{
    // While the platform constant is false, neither adapter nor settings are consulted.
    return platformLendsTitleBar
        && getAppAdapter()->wrapperType == IAppAdapter::standaloneWrapperType
        && ! isNativeWindowSetting();
}
