/*
 * Builds, sizes, lays out and tears down the editor. Construction has two steps: the constructor
 * makes the bars and registers the listeners, then finishConstruction applies the stored size and
 * scale, makes the product's panels and sets ready. Layout runs from the outside in: resized cuts
 * the bars off the editor's bounds and gives what is left to the panels. With a compact panel,
 * updateCompactViewLimits runs the other way and derives the editor's size from the panel and the
 * visible bars, so both must count the same bars. Settings changes come back through
 * settingChanged, and the parameter and meter getters hand on to the processor.
 */
#include "editor/PluginEditor.h"

#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "controls/PluginStatusBar.h"
#include "editor/PluginPromoBar.h"
#include "editor/PluginRightPanel.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
#include "look/LookWithCurrentTheme.h"
#include "look/RestingDesktopMouse.h"
#include "look/WindowManager.h"
#include "look/XEventQueueWatch.h"
#include "look/widgets/FloatingWindow.h"
#include "look/widgets/FullClientDialog.h"
#include "look/widgets/RestingTooltipWindow.h"
#include "look/widgets/TitleBarFunctions.h"
#include "presets/UIState.h"
#include "processor/FloatTolerance.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"

#include <cmath>
#include <iterator>

namespace cmn
{

namespace
{
/** Hands Escape to the topmost open dialog or tool window of the editor. The
    focus can rest on the editor itself while one is open: a list the user
    picked from is rebuilt, which deletes the focused control, and the focus
    climbs up to the editor, past the dialog that should have had the key. */
bool escapeTopmostWindow (juce::Component& editor, const juce::KeyPress& key)
{
    // Visibility counts because hideFloatingWindows hides tool windows without deleting them: a
    // hidden one can still be a child and must not swallow the key.
    auto isWindow = [] (juce::Component* c)
    {
        return c->isVisible()
            && (dynamic_cast<FullClientDialog*> (c) != nullptr || dynamic_cast<IFloatingWindow*> (c) != nullptr);
    };

    // JUCE keeps children in back-to-front order, so walking from the end meets the topmost window
    // first.
    const auto& children = editor.getChildren();
    for (int i = children.size(); --i >= 0;)
    {
        auto* child = children[i];
        // The first window found ends the search with its own answer. Even when it returns false,
        // no window below it is offered the key.
        if (isWindow (child))
            return child->keyPressed (key);

        // A modal tool window lies on a veil of its own.
        if (child->isVisible())
            for (auto* onVeil : child->getChildren())
                if (dynamic_cast<IFloatingWindow*> (onVeil) != nullptr && isWindow (onVeil))
                    return onVeil->keyPressed (key);
    }

    return false;
}
} // namespace

// The slot is a plain juce::Component that a derived editor can fill, so the cast gives null both
// for an empty slot and for a component of another kind.
PluginToolbar* PluginEditor::getToolbar() const noexcept
{
    return dynamic_cast<PluginToolbar*> (toolbar.get());
}

PluginRightPanel* PluginEditor::getRightPanel() const noexcept
{
    return dynamic_cast<PluginRightPanel*> (rightPanel.get());
}

bool PluginEditor::isStandaloneWrapper() const noexcept
{
    return pluginProcessor.getAdapter().wrapperType == IAppAdapter::standaloneWrapperType;
}

//==============================================================================
juce::AudioProcessorValueTreeState& PluginEditor::getParameterTree() const noexcept { return pluginProcessor.getParameterTree(); }

const juce::Array<juce::AudioProcessorParameter*>& PluginEditor::getParameters() const noexcept
{
    return pluginProcessor.getParameters();
}

PluginEditor::SliderAttachment* PluginEditor::createSliderAttachment (const juce::String& parameterID, juce::Slider& slider)
{
    return pluginProcessor.createSliderAttachment (parameterID, slider);
}

PluginEditor::ButtonAttachment* PluginEditor::createButtonAttachment (const juce::String& parameterID, juce::Button& button)
{
    return pluginProcessor.createButtonAttachment (parameterID, button);
}

PluginEditor::ComboBoxAttachment* PluginEditor::createComboBoxAttachment (const juce::String& parameterID, juce::ComboBox& comboBox)
{
    return pluginProcessor.createComboBoxAttachment (parameterID, comboBox);
}

juce::UndoManager& PluginEditor::getUndoManager() const noexcept { return pluginProcessor.getUndoManager(); }
cvb::UIState* PluginEditor::getUIState() const noexcept { return pluginProcessor.getUIState(); }
const std::shared_ptr<SettingsFile>& PluginEditor::getSettings() const noexcept { return pluginProcessor.getSettings(); }
IAppAdapter& PluginEditor::getAdapter() const noexcept { return pluginProcessor.getAdapter(); }

const LevelMeasurer::Ptr& PluginEditor::getInputLevelMeasurer() const noexcept
{
    return pluginProcessor.getInputLevelMeasurer();
}

const LevelMeasurer::Ptr& PluginEditor::getOutputLevelMeasurer() const noexcept
{
    return pluginProcessor.getOutputLevelMeasurer();
}

const juce::AudioProcessLoadMeasurer& PluginEditor::getLoadMeasurer() const noexcept { return pluginProcessor.getLoadMeasurer(); }

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      renderManager (std::make_unique<RenderManager>()),
      pluginProcessor (p),
      look (CvLook::getSharedInstance()),
      settings (p.getSettings()),
      constrainer (std::make_unique<EditorBoundsConstrainer> (*this))
{
    XEventQueueWatch::start();
    setConstrainer (constrainer.get());
    // These limits hold until updateCompactViewLimits replaces them with ones derived from the
    // compact panel.
    constrainer->setMinimumSize (minimumWidth, minimumHeight);

    // A host resizes the editor by its corner; the standalone window is fixed.
    // JUCE counts an editor whose limits differ as one the host may resize,
    // which would let the window manager resize the window: it is told otherwise.
    if (! isStandaloneWrapper())
    {
        cornerResizer = std::make_unique<MouseRateReducedComponent<juce::ResizableCornerComponent, 90>> (this, constrainer.get());
        // Keeps the corner above the bars and panels, which are added after it and would otherwise
        // cover it.
        cornerResizer->setAlwaysOnTop (true);
        addAndMakeVisible (*cornerResizer);
    }
    else
    {
        setResizable (false, false);
    }
    // All bar slots are still empty and ready is false, so this call stores no size and places at
    // most the resize corner. Virtual calls made from the constructor reach this class's versions,
    // not the product's.
    resized();

    juce::LookAndFeel::setDefaultLookAndFeel (getSharedLook());

    look->useSettings (settings);
    auto themeName = settings->getStringSetting (StateKeys::themeName);
    // A stored name without a theme tree is replaced in the settings as well, so the next start
    // finds a valid one. This editor is not a settings listener yet, so the write does not come
    // back to it through settingChanged.
    if (! getThemeTree (*settings, themeName).isValid())
    {
        themeName = settings->getActiveThemeNames()[0];
        settings->getSettingsTree().setProperty (StateKeys::themeName, themeName, nullptr);
        settings->saveInBackground();
    }
    // Forced because the look is shared: if another editor has already applied this theme, an
    // unforced call would do nothing for the new editor.
    applyThemeAndFont (themeName, true);

    tooltipWindow = std::make_unique<RestingTooltipWindow> (*this, tooltipDelayMs);
    tooltipWindow->setOpaque (false);
    tooltipWindow->setLookAndFeel (&getLookAndFeel());

    // Set before buildMainMenu, whose rows use this font. The height is 14 x 1.1 = 15.4 logical
    // pixels.
    menuFont = Fonts::fontOnSlot (Fonts::interSemiBold).withHeight (menuFontHeight);

    // Bottom to top: the menu panel (above everything not always on top), the
    // toolbar, the status bar, the right panel (hidden until something shows it).
    buildMainMenu();

    toolbar = std::make_unique<PluginToolbar> (*this);
    addAndMakeVisible (*toolbar);

    statusBar = std::make_unique<PluginStatusBar> (*this);
    addAndMakeVisible (*statusBar);

    rightPanel = std::make_unique<PluginRightPanel> (*this);
    addChildComponent (*rightPanel);
    rightPanel->addComponentListener (this);

    // When the gate says no, the slot stays empty, and both resized and updateCompactViewLimits
    // reserve no room for it.
    if (PluginPromoBar::passGate (*settings, PluginPromoBar::nowMs()))
    {
        promoBar = std::make_unique<PluginPromoBar> (*this);
        addAndMakeVisible (*promoBar);
    }

    // Registered after the bars exist, so that a callback finds them in place. The destructor must
    // take back all three, since the processor and the settings can outlive the editor.
    pluginProcessor.addActionListener (this);
    pluginProcessor.getAdapter().addListener (this);
    settings->addListener (this);

    // Every text box is a global mouse listener, which sets JUCE's desktop
    // polling the mouse ten times a second for as long as it exists.
    restingMouse = std::make_unique<RestingDesktopMouse>();
}

PluginEditor::~PluginEditor()
{
    // The teardown order matters: first no settings change may start a theme update, then the
    // dialogs close while the editor they lie on is still whole.
    settings->removeListener (this);
    closeAllDialogs (*this);
    pluginProcessor.getAdapter().removeListener (this);
    pluginProcessor.removeActionListener (this);

    // The tooltip window and the editor drop their pointers to the look before the editor gives up
    // its share of it below; JUCE does not keep a look alive for the components that use it.
    if (tooltipWindow != nullptr)
        tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);

