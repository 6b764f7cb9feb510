#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/InputSelector.h"
#include "controls/OsControl.h"
#include "controls/PluginStatusBar.h"
#include "processor/VolumeFaderParameter.h"

#include "editor/EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace editortest;
using Rect = juce::Rectangle<int>;

namespace
{
cmn::PluginStatusBar* statusBarOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* bar = dynamic_cast<cmn::PluginStatusBar*> (child))
            return bar;
    return nullptr;
}

/** A test editor without a compact panel, so its status bar shows. */
struct BarRig
{
    WrapperScope scope { false };
    ShellTestProcessor processor;
    TestShellEditor* editor = dynamic_cast<TestShellEditor*> (processor.createEditorIfNeeded());
    cmn::PluginStatusBar* bar = editor != nullptr ? statusBarOf (*editor) : nullptr;

    ~BarRig() { closeEditor (processor); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *processor.getParameterTree().getParameter (id);
    }

    /** A block through both meters: the input at inDb, the output at outDb. */
    void feed (float inDb, float outDb)
    {
        juce::AudioBuffer<float> block (2, 64);
        const auto fill = [&] (float db, float spread)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (db - spread * (float) ch), 64);
        };
        fill (inDb, 4.0f);
        processor.getInputLevelMeasurer()->process (block, 64);
        fill (outDb, 2.0f);
        processor.getOutputLevelMeasurer()->process (block, 64);
    }

    /** Runs the message loop for ms, feeding steady levels when asked. */
    void run (int ms, bool feeding)
    {
        testhelpers::runMessageLoopUntil ([&] { if (feeding) feed (-12.0f, -4.0f); return false; }, ms);
    }
};

/** The rig's editor at 800 x 600 in a window: the render manager draws the bars. */
struct ShownBarRig : BarRig
{
    ShownBarRig()
    {
        editor->setSize (800, 600);
        window.setTopLeftPosition (1100, 440);  // clear of other tests' windows
    }

    TestWindow window { *editor };
};
} // namespace

//==============================================================================
TEST (PluginStatusBar, ShowsOnlyInAnEditorWithoutACompactPanel)
{
    MUDHOWL_REQUIRE_DISPLAY();
    {
        BarRig rig;
        ASSERT_NE (rig.bar, nullptr);
        EXPECT_TRUE (rig.bar->isVisible());
        EXPECT_EQ (rig.bar->getBounds(), Rect (0, 768, 1024, 32));
        EXPECT_TRUE (rig.bar->isOpaque());

        // Both faders meter their tap and move their parameter.
        EXPECT_EQ (rig.processor.getInputLevelMeasurer()->getNumClients(), 1);
        EXPECT_EQ (rig.processor.getOutputLevelMeasurer()->getNumClients(), 1);
        EXPECT_EQ (rig.bar->getInputMeter()->getSlider().getPrefix(), "Inp: ");
        EXPECT_EQ (rig.bar->getOutputMeter()->getSlider().getPrefix(), "Out: ");
        ASSERT_NE (rig.bar->getBypassButton(), nullptr);
        EXPECT_TRUE (rig.bar->getBypassButton()->isVisible());
        EXPECT_EQ (rig.bar->getBypassButton()->getTooltip(), "Enable/disable processing");
    }

    // The product's compact panel hides it: its own meters are the visible ones.
    WrapperScope scope (true);
    MudHowlProcessor product;
    auto* editor = product.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    auto* bar = statusBarOf (*editor);
    ASSERT_NE (bar, nullptr);
    EXPECT_FALSE (bar->isVisible());
    closeEditor (product);
    EXPECT_EQ (product.getInputLevelMeasurer()->getNumClients(), 0) << "the faders left with the editor";
}

