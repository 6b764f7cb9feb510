#include "EditorTestHelpers.h"
#include "ForkedChild.h"

#include "constants/ThemeColourTable.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/PluginStatusBar.h"
#include "controls/panels/MudHowlCtrlPanel.h"
#include "editor/product/MudHowlEditor.h"
#include "look/PrivateTimer.h"
#include "look/RestingDesktopMouse.h"
#include "look/widgets/TitleBarFunctions.h"
#include "presets/UIState.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace editortest;

namespace
{
using Rect = juce::Rectangle<int>;

/** Records every value written to the window-size keys of a UI state tree. */
struct SizeWrites : juce::ValueTree::Listener
{
    explicit SizeWrites (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~SizeWrites() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
    {
        if (id.toString() == "wnd_width" || id.toString() == "wnd_height")
            values.add (juce::String (id.toString()) + "=" + t[id].toString());
    }

    juce::ValueTree tree;
    juce::StringArray values;
};

/** Counts the frames the render manager draws it in. */
struct CountingRenderer : juce::Component, cmn::IRenderer
{
    explicit CountingRenderer (cmn::RenderManager& m) : manager (m) {}
    ~CountingRenderer() override { manager.unregisterNvgRenderer (this); }

    void render (cmn::RenderContextHolder&, juce::Rectangle<int>) override { ++renders; }

    cmn::RenderManager& manager;
    std::atomic<int> renders { 0 };
};

void setSetting (const juce::String& key, const juce::var& value)
{
    cmn::SettingsFile::getInstance()->getSettingsTree().setProperty (key, value, nullptr);
}

juce::Colour themeColour (const juce::String& theme, int key)
{
    const auto& entry = cmn::ThemeColourTable.at (key);
    const auto& text = theme == "Dark" ? entry.colourDark : theme == "Light" ? entry.colourLight : entry.colourDefault;
    return juce::Colour ((juce::uint32) text.getHexValue32());
}
} // namespace

TEST (ProductEditor, IsFinishedAtItsCompactSizeAndRecordsItOnlyOnceReady)
{
    MUDHOWL_REQUIRE_DISPLAY();

    struct Case
    {
        bool standalone;
        int storedWidth, storedHeight;
    };

    // The compact plate fixes the size, whatever size was stored.
    for (const auto& c : { Case { false, -1, -1 }, Case { true, -1, -1 }, Case { false, 900, 700 }, Case { true, 900, 700 } })
    {
        SCOPED_TRACE (juce::String (c.standalone ? "standalone " : "hosted ") + juce::String (c.storedWidth));
        WrapperScope scope (c.standalone);
        MudHowlProcessor p;
        auto tree = p.getUIState()->getTree();
        if (c.storedWidth > 0)
        {
            tree.setProperty ("wnd_width", c.storedWidth, nullptr);
            tree.setProperty ("wnd_height", c.storedHeight, nullptr);
        }
        SizeWrites writes (tree);

        auto* editor = dynamic_cast<MudHowlEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (p.hasEditor());
        EXPECT_TRUE (editor->isReady());
        ASSERT_NE (editor->getCompactPanel(), nullptr);
        const auto panel = editor->getCompactPanel()->getBounds();
        EXPECT_EQ (panel.getWidth(), 869);
        EXPECT_EQ (panel.getHeight(), 478);
        const struct { int width, height; } size { panel.getWidth(), panel.getBottom() };
        EXPECT_EQ (editor->getBounds(), Rect (0, 0, size.width, size.height));

        // The protocol passes through 1024 x 600 before the stored size; only
        // the finished size may reach the stored values.
        EXPECT_EQ ((int) tree["wnd_width"], size.width);
        EXPECT_EQ ((int) tree["wnd_height"], size.height);
        for (const auto& w : writes.values)
            EXPECT_TRUE (w == "wnd_width=" + juce::String (size.width) || w == "wnd_height=" + juce::String (size.height)) << w;

        // A host resizes the editor by its corner; the standalone window does not.
        EXPECT_EQ (editor->getCornerResizer() != nullptr, ! c.standalone);
        ASSERT_NE (editor->getMainPanel(), nullptr);
        EXPECT_EQ (editor->getMainPanel()->getBounds(), editor->getLocalBounds().withTrimmedTop (cmn::PluginEditor::barHeight))
            << "the toolbar takes the top";
        EXPECT_EQ (editor->createOptionalPanel(), nullptr);

        // The product's full-size panel is its pedal face, bound to the bypass
        // and the three knobs; the shell shows it only inside the compact panel,
        // with no status bar and no frame.
        {
            const auto full = editor->createControlPanel();
            auto* face = dynamic_cast<MudHowlCtrlPanel*> (full.get());
            ASSERT_NE (face, nullptr);
            EXPECT_EQ (&face->getEditor(), editor);
            face->createParameterControls();
            juce::StringArray knobs;
            for (auto* control : face->getControls())
                if (auto* knob = dynamic_cast<cmn::ParamRotaryKnob*> (control))
                    knobs.add (knob->getParamID());
            knobs.sort (false);
            EXPECT_EQ (knobs, (juce::StringArray { "sustainParam", "toneParam", "volumeParam" }));
            EXPECT_NE (face->getLamp(), nullptr);
        }
        for (auto* child : editor->getChildren())
        {
            EXPECT_EQ (dynamic_cast<MudHowlCtrlPanel*> (child), nullptr);
            EXPECT_EQ (dynamic_cast<cmn::PluginControlPanelFrame*> (child), nullptr);
            if (auto* statusBar = dynamic_cast<cmn::PluginStatusBar*> (child))
            {
                EXPECT_FALSE (statusBar->isVisible());
            }
        }

        bool centred = true;
        EXPECT_EQ (editor->getPresetBarWidth (centred), 350);
        EXPECT_FALSE (centred);

        closeEditor (p);
    }
}

// Nothing the editor brings up (its window, the OpenGL context and its
// threads) takes the fatal signals from the processor's handler: a copy of the
// process as it stands, with everything on screen, still logs its crash.
TEST (ProductEditor, AFatalSignalIsLoggedWithTheEditorOnScreen)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorOnScreen open;
    ASSERT_NE (open.editor, nullptr);
    testhelpers::runMessageLoopUntil ([] { return false; }, 300);
    const auto log = open.processor.getLogFile();

