/*
 * Drives the standalone audio page against fake devices and checks both what the page shows and
 * what the device manager ends up with. A test prepares the devices, opens the page, then chooses
 * or clicks in a row found by its name, lets the message loop run, and looks the rows up again.
 * The second look-up matters because a change may rebuild the page and delete the rows found
 * before. The settings tree and the adapter's problem text are shared between tests, so small
 * scope types set them and put them back. The last tests draw the page in several themes, measure
 * contrast on the pixels and save pictures.
 */
#include "StandardErrorCapture.h"
#include "TestHelpers.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsTestHelpers.h"
#include "app/settings/StandaloneAudioSettingsPanel.h"
#include "constants/ThemeColourTable.h"
#include "editor/EditorTestHelpers.h"
#include "look/ContrastProbe.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>


using cmn::PropertiesPanel;
using cmn::StandaloneAudioSettingsPanel;

namespace
{

/** Runs the message loop until the device manager's change messages have rebuilt the page. */
void settle()
{
    // The condition is never true, so the loop runs for the whole time given instead of stopping
    // at the first message.
    testhelpers::runMessageLoopUntil ([] { return false; }, 60);
}

/** The settings tree's "show_all_audio_device_rates", put back afterwards. */
struct ShowAllRates
{
    explicit ShowAllRates (bool showAll) { set (showAll); }
    // Writes true, not a remembered value: the tests take a list with every rate as the normal
    // state.
    ~ShowAllRates() { set (true); }

    static void set (bool showAll)
    {
        cmn::SettingsFile::getInstance()->getSettingsTree().setProperty (
            cmn::SettingsFile::showAllAudioDeviceRatesKey, showAll, nullptr);
        // The open page has to rebuild its lists before the caller reads them, so the wait belongs
        // to the change itself.
        settle();
    }
};

// Returns the first row of that name in any section, or null. The pointer is good only until the
// page is rebuilt, so callers look the row up again after each change rather than keep it.
juce::PropertyComponent* findRow (PropertiesPanel& panel, const juce::String& name)
{
    for (int i = 0; i < panel.getNumSections(); ++i)
        for (auto* row : panel.getSection (i)->getRows())
            if (row->getName() == name)
                return row;
    return nullptr;
}

// A section that does not exist gives an empty list, just like one without rows. A test that has
// to tell them apart asks findSection() itself.
juce::StringArray rowNames (PropertiesPanel& panel, const juce::String& section)
{
    juce::StringArray names;
    if (auto* s = panel.findSection (section))
        for (auto* row : s->getRows())
            names.add (row->getName());
    return names;
}

// A null row, or one that is not a combo row, gives an empty list, so a failed look-up shows up as
// a failed comparison in the test.
juce::StringArray comboItems (juce::PropertyComponent* row)
{
    juce::StringArray items;
    if (auto* combo = dynamic_cast<cmn::CallbackComboProperty*> (row))
        for (int i = 0; i < combo->getComboBox().getNumItems(); ++i)
            items.add (combo->getComboBox().getItemText (i));
    return items;
}

// The row has to exist and be a combo row, since it is dereferenced here. A text that the box
// lacks changes nothing and reports nothing, so the checks after the call have to notice it. The
// synchronous notification runs the page's handler before this returns.
void choose (juce::PropertyComponent* row, const juce::String& text)
{
    auto& box = dynamic_cast<cmn::CallbackComboProperty&> (*row).getComboBox();
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            // The choice may rebuild the page, and the box with it.
            box.setSelectedItemIndex (i, juce::sendNotificationSync);
            return;
        }
}

void click (juce::PropertyComponent* row)
{
    ASSERT_NE (row, nullptr);
    // The size is set here so that the point does not depend on the page's layout: in a row 600
    // wide, x = 500 lies well inside the right half, which holds the control. Press and release
    // share one point, so this is a click and not a drag.
    row->setSize (600, 32);
    const juce::Point<float> at (500.0f, 10.0f);
    row->mouseUp (fakeaudio::mouseEvent (*row, at, at));
}

