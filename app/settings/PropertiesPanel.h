#pragma once

#include "app/settings/BouncingViewport.h"
#include "constants/ThemeColourTable.h"
#include "look/DropShadowRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{

class PropertiesPanelProperty;

/**
    The scrolling list of settings that each page of the settings dialog shows:
    named sections, each a rounded, shadowed box holding a column of rows
    (PropertiesPanelProperty and its kinds).

    Every row has the same width (rowWidth) and the column is centred in the
    panel, reaching past both edges when the panel is narrower. Sections are
    always open. Each row knows whether it is the first or the last of its
    section, so that its highlight follows the box's corners. The content
    scrolls in a BouncingViewport.

    Sections are only ever appended or all cleared. Owners may add components
    of their own to a section (the level meters of the audio page); the section
    neither lays them out nor deletes them.

    Message thread only.
*/
class PropertiesPanel : public juce::Component
{
public:
    class SectionComponent;
    class PropertyHolderComponent;
    class ActionComponent;
    class BoolComponent;
    template <typename NumberType>
    class EditableComponent;

    PropertiesPanel();
    ~PropertiesPanel() override;

    /** Adds a section made of rows, which must all be PropertiesPanelProperty
        rows; the section takes them over. An index outside 0 .. number of
        sections - 1 appends. rowGap is extra space between rows, in pixels. */
    void addSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows,
                     int indexToInsertAt = -1, int rowGap = 0);

    /** Deletes every section and its rows. */
    void clear();

    /** The sections in display order. */
    int getNumSections() const;
    SectionComponent* getSection (int index) const;

    /** The first section with this title, or null. */
    SectionComponent* findSection (const juce::String& title) const;

    juce::Viewport& getViewport() noexcept { return viewport; }
    PropertyHolderComponent& getHolder() const noexcept { return *holder; }

    /** Sizes the sections from their rows and the holder from them (it always
        fills at least the visible height). */
    void updateHolderLayout();

    /** Called after every clear and addSection, once the layout is done. */
    std::function<void()> onContentChanged;

    //==============================================================================
    /** When 1, section titles stand 8 px further right. */
    int titleStyle = 0;
    /** Colour ids (theme keys) of a section's box and of its outline. */
    int sectionBackgroundColourId = ThemeColours::panelForeground;
    int sectionOutlineColourId = ThemeColours::outline;
    /** Read when a section is made: a drop shadow and an outline for its box. */
    bool shadowsAndOutlines = true;
    /** Height of a section's title zone, pixels. */
    int titleHeight = 26;
    /** Width of every row and every section box, pixels. */
    int rowWidth = 600;
    /** Drawn while there are no sections. */
    juce::String messageWhenEmpty { "(nothing selected)" };

    /** Changes messageWhenEmpty and repaints it where it shows. */
    void setMessageWhenEmpty (const juce::String& message);

    /** The layout's fixed sizes, in pixels. */
    static constexpr int holderTop = 4;            ///< above the first section
    static constexpr int boxMargin = 8;            ///< between the title zone and the box, and below the box
    static constexpr float boxCorner = 8.0f;
    static constexpr float boxShadowInset = 3.0f;  ///< the shadow's shape inside the box
    static constexpr int titleInset = 8;           ///< extra indent of titles in title style 1
    static constexpr int titleRightInset = 4;      ///< a title stops this far inside the row's right edge
    static constexpr int emptyMessageHeight = 30;  ///< the row at the top that shows messageWhenEmpty

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void layoutHolder (int width, int height);
    void contentChanged();
    void repaintMessage();

    BouncingViewport viewport;
    PropertyHolderComponent* holder = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesPanel)
};

/** Holds the sections, in display order; the viewport owns it. Paints nothing. */
class PropertiesPanel::PropertyHolderComponent : public juce::Component
{
public:
    PropertyHolderComponent();
    ~PropertyHolderComponent() override;

    juce::OwnedArray<SectionComponent> sections;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyHolderComponent)
};

/**
    One titled box of rows. Its component name is its title. It owns its rows
    and its shadow renderer.
*/
class PropertiesPanel::SectionComponent : public juce::Component
{
public:
    /** Takes over the rows, which must be PropertiesPanelProperty rows, and
        tells each its place in the section. */
    SectionComponent (PropertiesPanel& owner, const juce::String& title,
                      const juce::Array<juce::PropertyComponent*>& rows, int rowGap);
    ~SectionComponent() override;

    /** Title zone, rows and gaps, and the box's margins. */
    int getPreferredHeight() const;

    /** The rows, in display order. */
    const juce::OwnedArray<juce::PropertyComponent>& getRows() const noexcept { return rows; }

    /** Left edge of the rows and the box: centred in the owner's width, so
        negative when the owner is narrower than the rows. */
    int getRowsX() const;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    PropertiesPanel& owner;
    juce::OwnedArray<juce::PropertyComponent> rows;
    int rowGap = 0;
    std::unique_ptr<DropShadowRenderer, DropShadowRendererDeleter> shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionComponent)
};

} // namespace cmn
