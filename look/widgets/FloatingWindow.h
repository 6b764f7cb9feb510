#pragma once

#include "constants/ThemeColourTable.h"
#include "look/StackShadow.h"
#include "look/TextDrawing.h"
#include "look/widgets/AppShapeButton.h"
#include "look/widgets/ButtonFlashWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>

namespace cmn
{

/** A movable tool window drawn inside the editor. */
class IFloatingWindow : public juce::Component
{
public:
    /** Moves the window into the editor that holds its anchor. */
    virtual void attachToEditor() = 0;
};

/** The 32-bit FNV-1a hash of text as UTF-8: the shadow cache key of a window. */
juce::uint32 fnv1aHash (const juce::String& text);

/**
    A tool window inside the editor with a rounded body, a drop shadow, a title
    band, a round close button and dragging by any free area. It holds its
    content (a component of type T) by value; the content's name is its title.
    A modal window dims the whole editor behind it.

    The window is made hidden as a child of its anchor (the component that owns
    it), moves into the anchor's editor when shown and is hidden, never deleted,
    by its close button or Escape.

    Message thread only.
*/
template <typename T, bool modal = false>
class FloatingWindow : public IFloatingWindow,
                       private juce::ComponentListener
{
public:
    static constexpr int shadowSize = 6;   ///< margin left for the shadow on every side
    static constexpr int titleHeight = 22;
    static constexpr int dismissSide = 28;    ///< px, the dismiss button's square
    static constexpr int dismissRight = 7;    ///< px, from its right edge to the window's
    static constexpr int dismissTop = 8;      ///< px, from the window's top

    template <typename... Args>
    explicit FloatingWindow (juce::Component& anchorComponent, Args&&... contentArguments)
        : anchor (&anchorComponent),
          content (std::forward<Args> (contentArguments)...)
    {
        initialise();
    }

    ~FloatingWindow() override
    {
        if (auto* a = anchor.getComponent())
            a->removeComponentListener (this);
        overlay.reset();
        dismissButton.reset();
    }

    T& getContent() noexcept { return content; }
    DismissButton* getDismissButton() const noexcept { return dismissButton.get(); }
    juce::Component* getOverlay() const noexcept { return overlay.get(); }

    /** Sizes the window around its content, centres it in the editor, brings it
        to the front with the keyboard focus and shows it. */
    void show()
    {
        attachToEditor();
        setSize (sizeForContent().x, sizeForContent().y);

        if (auto* p = getParentComponent())
            setCentrePosition (p->getLocalBounds().getCentre());
        setTopLeftPosition (juce::jmax (0, getX()), juce::jmax (0, getY()));

        toFront (true);
        setVisible (true);
        if (overlay != nullptr)
            overlay->setVisible (true);
    }

    void attachToEditor() override
    {
        auto isEditor = [] (juce::Component* c) { return dynamic_cast<juce::AudioProcessorEditor*> (c) != nullptr; };

        if (isEditor (getParentComponent()) || (overlay != nullptr && isEditor (overlay->getParentComponent())))
            return;

        auto* a = anchor.getComponent();
        auto* editor = a != nullptr ? a->findParentComponentOfClass<juce::AudioProcessorEditor>() : nullptr;
        if (editor == nullptr)
        {
            parentSizeChanged();
            return;
        }

        if (auto* p = getParentComponent())
            p->removeChildComponent (this);

        if (overlay != nullptr)
        {
            if (auto* p = overlay->getParentComponent())
                p->removeChildComponent (overlay.get());
            overlay->addChildComponent (this);
            editor->addChildComponent (*overlay);
            overlay->setBounds (editor->getLocalBounds());
        }
        else
        {
            editor->addChildComponent (this);
        }

        parentSizeChanged();
    }

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override { dragger.startDraggingComponent (this, e); }
    void mouseDrag (const juce::MouseEvent& e) override { dragger.dragComponent (this, e, &constrainer); }

    void visibilityChanged() override
    {
        if (overlay != nullptr)
            overlay->setVisible (isVisible());
    }

    void lookAndFeelChanged() override { content.lookAndFeelChanged(); }

    /** Escape hides the window, as its close button does. */
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getKeyCode() != juce::KeyPress::escapeKey)
            return false;

        setVisible (false);
        return true;
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = getWidth();
        const auto h = getHeight();
        const auto s = shadowSize;

