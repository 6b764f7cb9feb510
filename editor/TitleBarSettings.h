#pragma once

/** The setting "native_window": true when the standalone window keeps the
    system's title bar; false when the setting is missing. Message thread. */
bool isNativeWindowSetting();

namespace cmn
{

/** The global setting that asks for the system's title bar. */
inline constexpr const char* nativeWindowKey = "native_window";

/** Whether the platform can hand the top of a window to the program, so that the
    editor's own top bar stands in for the title bar. X11 window managers draw
    their decorations themselves and share them with nobody. */
constexpr bool platformLendsTitleBar = false;

/** True when the editor's top bar takes the title bar's place: in the standalone
    application, with "native_window" off, on a platform that lends its title
    bar. Never on Linux. The layout, the toolbar's window drag and the standalone
    window read it. Message thread. */
bool isOwnTitleBarInUse();

} // namespace cmn
