/*
 * Builds the strip's buttons, mirrors the undo history and the active A/B state in them, and lays
 * them out around the preset bar. Clicks go out to the editor, the preset manager or the undo
 * history; refreshButtons then reads the state back, either directly after a switch or sync or
 * through the history's change message. It dereferences the undo, redo, state and sync buttons
 * unchecked, so these must exist before the first refresh. The layout does check for null, because
 * it already runs while the strip is half built.
 */
#include "editor/PluginToolbar.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "editor/PluginEditor.h"
#include "editor/PluginSidePanel.h"
#include "presets/PresetManager.h"
#include "presets/ui/pdb/PresetsComp.h"
#include "processor/FloatTolerance.h"
#include "processor/plugin/PluginProcessor.h"

namespace cmn
{

namespace
{
constexpr float groupGlyphScale = 1.5f;
constexpr float syncGlyphScale = 2.0f;
const juce::String abTooltip { "Switch between two plug-in states" };
const juce::String syncTooltip { "Sync settings between two plug-in states" };
} // namespace

PluginToolbar::PluginToolbar (PluginEditor& e)
    : editor (e),
      windowDragger (*e.getSettings(), MainWindowDragger::Options {})
{
    // paint fills the whole bounds, so nothing behind the strip needs drawing.
    setOpaque (true);

    mainMenuButton = makeButton (Icons::mainMenu, groupGlyphScale, "Main menu", [this]
    {
        if (auto* panel = editor.getMainMenuPanel())
            panel->showOrHide (true);
    });

    undoButton = makeButton (Icons::undo, groupGlyphScale, {}, [this] { postUndoOrRedo (false); });
    undoButton->isUndoButton = true;
    redoButton = makeButton (Icons::redo, groupGlyphScale, {}, [this] { postUndoOrRedo (true); });
    redoButton->isRedoButton = true;

    // A click on the state already active does nothing.
    stateAButton = makeButton (Icons::stateA, groupGlyphScale, abTooltip, {});
    stateAButton->onClick = [this] { switchToState (*stateAButton); };
    stateBButton = makeButton (Icons::stateB, groupGlyphScale, abTooltip, {});
    stateBButton->onClick = [this] { switchToState (*stateBButton); };

    // Both sync buttons share this action: the preset manager is given no direction, and only the
    // active state's button is visible.
    auto sync = [this]
    {
        if (auto* presets = editor.getPluginProcessor().getPresetManager())
        {
            presets->syncABStates();
            refreshButtons();
        }
    };
    syncAButton = makeButton (Icons::syncA, syncGlyphScale, syncTooltip, sync);
    syncBButton = makeButton (Icons::syncB, syncGlyphScale, syncTooltip, sync);

    // This runs resized while scaleButton is still null, so the layout must cope without it.
    setPresetBar (createPresetBar (editor));

    scaleButton = makeButton (Icons::scale, groupGlyphScale, "Set scale factor", [this] { showScaleMenu(); });

    auto& undo = editor.getPluginProcessor().getUndoManager();
    undo.addChangeListener (this);
    // The listener hears only later changes, so the first refresh is made by hand, once the
    // buttons it touches exist.
    changeListenerCallback (&undo);
}

PluginToolbar::~PluginToolbar()
{
    // The history belongs to the processor and holds a plain pointer to this listener, which must
    // not stay behind once the strip is gone.
    editor.getPluginProcessor().getUndoManager().removeChangeListener (this);
}

// Adding a child does not pass ownership to the parent, so the caller has to keep the returned
// pointer. An empty onClick leaves the button without an action until one is assigned.
std::unique_ptr<MainToolbarButton> PluginToolbar::makeButton (const juce::String& glyph, float glyphScale,
                                                              const juce::String& tooltip, std::function<void()> onClick)
{
    auto button = std::make_unique<MainToolbarButton>();
    button->setButtonText (glyph);
    button->setTooltip (tooltip);
    button->glyphScale = glyphScale;
    button->onClick = std::move (onClick);
    addAndMakeVisible (*button);
    return button;
}

// The preset bar over the processor's chain preset manager; the slot stays empty
// for a processor without one.
std::unique_ptr<juce::Component> PluginToolbar::createPresetBar (PluginEditor& editor)
{
    return pdb::PresetsComp::createFor (editor.getPluginProcessor().getPresetManager());
}

void PluginToolbar::setPresetBar (std::unique_ptr<juce::Component> bar)
{
    // The former bar leaves the child list while it is still alive; the assignment below then
    // deletes it.
    if (presetBar != nullptr)
        removeChildComponent (presetBar.get());

    presetBar = std::move (bar);

    if (presetBar != nullptr)
    {
        // A newly added child lands in front of its siblings, so the scale button is raised again,
        // without taking keyboard focus.
        addAndMakeVisible (*presetBar);
        if (scaleButton != nullptr)
            scaleButton->toFront (false);
    }

    // Needed for a null bar too, as presetSlot is worked out either way.
    resized();
}

//==============================================================================
void PluginToolbar::switchToState (MainToolbarButton& button)
{
    // The toggle state set by refreshButtons stands for the active slot here, so a switch without
    // a refresh would make the next click act on stale buttons.
    auto* presets = editor.getPluginProcessor().getPresetManager();
    if (presets == nullptr || button.getToggleState())
        return;

    presets->switchABStates();

    // Without a current preset the switch is not recorded in the history, which
    // then sends no change message.
    refreshButtons();
}

void PluginToolbar::postUndoOrRedo (bool redo)
{
    // Undoing may rebuild components (a preset load, a chain edit): it runs
    // from the queue, never inside the click.
    juce::Component::SafePointer<PluginEditor> safeEditor (&editor);
    // The lambda holds the editor, not the toolbar, and looks it up again when it runs, since
    // either may be deleted while the call waits. The buttons catch up through the history's
    // change message.
    juce::MessageManager::callAsync ([safeEditor, redo]
    {
        auto* e = safeEditor.getComponent();
        if (e == nullptr)
            return;

        juce::Logger::writeToLog (redo ? "Redo started" : "Undo started");
        auto& history = e->getPluginProcessor().getUndoManager();
        if (redo)
            history.redo();
        else
            history.undo();
    });
}

void PluginToolbar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &editor.getPluginProcessor().getUndoManager())
        refreshButtons();
}

