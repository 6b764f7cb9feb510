#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class StndlPluginFrameWnd;

/**
    The content of the standalone window: it holds the processor's editor, keeps
    it on top of its other children and follows its size, so that the window
    follows the editor. It owns the editor and deletes it, detached from the
    processor, when it goes. Without an editor it keeps the editor's default
    size and paints a plain surface.

    An editor the host may not resize keeps its size whatever size the window is
    given from outside: the window then goes back to the editor's size, unless
    the window manager holds it at a size of its own (maximised, full screen);
    meanwhile the theme's background fills what the editor leaves.

    Message thread.
*/
class StndlPluginClientWnd : public juce::Component,
                             private juce::ComponentListener
{
public:
    /** Asks the frame's processor for its editor and takes it in. */
    explicit StndlPluginClientWnd (StndlPluginFrameWnd& frame);
    ~StndlPluginClientWnd() override;

    /** The editor, or null when the processor made none. */
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.getComponent(); }

    /** The size the client wants: the editor's as shown (transform included), or
        its own without an editor. */
    juce::Point<int> getWantedSize() const;

    /** The colour the client paints where the editor does not cover it: the
        theme's background. */
    juce::Colour getBackgroundColour() const;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    /** Takes the editor's size (as shown, transform included). */
    void followEditor();

    /** Asks, on the next message, for the editor's size back after a size from
        outside; a window manager that keeps answering with the same other size
        is asked only a few times. */
    void askForEditorSize();

    /** Asks in a row for the editor's size against the same size from outside. */
    static constexpr int maxAsksForEditorSize = 3;

    bool isFollowingEditor = false;
    juce::Point<int> outsideSize;
    int askedForOutsideSize = 0;
    StndlPluginFrameWnd& frame;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginClientWnd)
};

} // namespace cmn
