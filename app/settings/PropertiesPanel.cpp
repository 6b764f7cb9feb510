/*
 * Lays out titled boxes of rows in one scrolling column and paints the boxes. Adding or clearing
 * sections changes the holder's array, then runs updateHolderLayout, then tells the owner through
 * onContentChanged, in that order, so the callback sees finished bounds. Sizes flow upwards: rows
 * give their preferred heights, a section adds its title and margins, and the holder takes the
 * sum. Sections read their measures and colour ids from the panel through a reference, so they
 * must not outlive it.
 */
#include "app/settings/PropertiesPanel.h"

#include "app/settings/PropertiesPanelProperty.h"
#include "look/TextDrawing.h"

namespace cmn
{

namespace
{
constexpr float titleFontHeight = 15.0f;
constexpr int panelTextColourId = ThemeColours::panelText;
constexpr int separatorColourId = ThemeColours::outline;
} // namespace

//==============================================================================
PropertiesPanel::PropertiesPanel()
{
    // The panel and the viewport let clicks on blank areas through to what lies behind; the rows
    // inside still get theirs.
    setInterceptsMouseClicks (false, true);
    viewport.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (viewport);

    // The viewport deletes the holder, as the true below tells it to; the panel keeps a plain
    // pointer.
    holder = new PropertyHolderComponent();
    viewport.setViewedComponent (holder, true);
    viewport.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
}

PropertiesPanel::~PropertiesPanel()
{
    // Dropped first, so that nothing that happens while the rows are deleted can call the owner
    // back. The sections then go while the panel they refer to is still whole.
    onContentChanged = nullptr;
    holder->sections.clear();
}

int PropertiesPanel::getNumSections() const
{
    return holder->sections.size();
}

PropertiesPanel::SectionComponent* PropertiesPanel::getSection (int index) const
{
    // An index out of range gives null, as OwnedArray checks it.
    return holder->sections[index];
}

PropertiesPanel::SectionComponent* PropertiesPanel::findSection (const juce::String& title) const
{
    for (auto* s : holder->sections)
        if (s->getName() == title)
            return s;
    return nullptr;
}

void PropertiesPanel::addSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows,
                                  int indexToInsertAt, int rowGap)
{
    // The message in place of the sections goes.
    if (holder->sections.isEmpty())
        repaintMessage();

    auto* section = new SectionComponent (*this, title, rows, rowGap);
    // With three sections, index 2 inserts before the last one, while 3 or -1 appends.
    const auto append = indexToInsertAt < 0 || indexToInsertAt >= holder->sections.size();
    holder->sections.insert (append ? -1 : indexToInsertAt, section);
    // Child position 0 is the back, so each new section lies behind the older ones. The display
    // order comes from the sections array, not from the order of the children.
    holder->addAndMakeVisible (section, 0);

    updateHolderLayout();
    contentChanged();
}

void PropertiesPanel::clear()
{
    if (! holder->sections.isEmpty())
        repaintMessage();

    // Last first, as the rows of a later section may refer to an earlier one.
    // Each section repaints the area it leaves.
    while (! holder->sections.isEmpty())
        holder->sections.removeLast();

    updateHolderLayout();
    contentChanged();
}

void PropertiesPanel::setMessageWhenEmpty (const juce::String& message)
{
    if (message == messageWhenEmpty)
        return;

    messageWhenEmpty = message;

    if (holder->sections.isEmpty())
        repaintMessage();
}

void PropertiesPanel::repaintMessage()
{
    repaint (getLocalBounds().withHeight (emptyMessageHeight));
}

void PropertiesPanel::contentChanged()
{
    if (onContentChanged != nullptr)
        onContentChanged();
}

void PropertiesPanel::updateHolderLayout()
{
    // The visible width is read before the layout because resizing the holder can show or hide a
    // scroll bar. One more pass is enough: the sections' heights do not depend on the width.
    const auto width = viewport.getMaximumVisibleWidth();
    const auto height = viewport.getMaximumVisibleHeight();
    layoutHolder (width, height);

    // A scroll bar that came or went changes the width the sections get.
    if (viewport.getMaximumVisibleWidth() != width)
        layoutHolder (viewport.getMaximumVisibleWidth(), height);
}

void PropertiesPanel::layoutHolder (int width, int height)
{
    auto top = holderTop;

    for (auto* section : holder->sections)
    {
        // Sections follow each other without a gap, as their own margins keep the boxes apart:
        // heights of 100 and 60 give tops of 4 and 104 and a content height of 164.
        section->setBounds (juce::Rectangle<int> (width, section->getPreferredHeight()).withY (top));
        top = section->getBottom();
    }

    // A section that moves or changes its size repaints where it was and where
    // it is, and no more: the rest of the panel, blank, stays as it is.
    holder->setSize (width, juce::jmax (top, height));
}

void PropertiesPanel::paint (juce::Graphics& g)
{
    // The message is painted by the panel, behind the holder, and shows through because the holder
    // paints nothing.
    if (holder->sections.isEmpty())
    {
        g.setColour (findColour (panelTextColourId));
        g.setFont (14.0f);
        g.drawText (messageWhenEmpty, getLocalBounds().withHeight (emptyMessageHeight), juce::Justification::centred, true);
    }
}

void PropertiesPanel::resized()
{
    // The viewport must have its size first, as updateHolderLayout reads the visible area from it.
    viewport.setBounds (getLocalBounds().withTrimmedTop (1));
    updateHolderLayout();
}

