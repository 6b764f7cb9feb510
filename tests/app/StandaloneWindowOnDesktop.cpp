/*
 * Builds the standalone window at a chosen scale and theme, and compares the size and place the X
 * server reports with what the editor and JUCE expect. The waiting functions build on each other:
 * painted calls settles, settles first handles posted messages and then polls settled, and
 * shownAndSettled calls settles both before and after the first picture is painted. They return an
 * AssertionResult whose message tells which step failed. They run the message loop themselves, so
 * they belong on the message thread.
 */
#include "app/StandaloneWindowOnDesktop.h"

#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "app/StndlPluginClientWnd.h"
#include "constants/StateKeys.h"
#include "editor/PluginEditor.h"
#include "look/RenderManager.h"
#include "look/WindowManager.h"
#include "look/XWindowQueries.h"
#include "processor/plugin/PluginProcessor.h"

#include <atomic>

namespace testhelpers
{

WindowAtScale::WindowAtScale (float scale, const juce::String& theme)
{
    // The scale and theme go into the shared settings tree before the holder and the window are
    // built, so both are already there while these are constructed.
    auto& tree = settings->getSettingsTree();
    tree.setProperty (cmn::StateKeys::viewScale, scale, nullptr);
    tree.setProperty (cmn::StateKeys::themeName, theme, nullptr);
    holder = std::make_unique<cmn::StndlPluginHolder> (*cmn::getAppAdapter(), nullptr);
    if (auto* processor = dynamic_cast<cmn::PluginProcessor*> (holder->getProcessor()))
        processor->setViewScale (scale);
    window = std::make_unique<cmn::StndlPluginFrameWnd> ("Corvane-MudHowl", juce::Colour (0xff000000), holder.get(), settings);
    window->placeAndShow();
}

WindowAtScale::~WindowAtScale()
{
    // The window was given a plain pointer to the holder, so it must go first.
    window.reset();
    holder.reset();
    cmn::isStandaloneApp = false;
    // The scale factor belongs to the whole process; left as it is, it would also apply to a
    // window made later.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

juce::AudioProcessorEditor* WindowAtScale::editor() const
{
    return window->getClient()->getEditor();
}

unsigned long WindowAtScale::id() const
{
    auto* peer = window->getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

juce::Point<int> WindowAtScale::editorOnScreen() const
{
    const auto shown = window->getClient()->getWantedSize();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // The first of two steps: an editor that wants 1000 x 600 at a global scale of 1.5 gives 1500
    // x 900 here. The display's scale is applied below.
    const juce::Point<int> peerSize (juce::roundToInt ((float) shown.x * scale), juce::roundToInt ((float) shown.y * scale));

    // Then by the display's own scale, at the peer's place.
    auto* peer = window->getPeer();

    // Without a peer there is no place to choose a display by, so the size comes back without the
    // display's scale.
    if (peer == nullptr)
        return peerSize;

    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds().withSize (peerSize.x, peerSize.y));
    return { physical.getWidth(), physical.getHeight() };
}

juce::Point<int> WindowAtScale::onScreen() const
{
    auto* peer = window->getPeer();
    return peer != nullptr ? cmn::WindowManager::getSizeOnScreen (*peer) : juce::Point<int>();
}

bool WindowAtScale::settled() const
{
    auto* peer = window->getPeer();
    const auto place = placeOnScreen (id());

    // Until the window has a peer and a place on the server there is nothing to compare, and
    // callers go on polling.
    if (peer == nullptr || ! place.has_value())
        return false;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto size = onScreen();
    // Place and size both come from the screen, in physical pixels, whereas the peer's bounds are
    // in JUCE's logical units; hence the conversions below.
    const juce::Rectangle<int> shown (place->x, place->y, size.x, size.y);

    // Heard of, as JUCE reads it: at 1.5 or 2 times a place the window manager
    // chose may lie between two units (91 at twice, JUCE's 46, asked for at
    // 92), where no place JUCE asks for could bring it.
    return size == editorOnScreen() && (displays.logicalToPhysical (peer->getBounds()) == shown || displays.physicalToLogical (shown) == peer->getBounds());
}

void WindowAtScale::expectEditorSizeFor (int ms, const char* what) const
{
    // Mismatches are counted and reported once at the end, so a long run off the size gives one
    // failure and not one for each turn of about 10 ms.
    int samples = 0, off = 0;
    juce::Point<int> firstOff;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) scaledMs (ms);
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ++samples;
        if (onScreen() != editorOnScreen())
        {
            // The increment comes after the comparison, so only the first mismatch is kept.
            if (off++ == 0)
                firstOff = onScreen();
        }
    }
    // The editor's size in the message is read after the loop, so it may differ from the one an
    // earlier sample was compared with.
    EXPECT_EQ (off, 0) << what << ": " << off << " of " << samples << " samples off the editor's "
                       << editorOnScreen().toString() << ", first " << firstOff.toString();
}