    for (const int sig : { SIGSEGV, SIGABRT })
    {
        SCOPED_TRACE (sig);
        const auto before = log.loadFileAsString().length();
        const auto result = testhelpers::runInForkedChild ([sig] { ::raise (sig); });
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.signal, SIGKILL);

        const auto report = log.loadFileAsString().substring (before);
        EXPECT_TRUE (report.startsWith ("Interrupt signal received!\r\nStack Trace:\r\n")) << report;
        EXPECT_TRUE (report.endsWith ("\r\nPlugin crashing!!!\r\n")) << report;
    }
}

// The editor's text boxes (and the main menu's panel) are global mouse
// listeners, for which JUCE's desktop polls the mouse ten times a second as
// long as they exist: an editor that nobody touches leaves that polling
// stopped, whatever its parts make after it began.
TEST (ProductEditor, NobodyTouchingItLeavesTheDesktopsMousePollingStopped)
{
    MUDHOWL_REQUIRE_DISPLAY();
    using cmn::RestingDesktopMouse;
    ProductEditorOnScreen open;
    ASSERT_NE (open.editor, nullptr);

    auto polling = [] { return cmn::privateTimerOf (juce::Desktop::getInstance()).isTimerRunning(); };
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! polling(); }, 3 * RestingDesktopMouse::lookPeriodMs));
    testhelpers::runMessageLoopUntil (polling, 2 * RestingDesktopMouse::lookPeriodMs);
    EXPECT_FALSE (polling()) << "it polled again while nothing happened";
}

TEST (EditorShell, CompactViewFixesTheSizeAtEveryScale)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const float scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        SCOPED_TRACE (scale);
        WrapperScope scope (true);
        ShellTestProcessor p ({ { 0, 0, 700, 400 }, 10, true, true });
        auto* ui = p.getUIState();
        cmn::setUIStateProperty (ui, "view_scale", scale);
        cmn::setUIStateProperty (ui, "wnd_width", 1000);
        cmn::setUIStateProperty (ui, "wnd_height", 900);

        auto* editor = dynamic_cast<TestShellEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), scale);

        // Panel, its margin and the toolbar; the panel hides the status bar.
        EXPECT_EQ (editor->getBounds(), Rect (0, 0, 700, 442));
        EXPECT_FALSE (editor->getStatusBar()->isVisible());
        EXPECT_EQ (editor->getCompactPanel()->getBounds(), Rect (0, 42, 700, 400));
        EXPECT_EQ (dynamic_cast<TestCompactPanel*> (editor->getCompactPanel())->controlsMade, 1);
        EXPECT_EQ (cmn::getUIStateInt (ui, "wnd_width", -1), 700);
        EXPECT_EQ (cmn::getUIStateInt (ui, "wnd_height", -1), 442);

        const auto& limits = editor->getEditorConstrainer();
        EXPECT_EQ (limits.getMinimumWidth(), 700);
        EXPECT_EQ (limits.getMinimumHeight(), 442);
        EXPECT_EQ (limits.getMaximumWidth(), 800);
        EXPECT_EQ (limits.getMaximumHeight(), 600);

        {
            // On screen the window keeps that size, give or take the rounding of
            // a fractional scale to whole physical pixels.
            TestWindow window (*editor);
            EXPECT_NEAR (editor->getWidth(), 700, 1);
            EXPECT_NEAR (editor->getHeight(), 442, 1);
        }
        closeEditor (p);
    }
}

