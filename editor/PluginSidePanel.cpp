/*
 * Slides a panel over its parent and keeps a dimming veil in step with it.
 * parentHierarchyChanged() adopts the parent, listens to its size and adds the veil to it; before
 * that showOrHide() does nothing. showOrHide() sets isShowing and starts a slide on the desktop's
 * animator, and changeListenerCallback() completes it by reporting the state and hiding a panel
 * that slid out. Drags arrive through a global mouse listener held only while the panel is
 * visible; mouseUp() then picks the direction of the final slide.
 */
#include "editor/PluginSidePanel.h"

#include "constants/ThemeColourTable.h"
#include "look/Fonts.h"

namespace cmn
{

//==============================================================================
PluginSidePanel::DismissComponent::DismissComponent (PluginSidePanel& owner) : panel (owner)
{
    setOpaque (false);
    setAlwaysOnTop (true);
    panel.addComponentListener (this);
}

PluginSidePanel::DismissComponent::~DismissComponent()
{
    panel.removeComponentListener (this);
}

void PluginSidePanel::DismissComponent::updateBounds (bool force)
{
    auto* p = getParentComponent();
    if (p == nullptr)
        return;

    const auto area = p->getLocalBounds();
    // Without force the veil covers the parent as long as any part of the panel is inside it, so
    // it stays up until a closing panel has reached its hidden place.
    setBounds (force || panel.getBounds().intersects (area) ? area : juce::Rectangle<int>());
}

void PluginSidePanel::DismissComponent::mouseUp (const juce::MouseEvent&)
{
    // Closing on release, not on press: a press on the veil may begin a drag
    // into the panel that pulls it closed (or lets it spring back), which the
    // panel finishes itself.
    if (! panel.isDraggingToClose())
        panel.showOrHide (false);
}

void PluginSidePanel::DismissComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

//==============================================================================
PluginSidePanel::PluginSidePanel (juce::StringRef title, int width, bool onLeft, juce::Component* newContent,
                                  bool ownsContent)
    : titleLabel ("titleLabel", title),
      isOnLeft (onLeft),
      panelWidth (width)
{
    lookAndFeelChanged();
    addAndMakeVisible (titleLabel);

    closeButton.setTooltip ("Dismiss");
    closeButton.setWantsKeyboardFocus (false);
    closeButton.setAlwaysOnTop (true);
    closeButton.onClick = [this] { showOrHide (false); };
    addAndMakeVisible (closeButton);

    setDismissComponentEnabled (true);

    // This animator is shared by the whole desktop, so changeListenerCallback() also hears about
    // animations of other components.
    juce::Desktop::getInstance().getAnimator().addChangeListener (this);

    if (newContent != nullptr)
        setContent (newContent, ownsContent);

    // Escape reaches the panel only while it has the focus.
    setWantsKeyboardFocus (true);
    setOpaque (false);
    setVisible (false);
    setAlwaysOnTop (true);
}

PluginSidePanel::~PluginSidePanel()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.getAnimator().removeChangeListener (this);
    desktop.getAnimator().cancelAnimation (this, false);

    if (parent != nullptr)
        parent->removeComponentListener (this);

    // The veil refers to the panel and unregisters from it when deleted, so it goes while the
    // panel is still whole.
    dismissComponent.reset();
}

void PluginSidePanel::setContent (juce::Component* newContent, bool owned)
{
    // Passing the same component again changes nothing, not even who owns it.
    if (content.get() == newContent)
        return;

    content.set (newContent, owned);
    if (newContent != nullptr)
        addAndMakeVisible (newContent);
    resized();
}

void PluginSidePanel::setTitleBarComponent (juce::Component* titleBar, bool keepCloseButton, bool owned)
{
    if (titleBarComponent.get() == titleBar)
        return;

    titleBarComponent.set (titleBar, owned);
    if (titleBar != nullptr)
    {
        addAndMakeVisible (titleBar);
        // The height is read once, here, so the component must be sized before it is handed over.
        // Passing null later brings the title label back at the last height.
        titleBarHeight = titleBar->getHeight();
    }

    closeButton.toFront (false);
    showCloseButton = keepCloseButton;
    resized();
}