testing::AssertionResult shownAndSettled (const WindowAtScale& w)
{
    if (! runMessageLoopUntil ([&] { return w.window->isShowing(); }))
        return testing::AssertionFailure() << "the window did not show";

    // JUCE may know the frame before the window manager has framed the
    // window: the program asks for it before it shows the window.
    const auto framed = [&]
    {
        auto* peer = w.window->getPeer();
        return peer != nullptr && peer->getFrameSizeIfPresent() && isInAFrame (w.id()) && w.onScreen() == w.editorOnScreen();
    };

    // With no window manager running no frame would ever come, so this wait is left out.
    if (windowManagerRuns() && ! runMessageLoopUntil (framed, 5000))
        return testing::AssertionFailure() << "the window manager did not frame the window";

    if (auto result = settles (w); ! result)
        return result;

    // A user sees the window only once it is painted, a frame after it shows;
    // on a loaded machine that frame may come after the test's next step, and
    // would undo a move made meanwhile: the first picture is made here.
    auto* peer = w.window->getPeer();

    if (peer == nullptr || ! paintFirstPicture (*peer))
        return testing::AssertionFailure() << "the window could not be painted";

    // Painting runs after the first check, so the place and size are checked once more before the
    // caller goes on.
    return settles (w);
}

testing::AssertionResult settles (const WindowAtScale& w)
{
    handlePostedMessages();

    if (runMessageLoopUntil ([&] { return w.settled(); }, 5000))
        return testing::AssertionSuccess();

    // A window without a place is shown as 0, 0 in the message.
    const auto place = placeOnScreen (w.id()).value_or (juce::Point<int>());
    auto* peer = w.window->getPeer();
    return testing::AssertionFailure() << "the window did not settle: on screen " << w.onScreen().toString() << " at " << place.toString()
                                       << ", editor " << w.editorOnScreen().toString() << ", asked for "
                                       << (peer != nullptr ? peer->getBounds().toString() : juce::String ("nothing"));
}

testing::AssertionResult painted (const WindowAtScale& w)
{
    if (auto result = settles (w); ! result)
        return result;

    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
    // With no editor, or one of another type, there is no renderer to ask, and a settled window is
    // enough.
    auto* renderer = editor != nullptr ? editor->getRenderManager() : nullptr;

    if (renderer != nullptr && ! runMessageLoopUntil ([&] { return ! renderer->isFrameAwaited(); }, 5000))
        return testing::AssertionFailure() << "the editor's frame was not drawn";

    // Handles what was posted while the frame was being drawn.
    handlePostedMessages();
    return testing::AssertionSuccess();
}

void handlePostedMessages()
{
    // Messages are handled in the order they were posted.
    auto handled = std::make_shared<std::atomic<bool>> (false);
    // The flag is shared with the message and not captured by reference: if the wait below times
    // out, the message may still run after this function has returned.
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    runMessageLoopUntil ([&] { return handled->load(); }, 5000);
}

void waitForTheServersAnswers()
{
    if (auto* display = cmn::jucesDisplay())
        answerEverySentRequest (display);

    // Comes after the server's answers, so that messages posted while they were awaited are
    // handled too.
    handlePostedMessages();
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A juce::FileOutputStream writes at the end of an existing file, so without this a new
    // picture would follow the bytes of the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // The conditions are tried in order: an invalid image or a file that did not open fails the
    // test before anything is written.
    EXPECT_TRUE (image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

testing::AssertionResult insideWorkArea (const cmn::StndlPluginFrameWnd& window)
{
    const auto work = cmn::WindowManager::getWorkArea (window.getScreenBounds());
    // The frame counts as part of the window: with a title bar of 30 px, a window at y = 10
    // reaches up to -20 and lies outside a work area that begins at 0.
    const auto outer = cmn::WindowManager::getFrameSize (window).addedTo (window.getScreenBounds());

    if (work.contains (outer))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "window " << outer.toString() << ", work area " << work.toString();
}

} // namespace testhelpers