// Holds what the page needs, in the order it needs it: the page is declared last and so is
// destroyed first, while the device manager and the settings it refers to still exist. It is not
// built until open(), which lets a test change the device before the page first reads it.
struct PanelFixture
{
    explicit PanelFixture (const fakeaudio::DeviceSpec& spec = {}, bool secondType = false)
        : devices (spec, secondType)
    {
    }

    // May be called again: the new page replaces the old one and reads the device afresh, as if
    // the user had opened the settings a second time.
    void open()
    {
        panel = std::make_unique<StandaloneAudioSettingsPanel> (devices.manager, *cmn::getAppAdapter(), *look.settings);
        panel->setSize (690, 460);
    }

    PropertiesPanel& rows() { return panel->getPropertiesPanel(); }

    settingstest::LookScope look;
    fakeaudio::FakeDeviceManager devices;
    std::unique_ptr<StandaloneAudioSettingsPanel> panel;
};

} // namespace

TEST (StandaloneAudioSettingsPanel, ShowsTheDeviceInThreeSectionsWithTheOfferedRatesAndSizes)
{
    PanelFixture f;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    f.devices.manager.getAudioDeviceSetup (setup);
    // 32000 is a rate the device offers but the standard list leaves out, which the check on the
    // shortened list below depends on.
    setup.sampleRate = 32000.0;
    ASSERT_EQ (f.devices.manager.setAudioDeviceSetup (setup, true), "");
    f.open();

    EXPECT_EQ (f.rows().getNumSections(), 3);
    EXPECT_EQ (rowNames (f.rows(), "Device Configuration"), juce::StringArray ({ "Sample rate", "Buffer size" }))
        << "one device type: no type row";
    EXPECT_NE (dynamic_cast<cmn::CallbackComboPropertyWithTestButton*> (findRow (f.rows(), "Output Device")), nullptr);

    juce::StringArray outputs { "Output Device" };
    for (int i = 1; i <= 9; ++i)
        outputs.add ("Output " + juce::String (i));
    outputs.add ("Show more output channels");
    EXPECT_EQ (rowNames (f.rows(), "Audio Output"), outputs);
    // One device row, nine channels and the row that shows more: 1 + 9 + 1 = 11.
    EXPECT_EQ (rowNames (f.rows(), "Audio Input").size(), 11);
    EXPECT_EQ (f.panel->getOutputMeter().getParentComponent(), f.rows().findSection ("Audio Output"));
    // The meter starts at 45 + 600 - 60 = 585 and ends at 645, which is 45 short of the page's
    // width of 690.
    EXPECT_EQ (f.panel->getInputMeter().getBounds(), juce::Rectangle<int> (45 + 600 - 60, 12, 60, 6))
        << "the meter ends where the rows end";

    {
        SCOPED_TRACE ("every rate and size");
        EXPECT_EQ (comboItems (findRow (f.rows(), "Sample rate")), juce::StringArray ({ "32000", "44100", "48000", "96000" }));
        EXPECT_EQ (comboItems (findRow (f.rows(), "Buffer size")), juce::StringArray ({ "64", "100", "128", "256", "512" }));
    }
    {
        SCOPED_TRACE ("the standard ones");
        // Lives only in this block, so the full list is back before the steps that follow.
        ShowAllRates standardOnly (false);
        EXPECT_EQ (comboItems (findRow (f.rows(), "Sample rate")), juce::StringArray ({ "44100", "48000", "96000" }));
        EXPECT_EQ (comboItems (findRow (f.rows(), "Buffer size")), juce::StringArray ({ "64", "128", "256", "512" }));
        // Looked up after the setting has changed, because that change rebuilds the row.
        auto& rate = dynamic_cast<cmn::CallbackComboProperty&> (*findRow (f.rows(), "Sample rate"));
        EXPECT_EQ (rate.getSelectedText(), "32000") << "the device's rate stays, though the list lacks it";
    }

    // A rate chosen in the page is applied to the device.
    choose (findRow (f.rows(), "Sample rate"), "96000");
    // The device manager announces the new rate by a message, and the page has to be rebuilt
    // before the next row is looked up.
    settle();
    EXPECT_EQ (f.devices.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0);
    choose (findRow (f.rows(), "Buffer size"), "128");
    settle();
    EXPECT_EQ (f.devices.manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 128);
}