void PluginSidePanel::setDismissComponentEnabled (bool enabled)
{
    veilEnabled = enabled;
    dismissComponent.reset();

    if (! enabled)
        return;

    dismissComponent = std::make_unique<DismissComponent> (*this);
    if (parent != nullptr)
    {
        parent->addAndMakeVisible (*dismissComponent);
        dismissComponent->updateBounds (false);
        // The veil was added last and would lie over the panel, taking its clicks.
        toFront (false);
    }
}

void PluginSidePanel::setShadowWidth (int width)
{
    shadowWidth = juce::jmax (0, width);
    resized();
}

// Only the size of the area counts, not its position. A 300 px panel on the right of an 800 px
// parent is shown at x = 500 and hidden at x = 800. In a 200 px parent it is shown 200 wide, but
// its hidden bounds keep the full 300.
juce::Rectangle<int> PluginSidePanel::getBoundsInParent (juce::Rectangle<int> area, bool shown) const
{
    const auto pw = area.getWidth();
    const auto ph = area.getHeight();
    const auto visibleWidth = juce::jmax (0, juce::jmin (pw, panelWidth));

    if (isOnLeft)
        return shown ? juce::Rectangle<int> (0, 0, visibleWidth, ph) : juce::Rectangle<int> (-panelWidth, 0, panelWidth, ph);

    return shown ? juce::Rectangle<int> (pw - visibleWidth, 0, visibleWidth, ph) : juce::Rectangle<int> (pw, 0, panelWidth, ph);
}

//==============================================================================
void PluginSidePanel::showOrHide (bool show)
{
    if (parent == nullptr)
        return;

    // Set before the slide starts, so a parent resized meanwhile already places the panel for its
    // target state.
    isShowing = show;
    // The slide moves a snapshot; JUCE makes the panel itself invisible now and visible again at
    // the end.
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBoundsInParent (parent->getLocalBounds(), show),
                                                                 1.0f, slideMs, true, 1.0, 0.0);

    if (show)
    {
        // The snapshot slide has just hidden the panel, and a hidden component cannot take the
        // keyboard focus.
        if (! isVisible())
            setVisible (true);
        grabKeyboardFocus();

        // The panel is still at its hidden place, where the overlap test would leave the veil
        // empty.
        if (dismissComponent != nullptr)
            dismissComponent->updateBounds (true);
    }
}

void PluginSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (juce::Desktop::getInstance().getAnimator().isAnimating (this))
        return;

    // As other components' animations lead here too, the callback may hear the same state more
    // than once.
    if (onPanelShowHide != nullptr)
        onPanelShowHide (isShowing);

    // The end of the slide made the panel visible again, so a closed one is hidden here, which
    // also drops the global mouse listener.
    if (isVisible() && ! isShowing)
        setVisible (false);
}

void PluginSidePanel::moved()
{
    if (onPanelMove != nullptr)
        onPanelMove();
}

void PluginSidePanel::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Hidden panels are moved too: if the parent grows from 800 to 1000 px, one parked on the
    // right at x = 800 would otherwise come into view.
    if (wasResized && &component == parent)
        setBounds (getBoundsInParent (component.getLocalBounds(), isShowing));
}

void PluginSidePanel::parentHierarchyChanged()
{
    auto* newParent = getParentComponent();
    // JUCE also calls this when something further up changes; only a new direct parent matters.
    if (newParent == parent)
        return;

    if (parent != nullptr)
    {
        parent->removeComponentListener (this);
        if (dismissComponent != nullptr)
            parent->removeChildComponent (dismissComponent.get());
    }

    parent = newParent;

    if (parent != nullptr)
    {
        parent->addComponentListener (this);
        if (dismissComponent != nullptr)
        {
            parent->addAndMakeVisible (*dismissComponent);
            dismissComponent->updateBounds (false);
        }
        toFront (false);
    }
}

//==============================================================================
// Every component's drags reach the panel only while it shows: a global mouse
// listener keeps JUCE's desktop timer polling the mouse ten times a second.
void PluginSidePanel::visibilityChanged()
{
    auto& desktop = juce::Desktop::getInstance();

    if (isVisible())
    {
        desktop.addGlobalMouseListener (this);
    }
    else
    {
        // A drag to close that the hiding cut short never hears its mouse-up.
        desktop.removeGlobalMouseListener (this);
        draggingToClose = false;
        amountMoved = 0;
    }
}

