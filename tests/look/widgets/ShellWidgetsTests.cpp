/*
 * Runs the shell widgets as real components: the floating window with its veil, the small shape
 * buttons and the search field. EditorOnScreen puts a whole plug-in editor into a test window, so
 * that a FloatingWindow built on the editor's main panel has an editor to move into when shown.
 * Mouse input goes through the shared click and drag helpers, and layouts are checked as exact
 * pixel rectangles. Tests that need a window on screen start with the display check, before they
 * build a component.
 */
#include "editor/EditorTestHelpers.h"

#include "look/widgets/FloatingWindow.h"
#include "look/widgets/SearchEditor.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
using Rect = juce::Rectangle<int>;

// The window under test takes both its title and its size from this component, so the name and the
// size must be set in the constructor.
struct Content : juce::Component
{
    Content (int w, int h)
    {
        setName ("Preset search");
        setSize (w, h);
    }
};

/** A product editor in a window, for windows that live inside an editor. */
struct EditorOnScreen
{
    EditorOnScreen()
    {
        editor = p.createEditorIfNeeded();
        window = std::make_unique<TestWindow> (*editor);
    }

    // The test window was built around the editor, so it goes first, while the editor still
    // exists; only then is the editor closed. The processor is a member and outlives both.
    ~EditorOnScreen()
    {
        window.reset();
        closeEditor (p);
    }

    MudHowlProcessor p;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<TestWindow> window;
};
} // namespace

TEST (FloatingWindow, SizesItselfAroundItsContentAndMovesIntoTheEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorOnScreen screen;
    auto& anchor = *dynamic_cast<cmn::PluginEditor*> (screen.editor)->getMainPanel();

    // With true as the second argument the window brings an overlay. Until show() it is a hidden
    // child of the anchor; show() moves it into the overlay, which covers the whole editor.
    cmn::FloatingWindow<Content, true> window (anchor, 600, 400);
    EXPECT_EQ (window.getParentComponent(), &anchor);
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.getName(), "Preset search");

    window.show();
    EXPECT_EQ (window.getParentComponent(), window.getOverlay());
    EXPECT_EQ (window.getOverlay()->getParentComponent(), screen.editor);
    EXPECT_EQ (window.getOverlay()->getBounds(), screen.editor->getLocalBounds());
    // Centred on the editor, whose size the compact plate fixes.
    EXPECT_EQ (window.getBounds(), Rect ((screen.editor->getWidth() - 636) / 2, (screen.editor->getHeight() - 458) / 2, 636, 458));
    // The frame adds 18 pixels left, right and below and 40 above: 18 + 600 + 18 = 636 wide, 40 +
    // 400 + 18 = 458 high.
    EXPECT_EQ (window.getContent().getBounds(), Rect (18, 40, 600, 400));
    EXPECT_EQ (window.getDismissButton()->getBounds(), Rect (601, 8, 28, 28));
    EXPECT_TRUE (window.getOverlay()->isVisible());

    // A drag past the left edge is refused; past the right it stops flush.
    drag (window, { 300, 15 }, { -250, 15 });
    EXPECT_EQ (window.getX(), (screen.editor->getWidth() - 636) / 2);
    drag (window, { 300, 15 }, { 2000, 15 });
    EXPECT_EQ (window.getRight(), screen.editor->getWidth());

    // The close button only hides, and the veil goes with the window.
    click (*window.getDismissButton(), { 14, 14 });
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.getOverlay()->isVisible());
    // The button is hidden by its own click, so it has to fall back to its normal state or it
    // would still look pressed at the next show().
    EXPECT_EQ (window.getDismissButton()->getState(), juce::Button::buttonNormal);
}

TEST (FloatingWindow, FinishingAnEditorHidesTheFloatingWindowsInIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorOnScreen screen;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (screen.editor);
    // Without the second template argument show() puts the window straight into the editor, with
    // no overlay between them.
    cmn::FloatingWindow<Content> window (*editor->getMainPanel(), 200, 100);
    window.show();
    ASSERT_EQ (window.getParentComponent(), editor);
    ASSERT_TRUE (window.isVisible());

    editor->finishConstruction ({ -1, -1 });
    EXPECT_FALSE (window.isVisible());
}

TEST (ShellButtons, ShapesNamesAndDisabledColours)
{
    cmn::DismissButton dismiss;
    EXPECT_EQ (dismiss.getName(), "close");
    EXPECT_EQ (dismiss.getTooltip(), "close");
    EXPECT_FALSE (dismiss.getNormalShape().isEmpty());

    // A type the button has no shape for leaves both name and outline empty.
    cmn::AppShapeButton unknown (3);
    EXPECT_TRUE (unknown.getName().isEmpty());
    EXPECT_TRUE (unknown.getNormalShape().isEmpty());

    juce::Component parent;
    cmn::SmallIconButton icon;
    parent.addAndMakeVisible (icon);
    icon.setToggleState (true, juce::dontSendNotification);
    EXPECT_NE (icon.getGlyphColour(), juce::Colour (0xff808080));
    // Only the parent is disabled: a JUCE component counts as disabled when its parent is, and the
    // grey must win over the toggle state, which is still on.
    parent.setEnabled (false);
    EXPECT_EQ (icon.getGlyphColour(), juce::Colour (0xff808080));

    // The window shadows are cached by the FNV-1a hash of the title.
    EXPECT_EQ (cmn::fnv1aHash ("a"), 0xe40c292cu);
    // With no byte to mix in, the FNV offset basis comes out unchanged. For "a" one round runs:
    // 0x811c9dc5 xor 0x61 is 0x811c9da4, and that times the prime 0x01000193, cut to 32 bits, is
    // 0xe40c292c.
    EXPECT_EQ (cmn::fnv1aHash (""), 0x811c9dc5u);
}

TEST (SearchEditor, ClearButtonEmptiesTheFieldAndEscapeHandsFocusBack)
{
    MUDHOWL_REQUIRE_DISPLAY();
    juce::Component parent;
    parent.setSize (300, 60);
    // Escape can hand the focus back only to a parent that accepts it.
    parent.setWantsKeyboardFocus (true);
    cmn::SearchEditor search;
    parent.addAndMakeVisible (search);
    search.setBounds (0, 0, 300, 26);
    TestWindow window (parent);

    EXPECT_EQ (search.getClearButton().getBounds(), Rect (270, 0, 30, 26));

    int changes = 0;
    search.onTextChange = [&] { ++changes; };
    // The false keeps this call from sending a change notice, so the one counted below comes from
    // the clear button.
    search.setText ("fuzz", false);
    click (search.getClearButton(), { 15, 13 });
    EXPECT_TRUE (search.isEmpty());
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return changes == 1; }));

    // Other test processes share the X server and may take its focus for a
    // moment: the focus is asked for again until the window holds it.
    bool escapeConsumed = true;
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&]
    {
        search.grabKeyboardFocus();
        if (! search.hasKeyboardFocus (false))
            return false;
        escapeConsumed = search.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        return parent.hasKeyboardFocus (false);
    }));
    // Escape is passed on as unhandled although it moved the focus, so components further up can
    // still react to it. The flag starts as true, so this also fails if the key was never sent.
    EXPECT_FALSE (escapeConsumed);
}