TEST (StandaloneAudioSettingsPanel, ListsMoreChannelsOnRequestAndKeepsTwoEnabled)
{
    PanelFixture f;
    f.open();

    click (findRow (f.rows(), "Show more input channels"));
    EXPECT_TRUE (f.panel->isShowingMoreInputs());
    auto inputs = rowNames (f.rows(), "Audio Input");
    // The device row, all twelve channels and the row that shows fewer.
    EXPECT_EQ (inputs.size(), 1 + 12 + 1);
    // The device row has index 0, so the index of a channel's row equals the channel's number.
    EXPECT_EQ (inputs[9], "Input 9");
    EXPECT_EQ (inputs[10], "10") << "a name longer than one character stands alone";
    EXPECT_EQ (inputs.strings.getLast(), "Show fewer input channels");

    // Two enabled (0 and 1): a third disables the lowest other one.
    click (findRow (f.rows(), "Input 3"));
    settle();
    // The text is binary with the highest channel first: "110" has bits 1 and 2 set, which are
    // Input 2 and Input 3. Input 1, bit 0, made room for the third.
    EXPECT_EQ (f.devices.manager.getCurrentAudioDevice()->getActiveInputChannels().toString (2), "110");

    // Beyond the eighth channel the limit holds too, and ends.
    click (findRow (f.rows(), "10"));
    // Each click needs its own wait, because the next one has to find its row in the rebuilt page.
    settle();
    click (findRow (f.rows(), "11"));
    settle();
    click (findRow (f.rows(), "12"));
    settle();
    // Counted in bits, the enabled pair goes from 1 and 2 to 2 and 9, then 9 and 10, then 10 and
    // 11. Each step drops the lower of the two that were on, which leaves the top two of twelve
    // digits set.
    EXPECT_EQ (f.devices.manager.getCurrentAudioDevice()->getActiveInputChannels().toString (2), "110000000000");

    // Opened again with a channel above the ninth enabled, the list starts expanded.
    f.open();
    // Inputs 11 and 12 are on and would be hidden in the short list. No high output was enabled,
    // so the outputs stay short: the two lists are expanded separately.
    EXPECT_TRUE (f.panel->isShowingMoreInputs());
    EXPECT_FALSE (f.panel->isShowingMoreOutputs());

    // The list can be shortened by hand even while channels above the ninth are enabled.
    click (findRow (f.rows(), "Show fewer input channels"));
    EXPECT_EQ (rowNames (f.rows(), "Audio Input").strings.getLast(), "Show more input channels");
}