TEST (EditorShell, ADamagedStoredScaleLeavesTheDesktopUnscaled)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const juce::var& stored : { juce::var ("abc"), juce::var (0.0), juce::var (100.0), juce::var (-1.5) })
    {
        SCOPED_TRACE (stored.toString());
        WrapperScope scope (true);
        MudHowlProcessor p;
        cmn::setUIStateProperty (p.getUIState(), "view_scale", stored);
        juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);

        ASSERT_NE (p.createEditorIfNeeded(), nullptr);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
        closeEditor (p);
    }
}

TEST (EditorShell, LayoutPlacesBarsPanelsAndCornerByTheirRules)
{
    MUDHOWL_REQUIRE_DISPLAY();
    WrapperScope scope (false);
    ShellTestProcessor p ({ {}, 0, true, true, 60, 200 });
    auto* editor = dynamic_cast<TestShellEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getBounds(), Rect (0, 0, 1024, 800));

    // Without a compact panel the status bar shows; Linux never lends its title bar.
    EXPECT_EQ (editor->getToolbar()->getBounds(), Rect (15, 0, 914, 32));
    EXPECT_EQ (editor->getStatusBar()->getBounds(), Rect (0, 708, 1024, 32));
    EXPECT_EQ (editor->getPromoBar()->getBounds(), Rect (0, 740, 1024, 60));
    EXPECT_EQ (editor->getRightPanel()->getBounds(), Rect (824, 32, 200, 676));
    EXPECT_EQ (editor->getMainPanel()->getBounds(), Rect (0, 32, 1024, 676));
    EXPECT_EQ (editor->getCornerResizer()->getBounds(), Rect (1007, 783, 18, 18));

    editor->getRightPanel()->setVisible (true);
    editor->resized();
    EXPECT_EQ (editor->getMainPanel()->getBounds(), Rect (0, 32, 824, 676));

    // A toolbar keeps its height in an editor lower than it.
    editor->setSize (800, 20);
    EXPECT_EQ (editor->getToolbar()->getBounds(), Rect (15, 0, 690, 32));
    EXPECT_EQ (editor->getMainPanel()->getHeight(), 0);

    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    editor->getSizeLimits (minW, minH, maxW, maxH);
    EXPECT_EQ (Rect (minW, minH, maxW, maxH), Rect (1024, 600, 10000, 10000));
    closeEditor (p);

    // A compact panel narrower than the area is centred, the halving truncated.
    ShellTestProcessor compact ({ { 0, 0, 869, 300 }, 0, true });
    auto* compactEditor = dynamic_cast<TestShellEditor*> (compact.createEditorIfNeeded());
    ASSERT_NE (compactEditor, nullptr);
    EXPECT_EQ (compactEditor->getBounds(), Rect (0, 0, 869, 332));
    compactEditor->setSize (1024, 332);
    EXPECT_EQ (compactEditor->getCompactPanel()->getBounds(), Rect (77, 32, 869, 300));
    EXPECT_FALSE (compactEditor->getCornerResizer()->isVisible());
    closeEditor (compact);
}