    // The editor holds the constrainer as a raw pointer, which has to be cleared before the object
    // is deleted.
    setConstrainer (nullptr);
    constrainer.reset();
    cornerResizer.reset();
    look.reset();
    versionChecker.reset();
    promoBar.reset();
    statusBar.reset();
    compactPanel.reset();
    controlPanelFrame.reset();
    mainPanel.reset();
    mainMenuItems.clear();
    toolbar.reset();
    // A component being deleted notifies its listeners, so the editor unregisters before the panel
    // goes.
    if (rightPanel != nullptr)
        rightPanel->removeComponentListener (this);
    rightPanel.reset();
    mainMenuPanel.reset();
    // Goes after the bars and panels, which can reach it through getRenderManager.
    renderManager.reset();
}

// Separate from the constructor because createMainPanel and createCompactControlPanel are virtual:
// only once the derived editor is fully constructed do its overrides run.
void PluginEditor::finishConstruction (std::pair<int, int> storedSize, const juce::String& updateDocumentUrl)
{
    // The manager draws only on request and holds its context only while a
    // renderer is drawable, so that an idle window costs nothing; component
    // painting stays on for the frames it does draw.
    renderManager->getOpenGLContext().setComponentPaintingEnabled (true);

    setSize (initialWidth, initialHeight);
    // Only the pair (-1, -1) means that nothing is stored; the size is then getDefaultSize, 1024 x
    // 800 unless the product overrides it.
    if (storedSize.first == -1 && storedSize.second == -1)
        storedSize = getDefaultSize();
    setSize (storedSize.first, storedSize.second);

    // While ready is false, resized records no size, so the sizes passed through during setup do
    // not overwrite the user's stored window size.
    ready = false;
    hideFloatingWindows();

    juce::Desktop::getInstance().setGlobalScaleFactor (getStoredViewScale());

    mainPanel = createMainPanel();
    if (mainPanel != nullptr)
    {
        mainPanel->initialise();
        addAndMakeVisible (*mainPanel);
    }

    // With this slot empty, placeControlPanel and the Ctrl+Up and Ctrl+Down keys do nothing.
    controlPanelFrame.reset();

    compactPanel = createCompactControlPanel();
    if (compactPanel != nullptr)
    {
        // Called before the panel becomes visible, as its contract asks. The panel is added after
        // the main panel and so lies above it; resized places both in the same area.
        compactPanel->createParameterControls();
        addAndMakeVisible (*compactPanel);
    }

    // Decided before the compact size is worked out, because that sum counts only visible bars.
    if (statusBar != nullptr)
        statusBar->setVisible (compactPanel == nullptr || compactPanel->isStatusBarVisible());

    // The compact size has to be settled first: fitViewScaleToScreen measures the editor's current
    // width and height to choose a scale.
    updateCompactViewLimits();
    fitViewScaleToScreen();

    if (versionChecker == nullptr)
        versionChecker = std::make_unique<PluginLatestVersionChecker> (updateDocumentUrl,
                                                                       pluginProcessor.getAdapter().getVersionString());

    // From here on resized may store the size, so the layout call below is the first that can, and
    // it sees the final size.
    ready = true;
    setWantsKeyboardFocus (true);
    resized();
    repaint();
}