TEST (StandaloneAudioSettingsPanel, LimitingEnabledChannelsKeepsTheToggledOne)
{
    const struct
    {
        // Both texts are binary with the highest channel first, while toggled counts bits from the
        // right, starting at 0. For "1011" with 3 toggled, bits 0, 1 and 3 are set; bit 0 is the
        // lowest other one and goes, which gives "1010". With "1100000011" and 1 toggled, four are
        // set: bits 0 and 8 go, and bits 1 and 9 stay.
        const char* before;
        int toggled;
        const char* after;
    } cases[] = {
        { "111", 2, "110" },     { "111", 0, "101" },           { "1011", 3, "1010" },
        { "11", 1, "11" },       { "111000000000", 11, "110000000000" },
        { "1100000011", 1, "1000000010" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        juce::BigInteger bits;
        bits.parseString (c.before, 2);
        StandaloneAudioSettingsPanel::limitEnabledChannels (bits, c.toggled);
        EXPECT_EQ (bits.toString (2), c.after);
    }
}

TEST (StandaloneAudioSettingsPanel, ASwitchOfDeviceTypeOpensTheNewTypesDevice)
{
    PanelFixture f ({}, true);
    f.open();
    // The type row appears here because there are two types to choose from; with one type it is
    // left out.
    EXPECT_EQ (comboItems (findRow (f.rows(), "Device Type")), juce::StringArray ({ "Test", "Other" }));

    choose (findRow (f.rows(), "Device Type"), "Other");
    settle();

    // Fetched only after the switch, since the manager owns its device and replaces it when the
    // type changes.
    auto* device = f.devices.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the new type's device stays open";
    EXPECT_EQ (device->getName(), "Other Device");
    EXPECT_EQ (f.devices.manager.getCurrentAudioDeviceType(), "Other");
    // The page keeps a set-up of its own, which has to follow the switch; a stale one would still
    // name the first type's device.
    EXPECT_EQ (f.panel->getSetup().outputDeviceName, "Other Device");
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboProperty&> (*findRow (f.rows(), "Output Device")).getSelectedText(),
               "Other Device");
    // Channel names of a single character get the direction in front, so "L" becomes "Output L".
    EXPECT_EQ (rowNames (f.rows(), "Audio Output"), juce::StringArray ({ "Output Device", "Output L", "Output R" }));
}

// Devices that appear after the program started (a JACK server started later)
// are listed when the page opens and when a type is chosen; once one opens, the
// page shows what it runs at, not the empty set-up it was opened with.
TEST (StandaloneAudioSettingsPanel, DevicesThatAppearLaterAreListedAndWhatTheyRunAtShown)
{
    settingstest::LookScope look;
    fakeaudio::DeviceSpec none;
    none.deviceNames = {};
    auto first = std::make_unique<fakeaudio::FakeType> ("Test", none);
    auto second = std::make_unique<fakeaudio::FakeType> ("Other", none);
    // The references are taken before the ownership moves to the manager. They stay valid because
    // the manager keeps the same objects until it is destroyed, and the test needs them to add
    // devices later.
    auto& test = *first;
    auto& other = *second;
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::move (first));
    devices.addAudioDeviceType (std::move (second));
    // With no device in either type there is nothing to open, so the manager starts without one.
    devices.initialise (2, 2, nullptr, true);
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr);

    // Set before the page is built. The new name is expected in the list without any wait, so
    // building the page has to scan the type again.
    test.offerAfterNextScan ({ "Studio Interface" });
    StandaloneAudioSettingsPanel panel (devices, *cmn::getAppAdapter(), *look.settings);
    panel.setSize (690, 460);
    auto& rows = panel.getPropertiesPanel();
    EXPECT_EQ (comboItems (findRow (rows, "Output Device")), juce::StringArray ({ "Studio Interface" }));

    choose (findRow (rows, "Output Device"), "Studio Interface");
    settle();
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    // The empty set-up held no buffer size or rate, so these values can only come from the device
    // that has just opened.
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboProperty&> (*findRow (rows, "Buffer size")).getSelectedText(), "256");
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboProperty&> (*findRow (rows, "Sample rate")).getSelectedText(),
               juce::String (devices.getCurrentAudioDevice()->getCurrentSampleRate()));
    EXPECT_TRUE (dynamic_cast<cmn::ChannelToggleProperty&> (*findRow (rows, "Output 1")).getState());
    EXPECT_TRUE (dynamic_cast<cmn::ChannelToggleProperty&> (*findRow (rows, "Output 2")).getState());

    // The same for the other type, but here the page is already open, so choosing the type has to
    // cause the scan.
    other.offerAfterNextScan ({ "Other Device" });
    choose (findRow (rows, "Device Type"), "Other");
    settle();
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr) << "the chosen type's new device opens";
    EXPECT_EQ (devices.getCurrentAudioDevice()->getName(), "Other Device");
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboProperty&> (*findRow (rows, "Output Device")).getSelectedText(),
               "Other Device");
}