TEST (EditorShell, ScaleChangeStoresTheScaleAndSettlesAtTheCompactSize)
{
    MUDHOWL_REQUIRE_DISPLAY();
    WrapperScope scope (true);
    ShellTestProcessor p ({ { 0, 0, 700, 400 }, 0, true });
    auto* editor = dynamic_cast<TestShellEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        TestWindow window (*editor);
        editor->setCompactViewScale (1.25f);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
        EXPECT_DOUBLE_EQ ((double) p.getUIState()->getTree()["view_scale"], 1.25);
        EXPECT_DOUBLE_EQ ((double) cmn::SettingsFile::getInstance()->getSettingsTree()["view_scale"], 1.25);

        // The posted step grows the editor by a pixel and settles it again;
        // inside the standalone window it also pins the window's size.
        testhelpers::runMessageLoopUntil ([] { return false; }, 200);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), Rect (0, 0, 700, 432));
        EXPECT_FALSE (window.isResizable());

        // The same scale again changes nothing and posts nothing.
        editor->setSize (750, 500);
        editor->setCompactViewScale (1.25f);
        testhelpers::runMessageLoopUntil ([] { return false; }, 200);
        EXPECT_EQ (editor->getWidth(), 750);
    }

    // The posted step of a change does nothing once the editor is gone.
    editor->setCompactViewScale (1.5f);
    closeEditor (p);
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    setSetting ("view_scale", 1.0);
}

TEST (EditorShell, FollowsTheThemeSettingAndADeletedEditorHearsNothing)
{
    MUDHOWL_REQUIRE_DISPLAY();
    WrapperScope scope (false);

    // A stored theme name that names no theme becomes the first built-in one.
    setSetting ("theme_name", "NoSuchTheme");
    ShellTestProcessor p;
    auto* editor = dynamic_cast<TestShellEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (cmn::SettingsFile::getInstance()->getStringSetting ("theme_name"), "Default");
    EXPECT_EQ (editor->findColour (0), themeColour ("Default", 0));

    auto pixel = [editor]
    {
        return editor->createComponentSnapshot ({ 100, 100, 1, 1 }, false).getPixelAt (0, 0);
    };

    setSetting ("theme_name", "Dark");
    EXPECT_EQ (cmn::CurrentThemeName, "Dark");
    EXPECT_EQ (editor->findColour (0), themeColour ("Dark", 0));
    EXPECT_EQ (pixel(), themeColour ("Dark", 0));

    // A new default font keeps the theme's colours.
    setSetting ("default_font", "DejaVu Sans");
    EXPECT_EQ (editor->findColour (0), themeColour ("Dark", 0));

    setSetting ("theme_name", "Light");
    EXPECT_EQ (pixel(), themeColour ("Light", 0));

    closeEditor (p);
    const auto calls = TestShellEditor::settingCalls.load();
    setSetting ("theme_name", "Dark");
    setSetting ("default_font", "Inter");
    EXPECT_EQ (TestShellEditor::settingCalls.load(), calls);
    setSetting ("theme_name", "Default");
}

TEST (EditorShell, DrawsIntoTheEditorWhenHostedAndIntoTheWindowWhenStandalone)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone);
        WrapperScope scope (standalone);
        MudHowlProcessor p;
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* manager = editor->getRenderManager();
        EXPECT_EQ (manager->getTarget(), nullptr);
        {
            // A renderer inside the editor is drawn once the editor shows.
            CountingRenderer renderer (*manager);
            editor->getMainPanel()->addAndMakeVisible (renderer);
            manager->registerNvgRenderer (&renderer);

            TestWindow window (*editor);
            EXPECT_EQ (manager->getTarget(), standalone ? static_cast<juce::Component*> (&window) : editor);
            EXPECT_TRUE (manager->getOpenGLContext().isAttached());
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return renderer.renders > 0; }, 5000));
        }
        EXPECT_EQ (manager->getTarget(), nullptr);
        EXPECT_FALSE (manager->getOpenGLContext().isAttached());
        closeEditor (p);
    }
}

TEST (EditorShell, OwnTitleBarIsNeverInUseOnLinux)
{
    using P = juce::AudioProcessor;
    auto settings = cmn::SettingsFile::getInstance();

    for (const auto& [wrapper, native] : { std::pair { P::wrapperType_Undefined, false },
                                           std::pair { P::wrapperType_Standalone, false },
                                           std::pair { P::wrapperType_Standalone, true } })
    {
        SCOPED_TRACE (juce::String ((int) wrapper) + juce::String ((int) native));
        setSetting ("native_window", native);
        EXPECT_EQ (isNativeWindowSetting (*settings), native);
        EXPECT_FALSE (cmn::isOwnTitleBarInUse (wrapper, *settings));
    }

    settings->getSettingsTree().removeProperty ("native_window", nullptr);
    EXPECT_FALSE (isNativeWindowSetting (*settings));
}
