#pragma once

#include "look/widgets/MainToolbarButton.h"
#include "look/widgets/MainWindowDragger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{

class PluginEditor;

/**
    The strip along the top of the editor. From left to right: the main-menu
    button, undo and redo, the A and B state buttons with the sync button of
    the active state, the preset bar and the scale-factor button.

    Undo and redo follow the processor's undo history; the A/B buttons and the
    sync buttons follow the preset manager's active slot, refreshed on every
    change message of that history (A/B switches and syncs are undoable).

    The scale menu offers the scales at which the window, the window manager's
    frame included, fits into the work area of its screen; the others show
    greyed.

    While the program draws its own title bar in place of the system's, a drag
    on the strip moves the standalone window. On Linux the window manager's
    title bar moves the window, so this never happens there.

    Message thread only.
*/
class PluginToolbar : public juce::Component,
                      public juce::ChangeListener,
                      public juce::ActionListener
{
public:
    /** Where the buttons and the preset slot sit in the strip. */
    struct Layout
    {
        static constexpr int buttonPitch = 46;        ///< px, from one button's left edge to the next one's
        static constexpr int buttonExtraWidth = 5;    ///< px, a button is this much wider than the strip is high
        static constexpr int centredPresetShift = 80; ///< px, a centred preset bar starts at least this far right of
                                                      ///< the middle less the button group's width
        static constexpr int presetInsetY = 2;        ///< px, above and below the preset slot
    };

    /** The scale menu's factors, in item order (item ids 1 to 4). */
    static constexpr float scaleFactors[] = { 0.75f, 1.0f, 1.25f, 1.5f };

    explicit PluginToolbar (PluginEditor& editor);
    ~PluginToolbar() override;

    /** Puts a preset bar in the strip's preset slot (replacing any former one);
        null leaves the slot empty. The slot is laid out by the editor's
        getPresetBarWidth either way. */
    void setPresetBar (std::unique_ptr<juce::Component> bar);

    /** The preset bar the toolbar builds for an editor; null while the program
        has none. */
    static std::unique_ptr<juce::Component> createPresetBar (PluginEditor& editor);

    /** The scale menu as the scale button shows it: an item per factor (ids 1
        to 4), the current one ticked, and those at which the window would not
        fit the screen greyed. */
    juce::PopupMenu createScaleMenu() const;

    /** The scale menu's answer: item id (0 when dismissed) and the desktop scale
        when the menu opened. Applies the chosen factor through the editor unless
        it is (about) the scale at opening or the current one, which is only
        stored as the view scale. */
    void scaleMenuFinished (int itemId, float scaleWhenOpened);

    juce::Component* getPresetBar() const noexcept { return presetBar.get(); }

    /** Where the preset bar goes, as the last layout found it. */
    juce::Rectangle<int> getPresetSlot() const noexcept { return presetSlot; }
    MainToolbarButton& getMainMenuButton() noexcept { return *mainMenuButton; }
    MainToolbarButton& getUndoButton() noexcept { return *undoButton; }
    MainToolbarButton& getRedoButton() noexcept { return *redoButton; }
    MainToolbarButton& getStateAButton() noexcept { return *stateAButton; }
    MainToolbarButton& getStateBButton() noexcept { return *stateBButton; }
    MainToolbarButton& getSyncAButton() noexcept { return *syncAButton; }
    MainToolbarButton& getSyncBButton() noexcept { return *syncBButton; }
    MainToolbarButton& getScaleButton() noexcept { return *scaleButton; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Refreshes the buttons' states when the source is the processor's undo history. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void actionListenerCallback (const juce::String&) override {}

private:
    std::unique_ptr<MainToolbarButton> makeButton (const juce::String& glyph, float glyphScale,
                                                   const juce::String& tooltip, std::function<void()> onClick);
    void switchToState (MainToolbarButton& button);
    void refreshButtons();
    void postUndoOrRedo (bool redo);
    void showScaleMenu();

    PluginEditor& editor;

    std::unique_ptr<MainToolbarButton> mainMenuButton, undoButton, redoButton, stateAButton, stateBButton,
        syncAButton, syncBButton;
    std::unique_ptr<juce::Component> presetBar;
    std::unique_ptr<MainToolbarButton> scaleButton;

    juce::Rectangle<int> presetSlot;
    MainWindowDragger windowDragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginToolbar)
};

} // namespace cmn