void PluginToolbar::refreshButtons()
{
    auto& history = editor.getPluginProcessor().getUndoManager();
    undoButton->setEnabled (history.canUndo());
    redoButton->setEnabled (history.canRedo());

    auto* presets = editor.getPluginProcessor().getPresetManager();
    // Without a preset manager, A counts as the active state.
    const auto isB = presets != nullptr && presets->isStateB;

    // The toggles only display the state; sending notifications would report them as user changes.
    stateAButton->setToggleState (! isB, juce::dontSendNotification);
    stateBButton->setToggleState (isB, juce::dontSendNotification);
    syncAButton->setVisible (! isB);
    syncBButton->setVisible (isB);
}

//==============================================================================
juce::PopupMenu PluginToolbar::createScaleMenu() const
{
    const auto current = juce::Desktop::getInstance().getGlobalScaleFactor();

    // Asked of the X server once for the whole menu.
    const auto room = editor.getRoomOnScreen();
    const juce::Point<int> size { editor.getWidth(), editor.getHeight() };

    juce::PopupMenu menu;
    // Paired by index with scaleFactors: a factor added there needs its label here, or the loop
    // reads past the end of this array.
    const char* const labels[] = { "75%", "100%", "125%", "150%" };
    for (int i = 0; i < (int) std::size (scaleFactors); ++i)
        menu.addItem (i + 1, labels[i], PluginEditor::fitsAtScale (scaleFactors[i], size, room),
                      cvb::isSameValue (scaleFactors[i], current));

    return menu;
}

void PluginToolbar::showScaleMenu()
{
    // The menu answers later, when the desktop scale may have changed, so the scale at opening
    // travels with the callback. The safe pointer covers a toolbar deleted while the menu is open.
    const auto current = juce::Desktop::getInstance().getGlobalScaleFactor();
    auto menu = createScaleMenu();

    juce::Component::SafePointer<PluginToolbar> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&editor).withTargetComponent (scaleButton.get()),
                        [self, current] (int itemId)
                        {
                            if (auto* toolbar = self.getComponent())
                                toolbar->scaleMenuFinished (itemId, current);
                        });
}

void PluginToolbar::scaleMenuFinished (int itemId, float scaleWhenOpened)
{
    // Id 0 means dismissed. Ids start at 1, so item 3 picks scaleFactors[2], which is 1.25.
    if (itemId < 1 || itemId > (int) std::size (scaleFactors))
        return;

    const auto factor = scaleFactors[itemId - 1];

    // The scale shown is picked as the user's choice, though nothing on the
    // screen changes: it may stand for a larger stored one that did not fit.
    if (cvb::isSameValue (factor, scaleWhenOpened)
        || cvb::isSameValue (factor, juce::Desktop::getInstance().getGlobalScaleFactor()))
    {
        editor.getPluginProcessor().setViewScale (factor);
        return;
    }

    editor.setCompactViewScale (factor);
}