TEST (StandaloneAudioSettingsPanel, ARefusedSetUpIsReportedOnStandardError)
{
    fakeaudio::DeviceSpec spec;
    spec.refusedNames = { "Desk Monitor" };
    PanelFixture f (spec);
    f.open();

    // Begins after the page is open and before the choice, so the text compared below holds only
    // what the refused choice wrote.
    testhelpers::StandardErrorCapture captured;
    choose (findRow (f.rows(), "Output Device"), "Desk Monitor");
    settle();

    EXPECT_EQ (captured.text(), "The fake device refuses to open\n");
    EXPECT_EQ (f.devices.manager.getCurrentAudioDevice(), nullptr);
    // The refused name stays selected although no device is open, so the user sees which choice
    // failed.
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboProperty&> (*findRow (f.rows(), "Output Device")).getSelectedText(),
               "Desk Monitor");
    EXPECT_EQ (rowNames (f.rows(), "Device Configuration"), juce::StringArray()) << "no device, no rate or size";
}

TEST (DeviceManagerLevelMeter, FillsTheCubeRootOfTheLevel)
{
    EXPECT_FLOAT_EQ (cmn::DeviceManagerLevelMeter::fillShare (1.0f), 1.0f);
    EXPECT_NEAR (cmn::DeviceManagerLevelMeter::fillShare (0.5f), 0.7937f, 1.0e-4f);
    EXPECT_EQ (cmn::DeviceManagerLevelMeter::fillShare (0.0f), 0.0f);
}

namespace
{
/** The reason the application publishes, for the life of the object. */
struct PublishedProblem
{
    explicit PublishedProblem (const juce::String& text = {}) { set (text); }
    ~PublishedProblem() { set ({}); }

    // Static, so that a test can change the text midway while the object it declared still clears
    // it at the end. The wait lets an open page take up the new text.
    static void set (const juce::String& text)
    {
        cmn::getAppAdapter()->audioProblem = text;
        settle();
    }
};

/** JUCE's text for a device that its type cannot create. */
const juce::String longRefusal ("Can't open the audio device!\n\nThis may be because another application is currently "
                                "using the same device - if so, you should close any other applications and try again!");
} // namespace

TEST (StandaloneAudioSettingsPanel, SaysUnderTheOutputDeviceWhyItGivesNoSound)
{
    fakeaudio::DeviceSpec spec;
    spec.refusedNames = { "Desk Monitor" };
    PanelFixture f (spec);
    // Starts with an empty text, so no reason is published when the page opens. Declared after the
    // fixture, it is cleared while the page still exists.
    PublishedProblem published;
    f.open();
    // Index 1 is the row right under the device row: the first channel when the device runs, the
    // reason when it does not.
    EXPECT_EQ (rowNames (f.rows(), "Audio Output")[1], "Output 1") << "a running device, no reason";

    {
        SCOPED_TRACE ("the page's own choice refused: the device manager's text");
        // The refusal is written to standard error as well, and the capture takes it up here.
        testhelpers::StandardErrorCapture quiet;
        choose (findRow (f.rows(), "Output Device"), "Desk Monitor");
        settle();
        quiet.text();

        EXPECT_EQ (rowNames (f.rows(), "Audio Output"), juce::StringArray ({ "Output Device", "The fake device refuses to open" }));
        // The row is named after its text, which is why it can be found by the message.
        EXPECT_NE (dynamic_cast<cmn::DeviceProblemProperty*> (findRow (f.rows(), "The fake device refuses to open")), nullptr);
        EXPECT_EQ (f.panel->getShownProblem(), "The fake device refuses to open");
    }
    {
        SCOPED_TRACE ("a device that runs takes it away");
        choose (findRow (f.rows(), "Output Device"), "Studio Interface");
        settle();
        EXPECT_EQ (f.panel->getShownProblem(), "");
        EXPECT_EQ (rowNames (f.rows(), "Audio Output")[1], "Output 1");
    }
    {
        SCOPED_TRACE ("else the application's reason: a device that went away offers nothing to set");
        // The device stops working while the manager still holds it. The manager has no error text
        // of its own for this, so the published reason is the one shown.
        dynamic_cast<fakeaudio::FakeDevice&> (*f.devices.manager.getCurrentAudioDevice()).goAway();
        PublishedProblem::set ("The Test device \"Studio Interface\" stopped");

        EXPECT_EQ (rowNames (f.rows(), "Audio Output"),
                   juce::StringArray ({ "Output Device", "The Test device \"Studio Interface\" stopped" }));
        EXPECT_EQ (rowNames (f.rows(), "Audio Input"), juce::StringArray ({ "Input Device" }));
        // The whole section is gone, not merely empty; rowNames() could not show the difference.
        EXPECT_EQ (f.rows().findSection ("Device Configuration"), nullptr);

        PublishedProblem::set ({});
        EXPECT_EQ (rowNames (f.rows(), "Audio Output"), juce::StringArray ({ "Output Device" }))
            << "the rows follow the published reason";
    }
}

