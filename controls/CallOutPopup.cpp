/*
 * Stacks a call-out's rows in one column, draws a title and a line above them, and reports its own
 * closing once. Subclasses fill the row list and size the rows first, since the height and the
 * layout are both worked out from the rows' names and heights.
 */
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
    // One titled row 50 px high needs 8 + 24 + 4 + 50 = 86 px.
    for (auto* row : rows)
        h += (row->getName().isNotEmpty() ? titleHeight : 0) + gap + row->getHeight();
    return h;
}

void CallOutPopup::resized()
{
    if (rows.isEmpty())
        return;

    const auto rowWidth = juce::jmax (getWidth() - 2 * gap, 0);
    auto budget = layoutBudget;
    auto top = gap;

    for (auto* row : rows)
    {
        if (row->getName().isNotEmpty())
        {
            // Titles, rows and gaps all draw on the budget; once it is spent, further rows get a
            // height of 0.
            const auto title = juce::jmin (titleHeight, budget);
            top += title;
            budget -= title;
        }

        const auto rowHeight = juce::jmin (row->getHeight(), budget);
        row->setBounds (gap, top, rowWidth, rowHeight);
        budget -= rowHeight;
        const auto gapBelow = juce::jmin (gap, budget);
        budget -= gapBelow;
        top += rowHeight + gapBelow;
        rowPlaced (*row, top);
    }
}

void CallOutPopup::paint (juce::Graphics& g)
{
    auto top = 0;

    for (auto* row : rows)
    {
        if (row->getName().isNotEmpty())
        {
            g.setColour (findColour (ThemeColours::popupMenuText));
            g.setFont (Fonts::fontOnSlot (Fonts::interBold).withHeight (titleFontHeight));
            g.drawText (row->getName(), getLocalBounds().withY (top).withHeight (titleHeight), juce::Justification::centred,
                        true);
            top += titleHeight;
        }

        g.setColour (findColour (ThemeColours::outline));
        g.drawHorizontalLine (top, (float) lineInset, (float) (getWidth() - 2 * lineInset));
        top += row->getHeight() + gap;
    }
}

} // namespace cmn
