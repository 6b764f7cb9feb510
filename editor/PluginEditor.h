#pragma once

#include "controls/panels/PluginControlPanel.h"
#include "controls/panels/PluginControlPanelFrame.h"
#include "editor/MouseRateReducedComponent.h"
#include "editor/PluginLatestVersionChecker.h"
#include "editor/PluginPanel.h"
#include "look/CvLook.h"
#include "look/RenderManager.h"
#include "look/widgets/IEditorContext.h"
#include "processor/plugin/EditorDialogHost.h"
#include "processor/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cmn
{

class FullClientDialog;
class PluginProcessor;
class PluginRightPanel;
class PluginSidePanel;
class PluginToolbar;
class RestingDesktopMouse;

/**
    The framework's editor: the shell around a product's panels.

    It owns the render manager, the size constrainer and, in a plug-in host, the
    resize corner; a tooltip window and the rest of JUCE's desktop mouse
    polling; the main panel and the compact control panel that the product
    makes; and the slots of the bars and side panels (toolbar, main-menu side
    panel, right panel, status bar, promotion bar, control-panel frame), each
    optional: the layout skips a slot that holds nothing. It keeps
    the shared look alive, makes it JUCE's default look and re-applies theme and
    font when the settings change.

    The product derives from it and supplies its panels; the product processor's
    createEditor constructs the editor and then calls finishConstruction, which
    sizes it, makes the panels and marks it ready.

    While the product supplies a compact control panel the editor runs in
    compact view: its size is fixed by that panel and the bars above and below.

    Message thread only.
*/
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ComponentListener,
                     public juce::ActionListener,
                     public PluginLatestVersionChecker::Listener,
                     public juce::FileDragAndDropTarget,
                     public SettingsFile::Listener,
                     public IEditorContext,
                     public EditorDialogHost
{
public:
    /** One row of the main menu. */
    struct MainMenuItem
    {
        juce::String text;
        std::function<void()> action;
    };

    class MainMenuHeader;
    class MainMenuContent;

    /** The editor's size constrainer; its bounds check is JUCE's. */
    class EditorBoundsConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit EditorBoundsConstrainer (PluginEditor& owner) : editor (owner) {}

        PluginEditor& editor;
    };

    /** Geometry, in logical pixels. */
    static constexpr int barHeight = 32;             ///< toolbar and status bar
    static constexpr int toolbarLeft = 15;           ///< toolbar's left edge from the editor's
    static constexpr int toolbarRight = 95;          ///< toolbar's right edge from the editor's
    static constexpr int toolbarLeftOwnTitle = 80;   ///< the same, when the editor's own title bar is in use
    static constexpr int toolbarRightOwnTitle = 15;
    static constexpr int newPanelSide = 250;         ///< a made panel's width and height until it is laid out
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 600;
    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 800;
    static constexpr int initialWidth = 1024;        ///< before the stored size applies
    static constexpr int initialHeight = 600;
    static constexpr int resizerSize = 18;
    static constexpr int resizerInset = 17;          ///< resizer's left and top edge from the right and bottom
    static constexpr int tooltipDelayMs = 700;
    static constexpr float menuFontHeight = 14.0f * 1.1f;

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    /** Completes a newly constructed editor, given the window size stored with
        the processor (-1, -1 when none is): restarts the render context, sizes
        the editor, hides floating windows, applies the stored view scale, makes
        the main and compact panels, fixes the compact-view size and marks the
        editor ready. Called once, by the product processor's createEditor,
        which also gives the address of the update document (an editor
        finished without one gets a checker whose checks all fail). */
    void finishConstruction (std::pair<int, int> storedSize, const juce::String& updateDocumentUrl = {});

    //==============================================================================
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;
    void broughtToFront() override;

    void componentVisibilityChanged (juce::Component&) override {}
    void actionListenerCallback (const juce::String&) override {}

    /** Paints one main-menu row; the list tells it whether the pointer is over the row
        (editor/MainMenu.cpp). */
    void paintMainMenuRow (int row, juce::Graphics& g, int width, int height, bool isSelected, bool isMouseOver);

    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    /** Re-applies the theme on StateKeys::themeName, the font on StateKeys::defaultFont. */
    void settingChanged (const juce::Identifier& name, const juce::var& value) override;

    //==============================================================================
    /** Id of the embedded image shown in the main-menu header and the panels. */
    int getLogoImageId() override;

    /** The size used when none is stored. */
    virtual std::pair<int, int> getDefaultSize();

    /** The editor's size limits for a host that asks. */
    virtual void getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);

    /** A plain panel for the editor, 250 x 250; the caller owns it. */
    virtual std::unique_ptr<PluginPanel> createOptionalPanel();

    /** The product's full-size control panel, or none. */
    virtual std::unique_ptr<PluginControlPanel> createControlPanel() = 0;

    /** The main panel, 250 x 250; the caller owns it. */
    virtual std::unique_ptr<PluginPanel> createMainPanel();

    /** The compact control panel whose presence puts the editor in compact
        view, or none. */
    virtual std::unique_ptr<PluginControlPanel> createCompactControlPanel();

    /** Width of the toolbar's preset bar, and whether it is centred. */
    virtual int getPresetBarWidth (bool& centred);

    /** The rows of the main menu, in display order. */
    virtual std::vector<MainMenuItem>& getMainMenuItems();

    /** Gives the main panel exactly that area. */
    virtual void setControlPanelBounds (const juce::Rectangle<int>& area);

    /** Places the control-panel frame, when there is one, by the stored fractions. */
    virtual void placeControlPanel();

    /** A new frame around the control panel; the caller owns it. Nothing in
        the shell calls it. */
    virtual std::unique_ptr<PluginControlPanelFrame> createControlPanelFrame (PluginControlPanel& panel);

    /** Told the centre, in screen coordinates, of a control panel being dragged. */
    void controlPanelDragged (juce::Point<int>) override {}

    //==============================================================================
    /** Applies the named theme and the default font to the shared look and tells
        every child; falls back to the first built-in theme (written back into
        name). Without force nothing happens when that theme is already applied. */
    void applyThemeAndFont (juce::String& name, bool force);

    /** Fixes the editor to the size of its compact panel and bars. */
    void updateCompactViewLimits();

    /** Makes scale (0.75, 1.0, 1.25 or 1.5 from the scale menu) the stored view
        scale and the desktop's scale, then, when the desktop's changed, settles
        the editor at its compact size again on the next message. */
    void setCompactViewScale (float scale);

    /** Whether an editor of size (logical pixels) shown at scale fits into room
        (unscaled pixels: the room WindowManager::getRoomForContent leaves for
        the window's content). */
    static bool fitsAtScale (float scale, juce::Point<int> size, juce::Point<int> room);

    /** The scale to show an editor of size (logical pixels) at, given the room
        (unscaled pixels) the screen leaves: scale itself when the editor fits at
        it, otherwise the largest scale of the scale menu below it that fits, and
        the menu's smallest when none does. */
    static float chooseFittingScale (float scale, juce::Point<int> size, juce::Point<int> room);

    /** The room the screen leaves for the content of the window that shows
        the editor (WindowManager::getRoomForContent), which in the standalone
        application is the editor alone: the window, the window manager's frame
        included, fits into the work area of its screen with the editor at any
        scale at which fitsAtScale says the editor fits into it. Asks the X
        server. */
    juce::Point<int> getRoomOnScreen() const;

    //==============================================================================
    /** The processor the editor shows; the shell's own parts use it, the parts
        below the shell take the face (IEditorContext) instead. */
    PluginProcessor& getPluginProcessor() const noexcept { return pluginProcessor; }

    // IEditorContext, answered from the processor (defined in editor/PluginEditor.cpp).
    juce::AudioProcessorValueTreeState& getParameterTree() const noexcept override;
    const juce::Array<juce::AudioProcessorParameter*>& getParameters() const noexcept override;
    SliderAttachment* createSliderAttachment (const juce::String& parameterID, juce::Slider& slider) override;
    ButtonAttachment* createButtonAttachment (const juce::String& parameterID, juce::Button& button) override;
    ComboBoxAttachment* createComboBoxAttachment (const juce::String& parameterID, juce::ComboBox& comboBox) override;
    juce::UndoManager& getUndoManager() const noexcept override;
    cvb::UIState* getUIState() const noexcept override;
    const std::shared_ptr<SettingsFile>& getSettings() const noexcept override;
    IAppAdapter& getAdapter() const noexcept override;
    const LevelMeasurer::Ptr& getInputLevelMeasurer() const noexcept override;
    const LevelMeasurer::Ptr& getOutputLevelMeasurer() const noexcept override;
    const juce::AudioProcessLoadMeasurer& getLoadMeasurer() const noexcept override;

    RenderManager* getRenderManager() const noexcept override { return renderManager.get(); }
    juce::Component& getEditorComponent() noexcept override { return *this; }
    PluginPanel* getMainPanel() const noexcept { return mainPanel.get(); }
    PluginControlPanel* getCompactPanel() const noexcept { return compactPanel.get(); }
    juce::Component* getCornerResizer() const noexcept { return cornerResizer.get(); }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    EditorBoundsConstrainer& getEditorConstrainer() noexcept { return *constrainer; }
    bool isReady() const noexcept { return ready; }

    /** Opens the settings dialog in an in-editor dialog over the editor, as the
        main menu's "Settings..." row does (standalone only); the dialog, or null
        when none could be shown. Defined with the main menu
        (editor/MainMenu.cpp). */
    FullClientDialog* showSettingsDialog();

    //==============================================================================
    // Update check, about panel and promotion bar (defined in
    // editor/PluginEditorDialogs.cpp).

    /** The main menu's "Check for latest update...": on the next message, starts
        a check that first probes the internet (both off the message thread)
        unless one is in flight; the result arrives in versionCheckFinished. */
    void checkForLatestUpdate();

    /** Shows "no internet", "up to date", "unable to check" or the new-version window. */
    void versionCheckFinished (PluginLatestVersionChecker& checker) override;

    /** The main menu's "About...": on the next message, the about panel in an
        in-editor dialog. */
    void showAboutPanel();

    /** Removes and deletes the promotion bar and settles the compact size. */
    void removePromoBar();

    /** The processor's questions and messages, in in-editor dialogs titled
        with the product string (defined with the update check). */
    void showNotification (const juce::String& title, juce::Component* content,
                           bool showDismissButton, bool dismissOnClickOutside, float dimLevel) override;
    void askUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                  const juce::String& confirmText) override;
    void showMessage (const juce::String& text, juce::ModalComponentManager::Callback* callback,
                      const juce::String& buttonText) override;

    PluginLatestVersionChecker* getVersionChecker() const noexcept { return versionChecker.get(); }
    juce::Component* getPromoBar() const noexcept { return promoBar.get(); }

    /** True in the standalone application (the adapter's wrapper type). */
    bool isStandaloneWrapper() const noexcept;

    /** The shell's bars and panels, or null when the slot holds none of that kind. */
    PluginSidePanel* getMainMenuPanel() const noexcept;
    PluginToolbar* getToolbar() const noexcept;
    PluginRightPanel* getRightPanel() const noexcept;