// Left to right: bypass, input selector, input fader, free space, dry/wet,
// oversampling, CPU meter, output fader; the call-outs go as the bar narrows.
TEST (PluginStatusBar, LayoutGivesEachControlItsPlaceAndHidesCallOutsByWidth)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    ASSERT_NE (rig.bar, nullptr);
    auto& bar = *rig.bar;

    struct Expected
    {
        int width;
        Rect output, cpu, oversampling, dryWet;  // empty: hidden
    };
    const Expected cases[] = {
        { 800, { 669, 2, 120, 28 }, { 602, 0, 56, 32 }, { 535, 0, 56, 32 }, { 468, 0, 56, 32 } },
        { 500, { 369, 2, 120, 28 }, { 302, 0, 56, 32 }, {}, {} },
        { 499, { 368, 2, 120, 28 }, {}, {}, {} },  // exactly 56 remain: no call-out at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        bar.setSize (c.width, 32);

        EXPECT_EQ (bar.getBypassButton()->getBounds(), Rect (11, 0, 32, 32));
        EXPECT_EQ (bar.getInputMeter()->getBounds(), Rect (170, 2, 120, 28));
        EXPECT_EQ (bar.getOutputMeter()->getBounds(), c.output);

        EXPECT_EQ (bar.getInputSelector()->getBounds(), Rect (65, 2, 100, 28));

        const std::pair<juce::Component*, Rect> callouts[] = {
            { bar.getCpuMeter(), c.cpu }, { bar.getOversampling(), c.oversampling }, { bar.getDryWet(), c.dryWet }
        };
        for (const auto& [component, expected] : callouts)
        {
            ASSERT_NE (component, nullptr);
            EXPECT_EQ (component->isVisible(), ! expected.isEmpty());
            if (! expected.isEmpty())
            {
                EXPECT_EQ (component->getBounds(), expected);
            }
        }
    }
}

//==============================================================================
TEST (PluginStatusBar, FadersAndBypassMoveTheirParameters)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    ASSERT_NE (rig.bar, nullptr);
    TestWindow window (*rig.editor);
    auto& in = rig.parameter ("in_level");
    auto& out = rig.parameter ("out_level");
    auto* inFader = rig.bar->getInputMeter();

    // A drag to the left: the parameter holds the fader position, on a 0.1 dB step.
    const auto centre = inFader->getSlider().getPositionOfValue (inFader->getSlider().getValue());
    drag (inFader->getSlider(), { (int) centre, 14 }, { (int) centre - 40, 14 });
    const auto value = in.getValue();
    EXPECT_NEAR (value, inFader->getSlider().getValue(), 1e-6);
    const auto db = (float) cvb::VolumeFaderParameter::positionToDb (value, -96.0);
    EXPECT_LT (db, -3.0f);
    EXPECT_NEAR (db * 10.0f, std::round (db * 10.0f), 1e-2f) << db;
    EXPECT_EQ (inFader->getSlider().getTextFromValue (value), "Inp: " + juce::String (db, 1) + " dB");

    // The parameter moves the fader back, and a double click returns to 0 dB.
    out.setValueNotifyingHost (0.25f);
    auto& outSlider = rig.bar->getOutputMeter()->getSlider();
    EXPECT_NEAR (outSlider.getValue(), 0.25, 1e-6);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &outSlider, &outSlider, juce::Time::getCurrentTime(),
                              {}, juce::Time::getCurrentTime(), 2, false);
    outSlider.mouseDoubleClick (e);
    testhelpers::runMessageLoopUntil ([&] { return std::abs (out.getValue() - 0.7408182f) < 1e-6f; }, 1000);
    EXPECT_NEAR (out.getValue(), 0.7408182f, 1e-6f);

    // The bypass button and "bypass" follow each other.
    auto& bypass = rig.parameter ("bypass");
    auto* button = rig.bar->getBypassButton();
    click (*button, button->getLocalBounds().getCentre());
    EXPECT_GE (bypass.getValue(), 0.5f);
    bypass.setValueNotifyingHost (0.0f);
    testhelpers::runMessageLoopUntil ([&] { return ! button->getToggleState(); }, 1000);
    EXPECT_FALSE (button->getToggleState());
}

//==============================================================================
namespace
{
juce::File screenshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
}

