#pragma once

namespace cmn
{

/**
    The theme keys that the editor shell draws with. A theme key is also the
    colour id under which the look holds that theme colour, so components ask
    findColour with these.
*/
namespace ShellColours
{
enum
{
    toolbarBackground = 0,        ///< "cr01"
    toolbarText = 1,              ///< "cr03"
    toolbarActiveText = 2,        ///< "cr05"
    toolbarHover = 4,             ///< "cr04"
    outline = 5,                  ///< "cr02"
    popupMenuOutline = 16,        ///< "cr11"
    dialogBackground = 23,        ///< "cr12"
    sidebarBackground = 24,       ///< "cr27"
    sidebarText = 25,             ///< "cr28"
    sidebarBackgroundActive = 26, ///< "cr29"
    panelText = 32                ///< "cr17"
};
} // namespace ShellColours

} // namespace cmn