TEST (StandaloneAudioSettingsPanel, AProblemRowGrowsWithItsText)
{
    settingstest::LookScope look;
    const struct
    {
        const char* what;
        juce::String text;
        // A range, because the wrapping of the paragraph depends on the font. The long text needs
        // at least three lines, 3 * 15 + 16 = 61 pixels, and may take up to 6 * 20 + 16 = 136. The
        // single line has to keep exactly the default height.
        int minHeight, maxHeight;
    } cases[] = {
        { "one line", "No audio device is open", cmn::PropertiesPanelProperty::defaultHeight,
          cmn::PropertiesPanelProperty::defaultHeight },
        { "JUCE's long text: a line, an empty line and a paragraph", longRefusal, 3 * 15 + 16, 6 * 20 + 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cmn::DeviceProblemProperty row (c.text, 600);
        EXPECT_GE (row.getPreferredHeight(), c.minHeight);
        EXPECT_LE (row.getPreferredHeight(), c.maxHeight);
        EXPECT_EQ (row.getName(), c.text);
    }
}

// Pictures for a person to look at, under build/screenshots/: the audio page as
// the reported case leaves it (JACK chosen, no server), in every theme, and a
// long refusal.
TEST (StandaloneAudioSettingsPanelScreenshots, TheReasonForNoSoundInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    fakeaudio::DeviceSpec none;
    none.deviceNames = {};
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("ALSA", none));
    devices.addAudioDeviceType (std::make_unique<fakeaudio::FakeType> ("JACK", none));
    devices.initialise (2, 2, nullptr, true);
    devices.setCurrentAudioDeviceType ("JACK", true);
    PublishedProblem published ("JACK offers no audio device: is the JACK server running?");

    // Builds a new page for each picture, after the theme is applied, and returns the reason that
    // page showed, so that the caller can check it along with the picture.
    auto shoot = [] (settingstest::LookScope& look, const juce::String& theme, const juce::String& name,
                     juce::AudioDeviceManager& manager)
    {
        look.apply (theme);
        StandaloneAudioSettingsPanel panel (manager, *cmn::getAppAdapter(), *look.settings);
        panel.setSize (690, 460);
        editortest::TestWindow window (panel);
        settle();

        juce::Image shot (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (shot);
        // The background is painted first, since the snapshot may be transparent where the page
        // draws nothing itself.
        g.fillAll (look.look->findColour (cmn::ThemeColours::panelBackground));
        g.drawImageAt (panel.createComponentSnapshot (panel.getLocalBounds()), 0, 0);
        settingstest::saveScreenshot (shot, name);
        return panel.getShownProblem();
    };

    settingstest::LookScope look;
    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        EXPECT_EQ (shoot (look, theme, "settings-no-audio-" + theme, devices),
                   "JACK offers no audio device: is the JACK server running?");
    }

    // Replaces the text set at the start; the object declared there still clears it when the test
    // ends.
    PublishedProblem::set (longRefusal);
    EXPECT_EQ (shoot (look, "Default", "settings-no-audio-long-Default", devices), longRefusal);
}