float PluginEditor::getStoredViewScale() const
{
    // The scale comes with saved states and the settings file: a damaged value
    // (text, zero, a huge number) would leave every window unusable.
    const auto scale = getUIStateFloat (pluginProcessor.getUIState(), StateKeys::viewScale, 1.0f);
    // A scale outside the range becomes 1.0; it is not moved to the nearest limit.
    const auto sane = std::isfinite (scale) && scale >= SettingsFile::minGlobalScale && scale <= SettingsFile::maxGlobalScale;
    return sane ? scale : 1.0f;
}

bool PluginEditor::fitsAtScale (float scale, juce::Point<int> size, juce::Point<int> room)
{
    // Both sides must fit, and an exact match counts. 1024 x 800 at 1.25 needs 1280 x 1000, so a
    // room of 1280 x 1000 is enough and one of 1280 x 999 is not.
    return juce::roundToInt ((float) size.x * scale) <= room.x && juce::roundToInt ((float) size.y * scale) <= room.y;
}

// Never returns more than the given scale. For 1024 x 800 at 1.5 in a room of 1300 x 900, 1536 is
// too wide; at 1.25 the height of 1000 is too much; 1.0 fits and is returned.
float PluginEditor::chooseFittingScale (float scale, juce::Point<int> size, juce::Point<int> room)
{
    if (fitsAtScale (scale, size, room))
        return scale;

    // The menu's scales, largest first; the smallest when none fits.
    for (auto it = std::rbegin (PluginToolbar::scaleFactors); it != std::rend (PluginToolbar::scaleFactors); ++it)
        if (*it < scale && fitsAtScale (*it, size, room))
            return *it;

    // A scale already below the menu's smallest is kept, not raised to it. The result may still be
    // too large for the room.
    return juce::jmin (scale, PluginToolbar::scaleFactors[0]);
}