//==============================================================================
PropertiesPanel::PropertyHolderComponent::PropertyHolderComponent() = default;
PropertiesPanel::PropertyHolderComponent::~PropertyHolderComponent() = default;

//==============================================================================
PropertiesPanel::SectionComponent::SectionComponent (PropertiesPanel& ownerPanel, const juce::String& title,
                                                     const juce::Array<juce::PropertyComponent*>& newRows, int gap)
    : juce::Component (title),
      owner (ownerPanel),
      rowGap (gap)
{
    lookAndFeelChanged();

    for (auto* row : newRows)
    {
        // From here on the section owns the row. The row gets its bounds later, when the layout
        // sizes the section.
        rows.add (row);
        addAndMakeVisible (row);
        row->refresh();
    }

    // A single row is told that it is both first and last. Rows in between are not told anything
    // and keep the flags they came with.
    for (int i = 0; i < rows.size(); ++i)
        if (auto* row = dynamic_cast<PropertiesPanelProperty*> (rows[i]))
            if (i == 0 || i == rows.size() - 1)
                row->setPositionInSection (i == 0, i == rows.size() - 1);

    // Decided once for the section's lifetime. paint also takes the presence of this renderer as
    // the sign to draw the outline.
    if (owner.shadowsAndOutlines)
    {
        const DropShadowLayer layer { juce::Colours::black, 0, {}, 0, false };
        shadow.reset (new DropShadowRenderer (&layer, 1));
        shadow->setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
        shadow->setRadius (7);
        shadow->setSpread (0);
    }
}

PropertiesPanel::SectionComponent::~SectionComponent()
{
    rows.clear();
}

int PropertiesPanel::SectionComponent::getPreferredHeight() const
{
    // Must agree with resized. With a title of 26 pixels, two rows of 30 and no gap, the height is
    // 26 + 60 + 16 = 102: the rows start at 34 and end at 94, with 8 pixels left below. Without a
    // title both leave the margins out.
    const auto hasTitle = getName().isNotEmpty();
    auto height = hasTitle ? owner.titleHeight : 0;

    for (auto* row : rows)
        height += row->getPreferredHeight();

    if (! rows.isEmpty())
        height += rowGap * (rows.size() - 1);

    return height + (hasTitle ? 2 * boxMargin : 0);
}

int PropertiesPanel::SectionComponent::getRowsX() const
{
    // A panel 680 pixels wide with rows of 600 gives 40, one of 560 gives -20. The panel's width
    // is used and not the section's, so a scroll bar that appears does not shift the rows.
    return (owner.getWidth() - owner.rowWidth) / 2;
}

void PropertiesPanel::SectionComponent::resized()
{
    const auto rowsX = getRowsX();
    auto top = getName().isNotEmpty() ? owner.titleHeight + boxMargin : 0;

    for (auto* row : rows)
    {
        row->setBounds (rowsX, top, owner.rowWidth, row->getPreferredHeight());
        top = row->getBottom() + rowGap;
    }
}

void PropertiesPanel::SectionComponent::paint (juce::Graphics& g)
{
    const auto half = getRowsX();
    const auto titleX = half + (owner.titleStyle == 1 ? titleInset : 0);
    auto top = 0;

    if (getName().isNotEmpty() && owner.titleHeight != 0)
    {
        drawTextStyled (g, getName(), titleX, 0, owner.rowWidth - titleRightInset, owner.titleHeight,
                        findColour (panelTextColourId), 2, juce::Justification::centredLeft, titleFontHeight);
        top = owner.titleHeight;
    }

    const juce::Rectangle<float> box ((float) half, (float) (top + boxMargin), (float) owner.rowWidth,
                                      (float) (getHeight() - (top + 2 * boxMargin)));

    if (shadow != nullptr)
    {
        // Most of the shadow lies under the box, whose fill hides it.
        const juce::Graphics::ScopedSaveState state (g);

        // Only an opaque fill hides the middle of the shadow; under a translucent one it is drawn
        // in full. The saved state must end before the fill below, or the excluded middle would
        // stay unpainted.
        if (findColour (owner.sectionBackgroundColourId).isOpaque())
            g.excludeClipRegion (box.reduced (boxCorner).toNearestInt());

        juce::Path shape;
        shape.addRoundedRectangle (box.reduced (boxShadowInset), boxCorner);
        shadow->render (g, shape);
    }

    g.setColour (findColour (owner.sectionBackgroundColourId));
    g.fillRoundedRectangle (box, boxCorner);

    if (shadow != nullptr)
    {
        g.setColour (findColour (owner.sectionOutlineColourId));
        g.drawRoundedRectangle (box, boxCorner, 1.0f);
    }
}

void PropertiesPanel::SectionComponent::paintOverChildren (juce::Graphics& g)
{
    // The lines are drawn over the children because, without a gap, each one lies on the first
    // pixel line of the next row, whose own painting would cover it. One row or none has nothing
    // to separate.
    if (rows.size() < 2)
        return;

    const auto half = getRowsX();
    g.setColour (findColour (separatorColourId));

    for (int i = 0; i < rows.size() - 1; ++i)
        g.fillRect (half, rows[i]->getBottom() + rowGap, owner.rowWidth, 1);
}

void PropertiesPanel::SectionComponent::lookAndFeelChanged()
{
    resized();
    repaint();
}

} // namespace cmn
