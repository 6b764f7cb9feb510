#include "app/StndlPluginClientWnd.h"

#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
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
        if (isFollowingEditor)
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
        if (const auto shown = getLocalArea (ed, ed->getLocalBounds());
            ! frame.isFullScreen() && (shown.getWidth() != area.getWidth() || shown.getHeight() != area.getHeight()))
        {
            juce::Component::SafePointer<StndlPluginClientWnd> self (this);
            juce::MessageManager::callAsync ([self]
            {
                if (auto* client = self.getComponent())
                    client->followEditor();
            });
        }
    }

    repaint();
}

void StndlPluginClientWnd::paint (juce::Graphics& g)
{
    // The editor covers everything when there is one; the window is opaque, so
    // the surface must be painted when there is none.
    if (editor == nullptr)
        if (auto* look = dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()))
            g.fillAll (look->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
}

void StndlPluginClientWnd::componentMovedOrResized (juce::Component&, bool, bool)
{
    followEditor();
}

void StndlPluginClientWnd::followEditor()
{
    const juce::ScopedValueSetter<bool> following (isFollowingEditor, true);

    if (auto* ed = editor.getComponent())
    {
        const auto area = getLocalArea (ed, ed->getLocalBounds());
        setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    }
}

} // namespace cmn