juce::Point<int> PluginEditor::getRoomOnScreen() const
{
    // An editor without a parent is its own top-level component, so being on the desktop is what
    // tells whether a window exists yet; before that, null is passed.
    const auto* top = getTopLevelComponent();
    return WindowManager::getRoomForContent (top != nullptr && top->isOnDesktop() ? top : nullptr);
}

void PluginEditor::fitViewScaleToScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto current = desktop.getGlobalScaleFactor();
    const auto fitted = chooseFittingScale (current, { getWidth(), getHeight() }, getRoomOnScreen());

    // Only shown: the stored scale stays the user's choice for a larger screen.
    if (! cvb::isSameValue (fitted, current))
        desktop.setGlobalScaleFactor (fitted);
}

void PluginEditor::hideFloatingWindows()
{
    auto hideIn = [] (juce::Component& parent)
    {
        // Looks at direct children only; a tool window nested deeper, for instance on a veil, is
        // not reached.
        for (auto* child : parent.getChildren())
            if (dynamic_cast<IFloatingWindow*> (child) != nullptr)
                child->setVisible (false);
    };

    hideIn (*this);
    // The top-level component can carry tool windows too. When the editor is itself the top, a
    // second pass would only repeat the first.
    if (auto* top = getTopLevelComponent(); top != this)
        hideIn (*top);
}

