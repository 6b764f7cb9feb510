#include "TestHelpers.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/PropertiesSearchPanel.h"
#include "app/settings/SettingsTestHelpers.h"

#include <gtest/gtest.h>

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

} // namespace

TEST (PropertiesSearchPanel, FindsRowsByNameOrSectionTitleAcrossPanels)
{
    settingstest::LookScope look;
    PropertiesPanel audio, midi;
    addToggles (audio, "Audio Output", { "Output Device", "Output 1", "Output 2" });
    addToggles (audio, "Audio Input", { "Input Device", "Input 1" });
    addToggles (midi, "MIDI", { "MIDI Input Device", "Clock" });

    cmn::PropertiesSearchPanel search (juce::Array<PropertiesPanel*> { &audio, &midi });
    search.setSize (690, 500);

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
    auto* source = dynamic_cast<PropertiesPanel::BoolComponent*> (midi.getSection (0)->getRows()[1]);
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
