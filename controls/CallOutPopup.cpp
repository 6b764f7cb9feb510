#include "controls/CallOutPopup.h"

#include "constants/ThemeColourTable.h"
#include "look/Fonts.h"

#include <utility>

namespace cmn
{

CallOutPopup::CallOutPopup (int popupWidth) : width (popupWidth) {}

CallOutPopup::~CallOutPopup()
{
    close();
}

void CallOutPopup::close()
{
    if (auto callback = std::exchange (onClose, nullptr))
        callback();
}

int CallOutPopup::computeFullHeight() const
{
    auto h = 2 * gap;
    for (auto* row : rows)
        h += (row->getName().isNotEmpty() ? titleHeight : 0) + gap + row->getHeight();
    return h;
}

void CallOutPopup::resized()
{
    if (rows.isEmpty())
        return;

    const auto rowWidth = juce::jmax (getWidth() - 2 * gap, 0);
    auto budget = 2048;
    auto y = gap;

    for (auto* row : rows)
    {
        if (row->getName().isNotEmpty())
        {
            const auto t = juce::jmin (titleHeight, budget);
            y += t;
            budget -= t;
        }

        const auto h = juce::jmin (row->getHeight(), budget);
        row->setBounds (gap, y, rowWidth, h);
        budget -= h;
        const auto g = juce::jmin (gap, budget);
        budget -= g;
        y += h + g;
        rowPlaced (*row, y);
    }
}

void CallOutPopup::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    auto y = 0;

    for (auto* row : rows)
    {
        if (row->getName().isNotEmpty())
        {
            g.setColour (findColour (ThemeColours::popupMenuText));
            g.setFont (Fonts::fontOnSlot (Fonts::interBold).withHeight (titleFontHeight));
            g.drawText (row->getName(), 0, y, w, titleHeight, juce::Justification::centred, true);
            y += titleHeight;
        }

        g.setColour (findColour (ThemeColours::outline));
        g.drawHorizontalLine (y, 4.0f, (float) (w - 8));
        y += row->getHeight() + gap;
    }
}

} // namespace cmn