//==============================================================================
void PluginEditor::attachRenderManager()
{
    // In the standalone application the context covers the whole window; in a host it is confined
    // to the editor.
    renderManager->attachTo (isStandaloneWrapper() ? *getTopLevelComponent() : *this);
}

void PluginEditor::parentHierarchyChanged()
{
    // Runs both when the editor joins a window and when it leaves one. Out of a window the context
    // is detached, so it does not stay tied to a component that is no longer shown.
    if (isShowing() || isOnDesktop())
    {
        attachRenderManager();
        grabKeyboardFocus();
    }
    else
    {
        renderManager->detach();
    }
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));

    // The toolbar stands back from the window's edges (title-bar buttons,
    // margins); the line under it runs from edge to edge.
    if (toolbar != nullptr && toolbar->isVisible() && toolbar->getHeight() > 0)
    {
        g.setColour (findColour (ThemeColours::outline));
        // Draws on the toolbar's last pixel row: with the toolbar at the top and 32 high, that is
        // row 31. Children paint after their parent, so within its own span the toolbar can paint
        // over the line.
        g.fillRect (0, toolbar->getBottom() - 1, getWidth(), 1);
    }
}

bool PluginEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && escapeTopmostWindow (*this, key))
        return true;

    auto* frame = dynamic_cast<PluginControlPanelFrame*> (controlPanelFrame.get());
    // Keys not meant for the frame return false, so they can travel on to the parent.
    if (frame == nullptr || ! key.getModifiers().isCtrlDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        // The key counts as handled even when the frame is already collapsed, so repeating it does
        // not pass it on. Ctrl+Down below works the same way.
        if (! frame->isCollapsed())
            frame->setCollapsed (true);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        if (frame->isCollapsed())
            frame->setCollapsed (false);
        return true;
    }
    return false;
}

void PluginEditor::broughtToFront()
{
    if (isShowing() || isOnDesktop())
        grabKeyboardFocus();
}

void PluginEditor::parentSizeChanged()
{
    if (isStandaloneWrapper())
        resized();
}

//==============================================================================
void PluginEditor::recordWindowSize()
{
    auto* ui = pluginProcessor.getUIState();
    // A view mode above 0 leaves the stored size untouched; a missing mode reads as 0, so the size
    // is recorded.
    if (getUIStateInt (ui, StateKeys::viewMode, 0) > 0)
        return;

    setUIStateProperty (ui, StateKeys::windowWidth, getWidth());
    setUIStateProperty (ui, StateKeys::windowHeight, getHeight());
}

void PluginEditor::resized()
{
    // Returns before recording as well, so the one-pixel growth in setCompactViewScale is neither
    // laid out nor stored.
    if (layoutSuspended)
        return;

    if (ready)
        recordWindowSize();

    const auto ownTitleBar = isOwnTitleBarInUse (isStandaloneWrapper() ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_Undefined, *settings);
    auto area = getLocalBounds();

    if (toolbar != nullptr && toolbar->isVisible())
    {
        // The margins change sides with the title bar. In an editor 1024 wide, the toolbar runs
        // from 80 to 1009 with the own title bar and from 15 to 929 without it. The full-width
        // strip is then removed, so nothing is laid out beside the toolbar.
        toolbar->setBounds (area.withHeight (barHeight)
                                .withTrimmedLeft (ownTitleBar ? toolbarLeftOwnTitle : toolbarLeft)
                                .withTrimmedRight (ownTitleBar ? toolbarRightOwnTitle : toolbarRight));
        area.removeFromTop (barHeight);
    }

    // Taken from the bottom first, which puts the promotion bar below the status bar. It keeps its
    // own height.
    if (promoBar != nullptr && promoBar->isVisible())
        promoBar->setBounds (area.removeFromBottom (promoBar->getHeight()));

    if (statusBar != nullptr && statusBar->isVisible())
        statusBar->setBounds (area.removeFromBottom (barHeight));

    if (rightPanel != nullptr)
    {
        const auto panelWidth = rightPanel->getWidth();
        // Placed even while hidden, so it is in position when shown, but it takes room from the
        // panels only when visible. Its width is its own; the layout sets just its position and
        // height.
        rightPanel->setBounds (area.withLeft (area.getRight() - panelWidth));
        if (rightPanel->isVisible())
            area.removeFromRight (panelWidth);
    }

    setControlPanelBounds (area);

    if (compactPanel != nullptr)
    {
        auto below = area;
        below.removeFromTop (compactPanel->getTopMargin());
        // Centres the panel without resizing it: a panel 600 wide in an area of 800 starts 100
        // from the area's left edge.
        compactPanel->setBounds (compactPanel->getBounds().withPosition (below.getX() + (below.getWidth() - compactPanel->getWidth()) / 2,
                                                                         below.getY()));
    }

    if (cornerResizer != nullptr)
        cornerResizer->setBounds (getWidth() - resizerInset, getHeight() - resizerInset, resizerSize, resizerSize);

    repaint();
}

