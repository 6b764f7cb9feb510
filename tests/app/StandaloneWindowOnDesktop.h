#pragma once

// The standalone window as the application builds it, on a real X server, and
// what the tests of its behaviour on the desktop share.

#include "TestHelpers.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "processor/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

namespace testhelpers
{

/** The standalone window as the application builds it, started at a scale and
    in a theme, and placed and shown. */
struct WindowAtScale
{
    explicit WindowAtScale (float scale, const juce::String& theme = "Default");
    ~WindowAtScale();

    juce::AudioProcessorEditor* editor() const;

    /** The X window of the client (0 before it is on the desktop). */
    unsigned long id() const;

    /** The editor's size on the screen, in physical pixels, rounded as JUCE does. */
    juce::Point<int> editorOnScreen() const;

    /** The client window's size as the X server has it. */
    juce::Point<int> onScreen() const;

    /** Whether every request for the window's place and size has been served:
        the X server has the window at the editor's size, and where and as
        large as JUCE last asked for it or heard of it. */
    bool settled() const;

    /** Runs the message loop for ms and checks the client window at every turn. */
    void expectEditorSizeFor (int ms, const char* what) const;

    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getInstance();
    std::unique_ptr<cmn::StndlPluginHolder> holder;
    std::unique_ptr<cmn::StndlPluginFrameWnd> window;
};

/** Waits until the window shows and, where a window manager runs, has framed
    it, so that its real frame counts; then until it has settled and has its
    first picture. */
testing::AssertionResult shownAndSettled (const WindowAtScale& w);

/** Waits until every message posted so far has been handled (a size the
    program asks for on the next message among them), and then until the
    window has settled (WindowAtScale::settled). */
testing::AssertionResult settles (const WindowAtScale& w);

/** Waits until what the window shows on the screen is painted: it has
    settled, and no frame of the editor's OpenGL context is awaited. */
testing::AssertionResult painted (const WindowAtScale& w);

/** Runs the message loop until every message posted before the call has been
    handled. */
void handlePostedMessages();

/** Waits until the X server has answered every request sent so far on
    JUCE's connection: an error among them has reached the error handler. */
void waitForTheServersAnswers();

/** Saves a picture as screenshots/<name>.png beside the test binary (the build folder). */
void saveScreenshot (const juce::Image& image, const juce::String& name);

/** Whether the window, the window manager's frame included, lies inside the work area. */
testing::AssertionResult insideWorkArea (const cmn::StndlPluginFrameWnd& window);

} // namespace testhelpers
