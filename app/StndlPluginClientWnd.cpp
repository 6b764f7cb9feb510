#include "app/StndlPluginClientWnd.h"

#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "constants/ThemeColourTable.h"
#include "look/WindowManager.h"
#include "presets/UIState.h"

namespace cmn
{

StndlPluginClientWnd::StndlPluginClientWnd (StndlPluginFrameWnd& frameToUse)
    : frame (frameToUse)
{
    auto* holder = frame.getHolder();
    auto* processor = holder != nullptr ? holder->getProcessor() : nullptr;

    if (processor != nullptr)
        editor = processor->createEditorIfNeeded();

    if (auto* ed = editor.getComponent())
    {
        ed->addComponentListener (this);
        setSize (ed->getWidth(), ed->getHeight());
        addAndMakeVisible (ed);
        ed->setAlwaysOnTop (true);
        componentMovedOrResized (*ed, false, true);
    }
    else
    {
        setSize (cvb::UIState::defaultWidth, cvb::UIState::defaultHeight);
    }
}

StndlPluginClientWnd::~StndlPluginClientWnd()
{
    if (auto* ed = editor.getComponent())
    {
        ed->removeComponentListener (this);
        ed->processor.editorBeingDeleted (ed);
        delete ed;
    }
}

void StndlPluginClientWnd::resized()
{
    const auto area = getLocalBounds();

    if (auto* ed = editor.getComponent())
    {
        if (isFollowingEditor || ! ed->isResizable())
        {
            const auto origin = juce::Point<float>().transformedBy (ed->getTransform().inverted());
            ed->setTopLeftPosition (origin.roundToInt());
        }
        else if (auto* constrainer = ed->getConstrainer())
        {
            const auto old = ed->getBounds();
            constrainer->setBoundsForComponent (ed, area,
                                                old.getY() != 0 && area.getBottom() == old.getBottom(),
                                                old.getX() != 0 && area.getRight() == old.getRight(),
                                                old.getY() == 0 && area.getBottom() != old.getBottom(),
                                                old.getX() == 0 && area.getRight() != old.getRight());
        }
        else
        {
            ed->setBounds (area);
        }

        if (auto* top = getTopLevelComponent())
            top->repaint();

        // A size the editor did not take (a window manager's or a tool's resize
        // from outside) would leave an empty band: the window goes back to the
        // editor's size, once the resize that brought it here has finished.
        if (getWantedSize() != juce::Point<int> (area.getWidth(), area.getHeight()))
            askForEditorSize();
        else
            askedForOutsideSize = 0;
    }

    repaint();
}

void StndlPluginClientWnd::askForEditorSize()
{
    const auto size = juce::Point<int> (getWidth(), getHeight());

    if (size != outsideSize)
        askedForOutsideSize = 0;

    outsideSize = size;

    if (frame.isFullScreen() || askedForOutsideSize >= maxAsksForEditorSize)
        return;

    ++askedForOutsideSize;

    juce::Component::SafePointer<StndlPluginClientWnd> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* client = self.getComponent();

        if (client == nullptr)
            return;

        // While the window manager holds the window (maximised, full screen) it
        // answers every other size with its own: the background fills in until
        // it lets go, and its next resize brings the window back.
        if (auto* peer = client->frame.getPeer(); peer != nullptr && WindowManager::holdsWindowSize (*peer))
            return;

        client->followEditor();
    });
}

juce::Point<int> StndlPluginClientWnd::getWantedSize() const
{
    if (auto* ed = editor.getComponent())
    {
        const auto area = getLocalArea (ed, ed->getLocalBounds());
        return { juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()) };
    }

    return { getWidth(), getHeight() };
}

juce::Colour StndlPluginClientWnd::getBackgroundColour() const
{
    if (auto* ed = editor.getComponent())
        return ed->findColour (ThemeColours::toolbarBackground);

    if (auto* look = dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()))
        return look->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground);

    return findColour (juce::ResizableWindow::backgroundColourId);
}

void StndlPluginClientWnd::paint (juce::Graphics& g)
{
    // The window is opaque: what the editor does not cover (a size held from
    // outside, or no editor at all) is painted with the theme's background.
    if (auto* ed = editor.getComponent())
        g.excludeClipRegion (getLocalArea (ed, ed->getLocalBounds()));

    g.fillAll (getBackgroundColour());
}

void StndlPluginClientWnd::componentMovedOrResized (juce::Component&, bool, bool)
{
    followEditor();
}

void StndlPluginClientWnd::followEditor()
{
    const juce::ScopedValueSetter<bool> following (isFollowingEditor, true);

    if (editor != nullptr)
    {
        const auto size = getWantedSize();
        setSize (size.x, size.y);
    }
}

} // namespace cmn
