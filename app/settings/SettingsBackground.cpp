/*
 * Paints the backdrop in layers, panel, header bar, then outline line, sized from the component's
 * current bounds and coloured through its own colour lookup.
 */
#include "app/settings/SettingsBackground.h"

#include "constants/ThemeColourTable.h"

namespace cmn
{

void paintSettingsBackground (juce::Graphics& g, const juce::Component& component)
{
    constexpr float corner = 12.0f;
    const auto w = (float) component.getWidth();
    const auto h = (float) component.getHeight();

    g.setColour (component.findColour (ThemeColours::panelBackground));
    // Inset by 1 px on each side; the clamp turns a 1 px width into 0 rather than -1.
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), corner);

    juce::Path header;
    // A component 30 px high gets a 30 px bar, not 40; only the top corners are rounded.
    header.addRoundedRectangle (0.0f, 0.0f, w, juce::jmin (h, (float) settingsHeaderHeight), corner, corner,
                                true, true, false, false);
    g.setColour (component.findColour (ThemeColours::toolbarBackground));
    g.fillPath (header);

    if (component.getWidth() >= 1)
    {
        // Comes last because the panel fill would otherwise cover it.
        g.setColour (component.findColour (ThemeColours::outline));
        g.fillRect (0, settingsHeaderHeight, component.getWidth(), 1);
    }
}

} // namespace cmn