        juce::Path shadowShape;
        shadowShape.addRoundedRectangle ((float) (2 * (s - 1)), (float) (2 * (s - 1)),
                                         (float) juce::jmax (w - 4 * (s - 1), 0),
                                         (float) juce::jmax (h - 4 * (s - 1), 0), 12.0f);
        StackShadow::drawShadow ((int) fnv1aHash (content.getName()), g, shadowShape, juce::Colour (0x99000000),
                                2 * s, { 0, 1 });

        const juce::Rectangle<float> body ((float) s, (float) s, (float) juce::jmax (w - 2 * s, 0),
                                           (float) juce::jmax (h - 2 * s, 0));
        g.setColour (findColour (ThemeColours::sidebarBackground));
        g.fillRoundedRectangle (body, 12.0f);
        g.setColour (findColour (ThemeColours::popupMenuOutline));
        g.drawRoundedRectangle (body, 12.0f, 1.0f);

        drawTextDefault (g, content.getName(),
                                     { s, s, juce::jmax (w - 2 * s, 0), juce::jmin (juce::jmax (h - 2 * s, 0), titleHeight) },
                                     findColour (ThemeColours::panelText), juce::Justification::centred);
    }

    void resized() override
    {
        const auto bounds = getLocalBounds();
        auto area = bounds;
        area.removeFromTop (titleHeight);
        content.setCentrePosition (area.getCentre());

        if (dismissButton != nullptr)
            dismissButton->setBounds (juce::Rectangle<int> (dismissSide, dismissSide)
                                          .withRightX (bounds.getRight() - dismissRight)
                                          .withY (dismissTop));
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &content)
            setSize (sizeForContent().x, sizeForContent().y);
    }

    void parentSizeChanged() override
    {
        auto* p = getParentComponent();
        if (p == nullptr || p->getWidth() < 1 || p->getHeight() < 1)
            return;

        constrainer.setSizeLimits (1, 1, p->getWidth(), p->getHeight());
        constrainer.checkComponentBounds (this);
    }

private:
    /** Keeps a dragged window inside its parent without ever resizing it; a
        move past the left or top edge is refused, one past the right or bottom
        edge stops flush with it. */
    class DragMoveConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool, bool, bool, bool) override
        {
            if (bounds.getX() < limits.getX())
                bounds.setX (previous.getX());
            if (bounds.getY() < limits.getY())
                bounds.setY (previous.getY());
            if (bounds.getRight() > limits.getRight())
                bounds.setX (limits.getRight() - bounds.getWidth());
            if (bounds.getBottom() > limits.getBottom())
                bounds.setY (limits.getBottom() - bounds.getHeight());
        }
    };

    /** The veil of a modal window, over the whole editor. */
    class ModalOverlay : public juce::Component
    {
    public:
        explicit ModalOverlay (FloatingWindow& w) : window (w) {}

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xbf000000)); }

        void parentSizeChanged() override
        {
            if (auto* p = getParentComponent())
                setBounds (p->getLocalBounds());
        }

    private:
        FloatingWindow& window;
    };

    juce::Point<int> sizeForContent() const
    {
        return { 2 * shadowSize + 24 + content.getWidth(), 2 * shadowSize + 24 + titleHeight + content.getHeight() };
    }

    void initialise()
    {
        auto* a = anchor.getComponent();
        if (a == nullptr)
            return;

        dismissButton = std::make_unique<DismissButton>();
        dismissButton->onClick = [this] { setVisible (false); };
        dismissButton->setAlwaysOnTop (true);
        addAndMakeVisible (*dismissButton);

        a->addChildComponent (this);
        a->addComponentListener (this);

        addAndMakeVisible (content);
        setName (content.getName());

        if constexpr (modal)
        {
            overlay = std::make_unique<ModalOverlay> (*this);
            overlay->setAlwaysOnTop (true);
        }
    }

    void componentParentHierarchyChanged (juce::Component&) override { attachToEditor(); }

    juce::Component::SafePointer<juce::Component> anchor;
    T content;
    std::unique_ptr<DismissButton> dismissButton;
    juce::ComponentDragger dragger;
    std::unique_ptr<ModalOverlay> overlay;
    DragMoveConstrainer constrainer;
    ButtonFlashWatch flashWatch { *this };  // the close button and the content's hide the window with their click

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingWindow)
};

} // namespace cmn
