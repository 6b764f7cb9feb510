/*
 * Gives JUCE's text editor a search field's look and keys. The two paint methods replace the base
 * class's, one drawing beneath the text and the other the hint above it, while typing still goes
 * to the base class. The clear button lies over the right end and is placed again on each resize.
 */
#include "look/widgets/SearchEditor.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"

namespace cmn
{

SearchEditor::SearchEditor()
    : juce::TextEditor (juce::String())
{
    clearButton.setButtonText (Icons::clearSearch);
    clearButton.iconSize = 12;
    clearButton.setAlwaysOnTop (true);
    clearButton.onClick = [this]
    {
        // Sends a change message, so listeners also hear that the text was cleared.
        setText ({}, true);
        grabKeyboardFocus();
    };
    addAndMakeVisible (clearButton);
}

void SearchEditor::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (backgroundColourId));
    g.fillRoundedRectangle (area, 5.0f);

    // Passing true counts the children too, so the outline stays while the clear button has the
    // focus.
    if (hasKeyboardFocus (true))
    {
        g.setColour (findColour (ThemeColours::toolbarActiveText));
        // A 2 px line centred 1 px inside the bounds reaches exactly to the edge without being
        // clipped.
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (area.getWidth() - 2.0f, 0.0f),
                                juce::jmax (area.getHeight() - 2.0f, 0.0f), 5.0f, 2.0f);
    }
}

void SearchEditor::paintOverChildren (juce::Graphics& g)
{
    const auto hint = getTextToShowWhenEmpty();
    if (hint.isEmpty() || ! isEmpty())
        return;

    const auto border = getBorder();
    g.setColour (findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 0x80));
    g.setFont (getFont().withHeight (13.0f));
    g.drawText (hint,
                juce::Rectangle<int> (border.getLeft() + 4, border.getTop() + 2,
                                      getWidth() - border.getLeftAndRight(), getHeight() - border.getTopAndBottom()),
                juce::Justification::centredLeft, true);
}

bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (auto* p = getParentComponent())
            p->grabKeyboardFocus();
        // Escape is left unconsumed, so JUCE can offer it to the parent components as well.
        return false;
    }

    return juce::TextEditor::keyPressed (key);
}

void SearchEditor::resized()
{
    juce::TextEditor::resized();
    // A field only 20 px wide gives the button all 20 px at x = 0, so x never goes negative.
    const auto w = juce::jmin (getWidth(), 30);
    clearButton.setBounds (getWidth() - w, 0, w, getHeight());
}

} // namespace cmn
