#include "TestHelpers.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/PropertiesSearchPanel.h"
#include "app/settings/SettingsTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using cmn::PropertiesPanel;

namespace
{

void addToggles (PropertiesPanel& panel, const juce::String& title, const juce::StringArray& names)
{
    juce::Array<juce::PropertyComponent*> rows;
    for (const auto& name : names)
        rows.add (new PropertiesPanel::BoolComponent (name, false, { "Off", "On" }));
    panel.addSection (title, rows);
}

/** "Title: row, row | Title: row" */
juce::String describe (PropertiesPanel& results)
{
    juce::StringArray sections;
    for (int i = 0; i < results.getNumSections(); ++i)
    {
        auto* s = results.getSection (i);
        juce::StringArray rows;
        for (auto* r : s->getRows())
            rows.add (r->getName());
        sections.add (s->getName() + ": " + rows.joinIntoString (", "));
    }
    return sections.joinIntoString (" | ");
}

/** The field tells of a change of its text by a posted message. */
void type (cmn::PropertiesSearchPanel& search, const juce::String& text)
{
    search.getSearchField().setText (text, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** Hears every repaint inside the top component it sits on, as the painter
    of a window does. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    void releaseResources() override {}

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return false;
    }

    juce::Component& component;
    juce::RectangleList<int> dirty;
};

/** Pixels that differ by more than the step or two that JUCE's smoothing of
    an edge may differ by where a repaint's clip cuts it. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    auto count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto far = [] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v) > 2; };
            count += far (p.getRed(), q.getRed()) || far (p.getGreen(), q.getGreen()) || far (p.getBlue(), q.getBlue()) ? 1 : 0;
        }
    return count;
}

/** An audio page and a MIDI page of toggles, and a search over both. */
struct Pages
{
    Pages()
    {
        addToggles (audio, "Audio Output", { "Output Device", "Output 1", "Output 2" });
        addToggles (audio, "Audio Input", { "Input Device", "Input 1" });
        addToggles (midi, "MIDI", { "MIDI Input Device", "Clock" });
        search = std::make_unique<cmn::PropertiesSearchPanel> (juce::Array<PropertiesPanel*> { &audio, &midi });
        search->setSize (690, 500);
    }

    settingstest::LookScope look;
    PropertiesPanel audio, midi;
    std::unique_ptr<cmn::PropertiesSearchPanel> search;
};

} // namespace

TEST (PropertiesSearchPanel, FindsRowsByNameOrSectionTitleAcrossPanels)
{
    Pages pages;
    auto& search = *pages.search;

    const struct
    {
        const char* query;
        const char* found;
    } cases[] = {
        { "", "" },
        { "clock", "MIDI: Clock" },
        { "CLOCK", "MIDI: Clock" },
        { "audio", "Audio Output: Output Device, Output 1, Output 2 | Audio Input: Input Device, Input 1" },
        { "Audio", "Audio Output: Output Device, Output 1, Output 2 | Audio Input: Input Device, Input 1" },
        { "input", "Audio Input: Input Device, Input 1 | MIDI: MIDI Input Device" },
        { " 1", "Audio Output: Output 1 | Audio Input: Input 1" },
        { " put", "" },
        { "device ", "" },
        { "xyz", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.query + "\"");
        type (search, c.query);
        EXPECT_EQ (describe (search.getResultsPanel()), c.found);
        // Nothing found says so; an empty field leaves the page to its prompt.
        const auto saysNoMatch = search.getResultsPanel().getNumSections() == 0
                              && search.getResultsPanel().messageWhenEmpty == "No matching settings";
        EXPECT_EQ (saysNoMatch, juce::String (c.query).isNotEmpty() && juce::String (c.found).isEmpty());
    }

    // The copies share the settings of their rows.
    type (search, "clock");
    auto* copy = dynamic_cast<PropertiesPanel::BoolComponent*> (search.getResultsPanel().getSection (0)->getRows()[0]);
    auto* source = dynamic_cast<PropertiesPanel::BoolComponent*> (pages.midi.getSection (0)->getRows()[1]);
    ASSERT_TRUE (copy != nullptr && source != nullptr);
    copy->getValue() = true;
    EXPECT_TRUE (source->getState());
}

// The audio page rebuilds its rows after every device change; copies of the
// deleted rows would change a value nobody listens to any more.
TEST (PropertiesSearchPanel, SearchesAgainWhenASearchedPanelIsRebuilt)
{
    settingstest::LookScope look;
    PropertiesPanel page;
    juce::StringArray calls;

    auto build = [&] (const juce::String& generation)
    {
        page.clear();
        juce::Array<juce::PropertyComponent*> rows;
        rows.add (new cmn::ChannelToggleProperty ("Input 1", false, [&calls, generation] (bool) { calls.add (generation); }));
        page.addSection ("Audio Input", rows);
    };

    build ("first");
    cmn::PropertiesSearchPanel search (juce::Array<PropertiesPanel*> { &page });
    type (search, "input");

    build ("second");
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
    {
        auto* section = search.getResultsPanel().getSection (0);
        return section != nullptr && section->getRows()[0] != nullptr;
    }));
    testhelpers::runMessageLoopUntil ([] { return false; }, 50);

    auto* copy = dynamic_cast<PropertiesPanel::BoolComponent*> (search.getResultsPanel().getSection (0)->getRows()[0]);
    ASSERT_NE (copy, nullptr);
    copy->getValue() = true;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! calls.isEmpty(); }));
    EXPECT_EQ (calls, juce::StringArray ({ "second" }));
}

// A window repaints only what its components ask for. After every key the
// picture so kept must be the one a full paint gives; a key that finds the rows
// already shown keeps them and asks for nothing below the search field.
TEST (PropertiesSearchPanel, EachKeyRepaintsWhatItChangesAndKeepsRowsThatStillMatch)
{
    Pages pages;
    auto& search = *pages.search;
    auto* recorder = new RepaintRecorder (search);
    search.setCachedComponentImage (recorder);

    // On the desktop, as a component that moves asks for repaints only while
    // it shows.
    search.addToDesktop (0);
    search.setVisible (true);
    ASSERT_TRUE (search.isShowing());
    auto screen = search.createComponentSnapshot (search.getLocalBounds());
    const auto results = search.getResultsPanel().getBounds();

    const struct
    {
        const char* query;
        bool sameRows;
    } keys[] = {
        { "c", false }, { "cl", false }, { "clo", true }, { "cloc", true }, { "clocx", false }, { "clocxy", true },
        { "in", false }, { "inp", true }, { "", false }, { "out", false }, { "o", false }, { "", false },
        { "xyz", false }, { "", false },
    };

    for (const auto& key : keys)
    {
        SCOPED_TRACE (juce::String ("\"") + key.query + "\"");
        auto* firstBefore = search.getResultsPanel().getSection (0);
        recorder->dirty.clear();
        type (search, key.query);

        {
            juce::Graphics g (screen);
            g.reduceClipRegion (recorder->dirty);
            search.paintEntireComponent (g, false);
        }

        EXPECT_EQ (differingPixels (screen, search.createComponentSnapshot (search.getLocalBounds())), 0);
        if (key.sameRows)
        {
            EXPECT_EQ (search.getResultsPanel().getSection (0), firstBefore);
            EXPECT_FALSE (recorder->dirty.intersects (results));
        }
    }
}
