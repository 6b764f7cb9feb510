#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/** Height of the bar along the top of the settings dialog and its search
    panel, pixels, including the outline line at its bottom. */
constexpr int settingsHeaderHeight = 40;

/** The background that the settings dialog and its search panel share: a
    rounded panel, a header bar with rounded top corners and an outline line
    under the header, in the component's theme colours. */
void paintSettingsBackground (juce::Graphics& g, const juce::Component& component);

} // namespace cmn