std::pair<int, int> PluginEditor::getDefaultSize()
{
    return { defaultWidth, defaultHeight };
}

void PluginEditor::getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    maxWidth = 10000;
    maxHeight = 10000;

    // These limits are separate from the constrainer's in updateCompactViewLimits; changing one
    // set does not change the other. A compact panel of 700 x 500 in a host gives a minimum of 820
    // x 700.
    if (compactPanel != nullptr)
    {
        minWidth = compactPanel->getWidth() + 120;
        minHeight = juce::JUCEApplicationBase::isStandaloneApp() ? minimumHeight : compactPanel->getHeight() + 200;
    }
    else
    {
        minWidth = defaultWidth;
        minHeight = minimumHeight;
    }
}

void PluginEditor::setControlPanelBounds (const juce::Rectangle<int>& area)
{
    if (mainPanel != nullptr)
        mainPanel->setBounds (area);
}

void PluginEditor::placeControlPanel()
{
    if (controlPanelFrame == nullptr)
        return;

    auto* ui = pluginProcessor.getUIState();
    // The fractions give the frame's centre within the main panel. The defaults 0.5 and 0.0 mean
    // centred at the top: in an area 1024 wide starting at (0, 32), a 400 x 200 frame gets x = 512
    // - 200 = 312, and y = 32 - 100 = -68 is clamped to 32.
    const auto fx = getUIStateFloat (ui, StateKeys::frameX, 0.5f);
    const auto fy = getUIStateFloat (ui, StateKeys::frameY, 0.0f);
    const auto r = mainPanel != nullptr ? mainPanel->getBounds() : getLocalBounds();
    const auto fw = controlPanelFrame->getWidth();
    const auto fh = controlPanelFrame->getHeight();

    const auto cx = juce::roundToInt (fx * (float) r.getWidth());
    const auto cy = juce::roundToInt (fy * (float) r.getHeight());
    // The right and bottom limits are applied last, so a frame larger than the area lines up with
    // its right or bottom edge and overhangs on the opposite side.
    const auto x = juce::jmin (juce::jmax (r.getX() + cx - fw / 2, r.getX()), r.getRight() - fw);
    const auto y = juce::jmin (juce::jmax (r.getY() + cy - fh / 2, r.getY()), r.getBottom() - fh);

    controlPanelFrame->setBounds (x, y, fw, fh);
}