// An enabled channel row differs from a disabled one by its fill, not only by
// its word, and both words read on their fills: measured on the drawn pixels in
// every theme. The page is kept as a picture at 100% and 150%.
TEST (StandaloneAudioSettingsPanelScreenshots, EnabledChannelsStandOutInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    PanelFixture f;

    for (const auto& theme : contrastprobe::themes)
    {
        SCOPED_TRACE (theme);
        f.look.apply (theme);
        f.open();
        // Declared inside the loop, so the window goes at the end of each pass, before open()
        // replaces the page it shows.
        editortest::TestWindow window (*f.panel);
        settle();

        const auto background = f.look.look->findColour (cmn::ThemeColours::panelBackground);
        // Paints the row over the panel's background, so that a translucent fill is measured as it
        // looks on the page.
        auto drawRow = [&] (const juce::String& name)
        {
            auto* row = findRow (f.rows(), name);
            juce::Image image (juce::Image::ARGB, row->getWidth(), row->getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (background);
            g.drawImageAt (row->createComponentSnapshot (row->getLocalBounds()), 0, 0);
            return image;
        };
        const auto enabled = drawRow ("Input 1");
        const auto disabled = drawRow ("Input 3");
        // Makes sure that the two rows really differ in state before their colours are compared.
        ASSERT_TRUE (dynamic_cast<cmn::ChannelToggleProperty&> (*findRow (f.rows(), "Input 1")).getState());
        ASSERT_FALSE (dynamic_cast<cmn::ChannelToggleProperty&> (*findRow (f.rows(), "Input 3")).getState());

        // A spot of the control half that no text reaches.
        const juce::Point<int> blank (enabled.getWidth() / 2 + 12, enabled.getHeight() / 2);
        // In a row 600 wide the spot is at x = 312, just right of the middle, where the control
        // half begins, and at half the height.
        const auto on = enabled.getPixelAt (blank.x, blank.y);
        const auto off = disabled.getPixelAt (blank.x, blank.y);
        EXPECT_GE (cmn::contrast::ratio (on, off), cmn::contrast::forState);

        // A box 80 wide around the middle of the control half: in a row 600 wide the centre is at
        // 450, so it runs from 410 to 490. It keeps 4 pixels away from the top and bottom edges.
        // Each word is measured against the fill of its own row.
        const juce::Rectangle<int> word (enabled.getWidth() * 3 / 4 - 40, 4, 80, enabled.getHeight() - 8);
        EXPECT_GE (contrastprobe::strongest (enabled, word, on), cmn::contrast::forText);
        EXPECT_GE (contrastprobe::strongest (disabled, word, off), cmn::contrast::forText);

        for (const float scale : { 1.0f, 1.5f })
        {
            // The page of 690 by 460 becomes 1035 by 690 at 150%. The snapshot is rendered at that
            // scale and not enlarged afterwards, so the picture shows the text as drawn at that
            // size.
            const auto size = (f.panel->getLocalBounds().toFloat() * scale).toNearestInt();
            juce::Image shot (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
            juce::Graphics g (shot);
            g.fillAll (background);
            g.drawImageAt (f.panel->createComponentSnapshot (f.panel->getLocalBounds(), true, scale), 0, 0);
            settingstest::saveScreenshot (shot, "settings-audio-channels-" + theme + "-" + juce::String (juce::roundToInt (scale * 100)));
        }
    }
}