void PluginSidePanel::mouseDrag (const juce::MouseEvent& e)
{
    // The panel hears the drags of every component, its own included.
    if (draggingToClose)
    {
        // Measured in the parent's coordinates, because the panel moves under the mouse during the
        // drag.
        const auto x = parent != nullptr ? parent->getLocalPoint (e.eventComponent, e.getPosition()).x
                                         : e.eventComponent->localPointToGlobal (e.getPosition()).x;
        if (isOnLeft)
        {
            // On the left, a panel whose right edge began at 300 with the mouse at 200 has moved
            // 100 and sits at x = -100. Negative amounts count as 0, so it can't be pulled further
            // in than it started.
            amountMoved = dragStartBounds.getRight() - x;
            setBounds (getBounds().withX (dragStartBounds.getX() - juce::jmax (amountMoved, 0)));
        }
        else
        {
            amountMoved = x - dragStartBounds.getX();
            setBounds (getBounds().withX (dragStartBounds.getX() + juce::jmax (amountMoved, 0)));
        }
    }
    else if (isShowing)
    {
        const auto down = getLocalPoint (e.eventComponent, e.getMouseDownPosition());
        const auto now = getLocalPoint (e.eventComponent, e.getPosition());

        // The drag must have begun outside the panel, so drags on its own content never move it.
        if (! getLocalBounds().contains (down) && getLocalBounds().contains (now))
        {
            draggingToClose = true;
            dragStartBounds = getBounds();
        }
    }
}

void PluginSidePanel::mouseUp (const juce::MouseEvent&)
{
    if (! draggingToClose)
        return;

    // With a width of 300, a move of 149 springs back and 150 closes. The comparison comes first
    // because the slide hides the panel, and visibilityChanged() then clears amountMoved.
    showOrHide (amountMoved < panelWidth / 2);
    amountMoved = 0;
    draggingToClose = false;
}

bool PluginSidePanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
    {
        // The slide runs from the message queue, after this key press; if the panel is deleted
        // before that, the safe pointer is null and nothing happens.
        juce::Component::SafePointer<PluginSidePanel> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (auto* panel = self.getComponent())
                panel->showOrHide (false);
        });
    }

    // Keys travel on to the editor, Escape included.
    return false;
}

//==============================================================================
void PluginSidePanel::lookAndFeelChanged()
{
    titleLabel.setFont (Fonts::fontOnSlot (Fonts::interBold).withHeight (18.0f));
    titleLabel.setColour (juce::Label::textColourId, findColour (ThemeColours::toolbarText));
    titleLabel.setJustificationType (juce::Justification::centred);
}

void PluginSidePanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
}

void PluginSidePanel::resized()
{
    auto area = getLocalBounds();
    // The shadow strip is on the edge facing the parent's middle, and no child is laid out in it.
    if (isOnLeft)
        area.removeFromRight (shadowWidth);
    else
        area.removeFromLeft (shadowWidth);

    const auto titleRow = area.removeFromTop (titleBarHeight);
    // A 30 px title row gives an inset of 0, 34 px gives 2, and 50 px would give 10 but is held at
    // 4. Rows lower than the box also give 0.
    const auto inset = juce::jlimit (0, Layout::closeInsetMax, (titleRow.getHeight() - Layout::closeBoxSide) / 2);

    closeButton.setVisible (showCloseButton);
    if (showCloseButton)
        closeButton.setBounds (juce::Rectangle<int> (Layout::closeBoxSide, Layout::closeBoxSide)
                                   .withRightX (titleRow.getRight() - inset)
                                   .withY (titleRow.getY() + inset)
                                   .reduced (Layout::closeButtonMargin));

    if (titleBarComponent != nullptr)
    {
        titleLabel.setVisible (false);
        // This component gets the whole row, the part under the close button included, whereas the
        // label below is trimmed to end before it.
        titleBarComponent->setBounds (titleRow);
    }
    else
    {
        titleLabel.setVisible (true);
        titleLabel.setBounds (titleRow.withTrimmedRight (showCloseButton ? inset + Layout::closeBoxSide : 0));
    }

    if (content != nullptr)
        content->setBounds (area);
}

std::unique_ptr<juce::AccessibilityHandler> PluginSidePanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

} // namespace cmn
