#pragma once

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "effects/product/MudHowlProcessor.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace editortest
{

/** Marks the process as the standalone application (or not) for the processors
    made while it lives, as the application does before it makes its processor. */
struct WrapperScope
{
    explicit WrapperScope (bool standalone) { cmn::isStandaloneApp = standalone; }
    ~WrapperScope()
    {
        cmn::isStandaloneApp = false;
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
};

/** Which optional parts a test editor fills, and the size of its compact panel
    (none when empty). */
struct ShellConfig
{
    juce::Rectangle<int> compactSize;
    int compactTopMargin = 0;
    bool toolbar = false;
    bool statusBar = false;
    int promoHeight = 0;
    int rightPanelWidth = 0;
};

/** A compact panel of a fixed size that hides the status bar. */
class TestCompactPanel : public cmn::PluginControlPanel
{
public:
    TestCompactPanel (cmn::PluginEditor& e, juce::Rectangle<int> size, int margin)
        : cmn::PluginControlPanel (e), topMargin (margin)
    {
        setSize (size.getWidth(), size.getHeight());
    }

    void createParameterControls() override { ++controlsMade; }
    bool isStatusBarVisible() override { return false; }
    int getTopMargin() override { return topMargin; }

    int controlsMade = 0;
    const int topMargin;
};

/** The framework editor with plain components in the slots the config names. */
class TestShellEditor : public cmn::PluginEditor
{
public:
    TestShellEditor (cmn::PluginProcessor& p, const ShellConfig& c)
        : cmn::PluginEditor (p), config (c)
    {
        auto fill = [this] (std::unique_ptr<juce::Component>& slot, int w, int h, bool visible)
        {
            slot = std::make_unique<juce::Component>();
            slot->setSize (w, h);
            addChildComponent (*slot);
            slot->setVisible (visible);
        };

        // The shell makes its own toolbar; these tests use a plain stand-in or none.
        toolbar.reset();
        if (c.toolbar)
            fill (toolbar, 100, 32, true);
        if (c.statusBar)
            fill (statusBar, 100, 32, true);
        if (c.rightPanelWidth > 0)
            fill (rightPanel, c.rightPanelWidth, 250, false);
        if (c.promoHeight > 0)
            fill (promoBar, 400, c.promoHeight, true);
    }

    std::unique_ptr<cmn::PluginControlPanel> createControlPanel() override { return {}; }

    std::unique_ptr<cmn::PluginControlPanel> createCompactControlPanel() override
    {
        if (config.compactSize.isEmpty())
            return {};
        return std::make_unique<TestCompactPanel> (*this, config.compactSize, config.compactTopMargin);
    }

    void settingChanged (const juce::Identifier& name, const juce::var& value) override
    {
        ++settingCalls;
        cmn::PluginEditor::settingChanged (name, value);
    }

    juce::Component* getToolbar() const { return toolbar.get(); }
    juce::Component* getStatusBar() const { return statusBar.get(); }
    juce::Component* getRightPanel() const { return rightPanel.get(); }
    juce::Component* getPromoBar() const { return promoBar.get(); }

    const ShellConfig config;
    static inline std::atomic<int> settingCalls { 0 };
};

/** The product processor, but its editor is a TestShellEditor finished by the
    same protocol. */
class ShellTestProcessor : public MudHowlProcessor
{
public:
    explicit ShellTestProcessor (ShellConfig c = {}) : config (c) {}

    juce::AudioProcessorEditor* createEditor() override
    {
        auto editor = std::make_unique<TestShellEditor> (*this, config);
        editor->finishConstruction (getSavedWindowSize());
        return editor.release();
    }

    ShellConfig config;
};

/** Deletes the processor's editor as a host does. */
inline void closeEditor (juce::AudioProcessor& p)
{
    if (auto* editor = p.getActiveEditor())
    {
        p.editorBeingDeleted (editor);
        delete editor;
    }
}

/** A window on the desktop holding the component as its content (not owned).
    It goes on the desktop as the program's own window does, with its size and
    place already set: put there at JUCE's first size, a window manager frames
    it so and applies the real size only afterwards, and JUCE, hearing the
    first size in that gap, could send it back and keep the window that small. */
class TestWindow : public juce::DocumentWindow
{
public:
    explicit TestWindow (juce::Component& content)
        : juce::DocumentWindow ("test", juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (40, 40);
        addToDesktop();

        // JUCE places a window anew from its bounds when it makes its first
        // picture: made before it is shown, that is the place set above.
        if (auto* peer = getPeer())
        {
            peer->repaint ({ 1, 1 });
            peer->performAnyPendingRepaintsNow();
        }

        setVisible (true);
        testhelpers::runMessageLoopUntil ([this] { return isShowing(); });
    }

    ~TestWindow() override { clearContentComponent(); }
};

/** The product processor, made as the standalone application makes it, with
    its editor on screen in a test window; the editor is closed at the end. */
struct ProductEditorOnScreen
{
    ProductEditorOnScreen() : editor (processor.createEditorIfNeeded())
    {
        if (editor != nullptr)
            window = std::make_unique<TestWindow> (*editor);
    }

    ~ProductEditorOnScreen()
    {
        window.reset();
        closeEditor (processor);
    }

    WrapperScope scope { true };
    MudHowlProcessor processor;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<TestWindow> window;
};

/** Sends a real left click (press and release) at a point of the component
    through its window. */
inline void click (juce::Component& c, juce::Point<int> local)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto pos = peer->getComponent().getLocalPoint (&c, local).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, juce::ModifierKeys::noModifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 20);
}

/** Presses the left button at from, moves to to and releases there. */
inline void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    auto send = [&] (juce::Point<int> local, juce::ModifierKeys mods, juce::int64 t)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&c, local).toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    };
    const auto now = juce::Time::currentTimeMillis();
    send (from, juce::ModifierKeys::leftButtonModifier, now);
    send ((from + to) / 2, juce::ModifierKeys::leftButtonModifier, now + 20);
    send (to, juce::ModifierKeys::leftButtonModifier, now + 40);
    send (to, juce::ModifierKeys::noModifiers, now + 60);
}

/** The in-editor dialogs directly below the parent, bottom first. */
inline juce::Array<cmn::FullClientDialog*> dialogsOf (juce::Component& parent)
{
    juce::Array<cmn::FullClientDialog*> found;
    for (auto* child : parent.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (child))
            found.add (d);
    return found;
}

/** A dialog answer recorder that notes its own deletion. */
struct Answer
{
    int calls = 0;
    int result = -100;
    bool deleted = false;

    juce::ModalComponentManager::Callback* make()
    {
        struct Recorder : juce::ModalComponentManager::Callback
        {
            explicit Recorder (Answer& a) : answer (a) {}
            ~Recorder() override { answer.deleted = true; }
            void modalStateFinished (int r) override
            {
                ++answer.calls;
                answer.result = r;
            }
            Answer& answer;
        };
        return new Recorder (*this);
    }
};

/** The message box shown by a dialog, or null. */
inline cmn::FullClientDialog::MessageBox* messageBoxOf (cmn::FullClientDialog* dialog)
{
    return dialog != nullptr ? dynamic_cast<cmn::FullClientDialog::MessageBox*> (dialog->getContent()) : nullptr;
}

/** The button of a message box that carries that label. */
inline juce::Button* buttonLabelled (cmn::FullClientDialog::MessageBox& box, const juce::String& label)
{
    for (auto* b : box.getButtons())
        if (b->getButtonText() == label)
            return b;
    return nullptr;
}

} // namespace editortest