protected:
    /** The font of the main-menu rows. */
    juce::Font menuFont;

    /** The stored StateKeys::viewScale, or 1.0 when it is missing or no usable scale. */
    float getStoredViewScale() const;

    /** Shows the editor at a scale that fits (chooseFittingScale) where the
        window that shows it, the window manager's frame included, would not fit
        into the work area of its screen (of the main display, before the editor
        is on a window) at the desktop's scale. The stored view scale stays as it
        was, for a larger screen at a later start. */
    void fitViewScaleToScreen();

private:
    void addMainMenuItems();
    void buildMainMenu();
    juce::ListBox* getMainMenuList() const noexcept;
    void attachRenderManager();
    void recordWindowSize();
    void hideFloatingWindows();

    bool layoutSuspended = false;
    bool compactLimitsBusy = false;
    std::unique_ptr<RenderManager> renderManager;
    PluginProcessor& pluginProcessor;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<RestingDesktopMouse> restingMouse;

protected:
    // Slots of the shell's bars and side panels; each is optional and the layout
    // skips it while empty.
    std::unique_ptr<juce::Component> mainMenuPanel;
    std::unique_ptr<juce::Component> rightPanel;
    std::unique_ptr<juce::Component> toolbar;
    std::vector<MainMenuItem> mainMenuItems;

private:
    bool ready = false;
    std::unique_ptr<PluginPanel> mainPanel;

protected:
    std::unique_ptr<juce::Component> controlPanelFrame;

private:
    std::unique_ptr<PluginControlPanel> compactPanel;

protected:
    std::unique_ptr<juce::Component> statusBar;
    std::unique_ptr<juce::Component> promoBar;

private:
    std::unique_ptr<PluginLatestVersionChecker> versionChecker;
    std::shared_ptr<CvLook> look;
    std::shared_ptr<SettingsFile> settings;
    std::unique_ptr<MouseRateReducedComponent<juce::ResizableCornerComponent, 90>> cornerResizer;
    std::unique_ptr<EditorBoundsConstrainer> constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

} // namespace cmn
