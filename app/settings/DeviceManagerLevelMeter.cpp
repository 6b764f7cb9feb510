/*
 * Polls the level on each display tick and keeps the last accepted one in shownLevel, the only
 * level that paint draws from.
 */
#include "app/settings/DeviceManagerLevelMeter.h"

#include "constants/ThemeColourTable.h"

#include <cmath>

namespace cmn
{

DeviceManagerLevelMeter::DeviceManagerLevelMeter (juce::AudioDeviceManager::LevelMeter::Ptr getter)
    : levelGetter (std::move (getter))
{
    startTicks (timerMs);
}

DeviceManagerLevelMeter::~DeviceManagerLevelMeter()
{
    stopTicks();
}

float DeviceManagerLevelMeter::fillShare (float level)
{
    // exp (ln 0) is 0, so silence draws no bar.
    return std::exp (std::log (level) / 3.0f);
}

void DeviceManagerLevelMeter::displayTick()
{
    if (! isShowing())
    {
        // Starting again from 0 makes the first tick after the meter reappears repaint for a level
        // above the threshold.
        shownLevel = 0.0f;
        return;
    }

    const auto level = levelGetter != nullptr ? (float) levelGetter->getCurrentLevel() : 0.0f;

    // The comparison is with the level last drawn, so slow drift adds up: from 0.500, 0.5015 is
    // skipped and 0.503 is drawn. The second test clears a small remainder, such as 0.0015 falling
    // to 0.
    if (std::abs (level - shownLevel) > repaintThreshold || (level == 0.0f && shownLevel != 0.0f))
    {
        shownLevel = level;
        repaint();
    }
}

void DeviceManagerLevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto corner = h / 2.0f;

    g.setColour (findColour (juce::TextButton::buttonColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);

    const auto fill = juce::jmax (w * fillShare (shownLevel), 0.0f);
    if (fill > 0.0f)
    {
        g.setColour (findColour (ThemeColours::levelMeterActive));
        g.fillRoundedRectangle (0.0f, 0.0f, fill, h, corner);
    }
}

} // namespace cmn