void PluginEditor::updateCompactViewLimits()
{
    // setSize below lays out within the same call; a call that comes back here during that layout
    // returns at once. Without a compact panel the editor's size is left alone.
    if (compactLimitsBusy || compactPanel == nullptr)
        return;
    compactLimitsBusy = true;

    const auto w = compactPanel->getWidth();
    // Mirrors the strips that resized removes, so a bar added there has to be added here too. A
    // panel 500 high with a margin of 10, a toolbar and a status bar gives 500 + 10 + 32 + 32 =
    // 574.
    auto h = compactPanel->getHeight() + compactPanel->getTopMargin();
    if (toolbar != nullptr && toolbar->isVisible())
        h += barHeight;
    if (promoBar != nullptr && promoBar->isVisible())
        h += promoBar->getHeight();
    if (statusBar != nullptr && statusBar->isVisible())
        h += barHeight;

    // The upper limits do not drop below 800 x 600: a compact size of 900 x 574 gets a maximum of
    // 900 x 600.
    constrainer->setSizeLimits (w, h, juce::jmax (w, minimumWidth), juce::jmax (h, minimumHeight));

    if (isStandaloneWrapper())
        if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
            window->setResizable (false, false);

    setSize (w, h);

    if (cornerResizer != nullptr)
        cornerResizer->setVisible (false);

    compactLimitsBusy = false;
}

void PluginEditor::setCompactViewScale (float scale)
{
    // Stored also when it is shown already: it then replaces a larger stored
    // scale that the screen brought down to it.
    pluginProcessor.setViewScale (scale);

    auto& desktop = juce::Desktop::getInstance();
    if (cvb::isSameValue (desktop.getGlobalScaleFactor(), scale))
        return;

    desktop.setGlobalScaleFactor (scale);

    // The editor can be closed before the message arrives; the safe pointer then gives null and
    // the callback does nothing.
    SafePointer<PluginEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* editor = self.getComponent();
        if (editor == nullptr)
            return;

        // Growing by a pixel makes the window take the new scale; the layout
        // waits for the compact size that follows.
        const auto wasSuspended = editor->layoutSuspended;
        editor->layoutSuspended = true;
        editor->setSize (editor->getWidth() + 1, editor->getHeight() + 1);
        editor->layoutSuspended = wasSuspended;

        editor->updateCompactViewLimits();
        // Needed even after the call above, which returns at once when there is no compact panel;
        // this is then the first layout since the suspended resize.
        editor->resized();
    });
}

//==============================================================================
void PluginEditor::applyThemeAndFont (juce::String& name, bool force)
{
    // The cmn:: prefix selects the free function; the bare name would find this member instead.
    cmn::applyThemeAndFont (*look, *settings, *this, name, force);
}

void PluginEditor::settingChanged (const juce::Identifier& name, const juce::var& value)
{
    if (name.toString() == StateKeys::themeName)
    {
        // A local copy, because applyThemeAndFont may write a fallback name into its argument;
        // that name is not stored in the settings here.
        auto themeName = value.toString();
        applyThemeAndFont (themeName, false);
    }
    else if (name.toString() == StateKeys::defaultFont)
    {
        // The theme name stays the same when only the font changes, so without force the call
        // would do nothing.
        auto themeName = CurrentThemeName;
        applyThemeAndFont (themeName, true);
    }
}

//==============================================================================
int PluginEditor::getLogoImageId()
{
    return pluginProcessor.getAdapter().getLogoImageId();
}

std::unique_ptr<PluginPanel> PluginEditor::createOptionalPanel()
{
    auto panel = std::make_unique<PluginPanel> (*this);
    panel->setSize (newPanelSide, newPanelSide);
    return panel;
}

std::unique_ptr<PluginPanel> PluginEditor::createMainPanel()
{
    auto panel = std::make_unique<CompactViewMainPanel> (*this);
    panel->setSize (newPanelSide, newPanelSide);
    return panel;
}

std::unique_ptr<PluginControlPanel> PluginEditor::createCompactControlPanel()
{
    // No panel by default, so an editor that does not override this stays out of compact view.
    return {};
}

int PluginEditor::getPresetBarWidth (bool& centred)
{
    centred = true;
    return 460;
}

std::vector<PluginEditor::MainMenuItem>& PluginEditor::getMainMenuItems()
{
    return mainMenuItems;
}

} // namespace cmn