//==============================================================================
void PluginToolbar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
    g.setColour (findColour (ThemeColours::outline));
    // Keeps the line within a strip of zero height.
    const auto lineHeight = juce::jmin (getHeight(), 1);
    g.fillRect (0, getHeight() - lineHeight, getWidth(), lineHeight);
}

// Places the main menu at the left, then finds the preset bar's position, centres the button group
// in the space before it and the scale button in the space after it. Example: 800 by 36 with a 350
// px bar that is not centred gives 41 px buttons with a 5 px gap, a group of 5 * 46 = 230 starting
// at 46, and the bar at max(225, 276) = 276.
void PluginToolbar::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto buttonWidth = height + Layout::buttonExtraWidth;
    const auto gap = Layout::buttonPitch - buttonWidth;

    auto area = getLocalBounds();
    if (mainMenuButton != nullptr)
    {
        mainMenuButton->setBounds (area.removeFromLeft (buttonWidth));
        area.removeFromLeft (gap);
    }
    const auto groupStart = area.getX();

    MainToolbarButton* const group[] = { undoButton.get(), redoButton.get(), stateAButton.get(), stateBButton.get() };
    auto groupWidth = 0;
    for (auto* b : group)
        if (b != nullptr)
            groupWidth += Layout::buttonPitch;
    // The two sync buttons lie on top of each other, so they count as one slot.
    if (syncAButton != nullptr)
        groupWidth += Layout::buttonPitch;

    auto centred = false;
    // The editor returns the width and reports through the reference whether the bar is centred.
    const auto presetWidth = editor.getPresetBarWidth (centred);
    const auto half = (width - presetWidth) / 2;
    const auto scaleSlot = scaleButton != nullptr ? Layout::buttonPitch : 0;

    int presetX = 0, presetW = presetWidth;
    if (centred)
    {
        // With 800 px, a 350 px bar and a 230 px group this is max(225, 400 - 230 + 80) = 250.
        presetX = juce::jmax (half, width / 2 - groupWidth + Layout::centredPresetShift);
    }
    else
    {
        // The bar never starts before the group's end, and gives up width to keep the scale slot
        // free. At 600 px wide it starts at 276, would end at 626 but may only reach 554, and so
        // shrinks to 278.
        presetX = juce::jmax (half, groupStart + groupWidth);
        if (presetX + presetWidth > width - scaleSlot)
            presetW = width - scaleSlot - presetX;
    }

    auto groupX = groupStart + (presetX - groupWidth - groupStart) / 2;
    auto groupRest = groupWidth;
    // Hands out the group's width from left to right: each button takes its width plus the gap
    // from groupRest, and a button that finds too little left is narrowed, down to zero.
    auto place = [&] (juce::Component& b)
    {
        const auto bw = juce::jmin (groupRest, buttonWidth);
        b.setBounds (groupX, 0, juce::jmax (bw, 0), height);
        const auto advance = bw + juce::jmin (groupRest - bw, gap);
        groupX += advance;
        groupRest -= advance;
    };

    for (auto* b : group)
        if (b != nullptr)
            place (*b);

    if (syncAButton != nullptr)
    {
        place (*syncAButton);
        if (syncBButton != nullptr)
            syncBButton->setBounds (syncAButton->getBounds());
    }

    const auto presetEnd = presetX + presetW;
    if (scaleButton != nullptr)
    {
        const auto sw = juce::jmin (scaleSlot, buttonWidth);
        scaleButton->setVisible (true);
        // Right-aligned in its slot, then moved by half the free space. In the 800 px example the
        // bar ends at 626, so x is 626 + 46 - 41 + 64 = 695.
        scaleButton->setBounds (presetEnd + scaleSlot - sw + (width - scaleSlot - presetEnd) / 2, 0, sw, height);
    }

    presetSlot = getLocalBounds().withX (presetX).withWidth (presetW).reduced (0, Layout::presetInsetY);
    if (presetBar != nullptr)
        presetBar->setBounds (presetSlot);
}

//==============================================================================
void PluginToolbar::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        windowDragger.begin (*this, e);
}

void PluginToolbar::mouseDrag (const juce::MouseEvent& e)
{
    windowDragger.drag (*this, e);
}

void PluginToolbar::mouseUp (const juce::MouseEvent&)
{
    windowDragger.end();
}

} // namespace cmn