/** Captures the window as the X server shows it, the OpenGL frame included. */
bool captureWindow (juce::Component& c, const juce::String& name)
{
    auto* peer = c.getPeer();
    if (peer == nullptr || ! juce::File ("/usr/bin/import").existsAsFile())
        return false;

    auto file = screenshotFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::ChildProcess import;
    const juce::StringArray args { "/usr/bin/import", "-window",
                                   "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle()),
                                   file.getFullPathName() };
    return import.start (args) && import.waitForProcessToFinish (20000) && import.getExitCode() == 0 && file.existsAsFile();
}
} // namespace

// Pictures for a person to look at: the test editor's status bar with moving
// meters, in each theme, under build/screenshots/. Taken from the screen, where
// the render thread's frame and JUCE's component layer meet.
TEST (ScreenCapture, StatusBarInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ShownBarRig rig;
    ASSERT_NE (rig.bar, nullptr);
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    rig.parameter ("out_level").setValueNotifyingHost (0.6f);

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);

        // Steady levels for a while, so the bars stand at them.
        rig.run (1200, true);  // the CPU meter has shown its first reading by then
        EXPECT_TRUE (rig.bar->getInputMeter()->getNumBars() == 2);
        const auto name = "statusbar-" + theme + ".png";

        // The render thread's bar shows through the component layer: green
        // inside the input meter's first bar, well below its level. A slow
        // machine (or a sanitizer build) may draw its first frame seconds
        // later: the screen is read again until then.
        const auto bar = rig.bar->getInputMeter()->getBar (0)->getScreenBounds() - rig.editor->getScreenPosition();
        const auto green = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 20; };
        juce::Colour c;
        for (int look = 0; look < 20 && ! green (c); ++look)
        {
            if (look > 0)
                rig.run (500, true);
            ASSERT_TRUE (captureWindow (*rig.editor, name));
            c = juce::ImageFileFormat::loadFrom (screenshotFolder().getChildFile (name)).getPixelAt (bar.getX() + 8, bar.getCentreY());
        }
        EXPECT_TRUE (green (c)) << c.toDisplayString (true);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}

// Not run by default: prints the process CPU time while the test editor shows its
// meters, against the same window with the status bar hidden.
TEST (PluginStatusBar, DISABLED_RenderLoopCpu)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ShownBarRig rig;
    ASSERT_NE (rig.bar, nullptr);

    // Whole process, and its threads by name (from /proc): the message thread,
    // JUCE's OpenGL render thread and the software renderer's workers.
    const auto cpuSeconds = []
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + ((double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_usec) * 1e-6;
    };
    const auto threadSeconds = [] (const juce::String& namePrefix)
    {
        double total = 0.0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto isMain = task.getFileName().getIntValue() == (int) getpid();
            const auto name = task.getChildFile ("comm").loadFileAsString();
            if (namePrefix.isEmpty() ? ! isMain : (isMain || ! name.startsWith (namePrefix)))
                continue;
            // Fields 14 and 15 of stat, after the name in parentheses: user and system ticks.
            const auto stat = task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
            const auto fields = juce::StringArray::fromTokens (stat, " ", "");
            total += (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
        }
        return total;
    };
    const auto measure = [&] (const char* what, bool feed)
    {
        rig.run (1000, feed);
        const juce::StringArray groups { "", "OpenGL", "llvmpipe" };
        std::vector<double> before;
        for (auto& g : groups)
            before.push_back (threadSeconds (g));
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        const auto cpu0 = cpuSeconds();
        rig.run (5000, feed);
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
        std::printf ("%s: process %.1f %% of one core (message thread %.1f, render thread %.1f, llvmpipe workers %.1f)\n",
                     what, (cpuSeconds() - cpu0) / wall * 100.0, (threadSeconds (groups[0]) - before[0]) / wall * 100.0,
                     (threadSeconds (groups[1]) - before[1]) / wall * 100.0, (threadSeconds (groups[2]) - before[2]) / wall * 100.0);
    };

    measure ("status bar shown, meters moving", true);
    measure ("status bar shown, meters idle", false);
    rig.bar->setVisible (false);
    measure ("status bar hidden", false);
}
