// The plate's faders handled as a hand does, through the X server, on a
// desktop with a window manager (openbox) and no compositor:
// tests/app/run_window_manager_tests.sh runs them on a display of their own.
#include "PrintedScale.h"
#include "RealKeys.h"
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "editor/EditorTestHelpers.h"
#include "editor/UpdateTestHelpers.h"

#include "constants/ThemeColourTable.h"
#include "controls/panels/MudHowlControlPanelCompact.h"
#include "presets/UIState.h"
#include "processor/VolumeFaderParameter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace
{
using Law = cvb::VolumeFaderParameter;
using Fader = cmn::PluginControlPanelCompact::VolumeSlider;

/** The product editor in a window of its own on the desktop, at a view scale. */
struct PlateOnDesktop
{
    explicit PlateOnDesktop (float scale)
    {
        cmn::setUIStateProperty (processor.getUIState(), "view_scale", scale);
        editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
        if (editor == nullptr)
            throw std::runtime_error ("no editor");
        window = std::make_unique<editortest::TestWindow> (*editor);
        panel = dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel());
        if (panel == nullptr)
            throw std::runtime_error ("no plate");
    }

    ~PlateOnDesktop()
    {
        window.reset();
        editortest::closeEditor (processor);
    }

    float scale() const { return juce::Desktop::getInstance().getGlobalScaleFactor(); }

    /** Where a point of c lies on the screen, physical pixels. */
    juce::Point<int> onScreen (juce::Component& c, juce::Point<float> local) const
    {
        auto* peer = window->getPeer();
        const auto origin = peer != nullptr ? testhelpers::placeOnScreen ((unsigned long) peer->getNativeHandle()) : std::nullopt;
        if (! origin.has_value())
            return {};
        return *origin + (peer->getComponent().getLocalPoint (&c, local) * scale()).roundToInt();
    }

    /** Moves the pointer to a point of c, and waits until c has seen the
        pointer there (to the physical pixel). */
    testing::AssertionResult pointAt (juce::Component& c, juce::Point<float> local) const
    {
        struct Seen : juce::MouseListener
        {
            void mouseMove (const juce::MouseEvent& e) override { note (e); }
            void mouseEnter (const juce::MouseEvent& e) override { note (e); }
            void mouseDrag (const juce::MouseEvent& e) override { note (e); }
            void note (const juce::MouseEvent& e) { at = e.getEventRelativeTo (target).position; }

            juce::Component* target = nullptr;
            std::optional<juce::Point<float>> at;
        } seen;
        seen.target = &c;
        c.addMouseListener (&seen, true);

        // A pointer already there moves nowhere, and no event comes.
        const auto target = onScreen (c, local);
        const auto already = juce::Desktop::getInstance().getMainMouseSource().getRawScreenPosition().roundToInt() == target;
        const auto sent = realkeys::movePointer (target);
        const auto reached = [&] { return already || (seen.at.has_value() && seen.at->getDistanceFrom (local) <= 1.0f / scale()); };
        const auto arrived = sent && testhelpers::runMessageLoopUntil (reached, 2000);
        c.removeMouseListener (&seen);

        if (! sent)
            return testing::AssertionFailure() << "no test extension";
        if (! arrived)
            return testing::AssertionFailure() << "the pointer reached " << (seen.at.has_value() ? seen.at->toString() : "nothing")
                                               << ", not " << local.toString();
        return testing::AssertionSuccess();
    }

    /** Presses or releases the button and waits until c has seen it. */
    testing::AssertionResult button (juce::Component& c, bool down) const
    {
        if (! (down ? realkeys::pressButton() : realkeys::releaseButton()))
            return testing::AssertionFailure() << "no test extension";
        if (! testhelpers::runMessageLoopUntil ([&] { return c.isMouseButtonDown() == down; }, 2000))
            return testing::AssertionFailure() << (down ? "the press" : "the release") << " did not arrive";
        return testing::AssertionSuccess();
    }

    /** Waits until at least share of the pixels the screen shows over an area
        of c count: until what the program painted there has reached the X
        server. Where the area lies is asked anew each time, as the window
        manager may still be placing the window. */
    testing::AssertionResult waitForScreen (juce::Component& c, juce::Rectangle<float> local, float share,
                                            const std::function<bool (juce::Point<int>, juce::Colour)>& counts) const
    {
        float seen = 0.0f;
        juce::Rectangle<int> area;
        const auto enough = [&]
        {
            area = { onScreen (c, local.getTopLeft()), onScreen (c, local.getBottomRight()) };
            const auto screen = testhelpers::grabScreen (area);
            int counted = 0;
            for (int y = 0; y < screen.getHeight(); ++y)
                for (int x = 0; x < screen.getWidth(); ++x)
                    counted += counts (area.getPosition() + juce::Point<int> (x, y), screen.getPixelAt (x, y)) ? 1 : 0;
            seen = screen.isValid() ? (float) counted / (float) (screen.getWidth() * screen.getHeight()) : 0.0f;
            return seen >= share;
        };
        if (! testhelpers::runMessageLoopUntil (enough, 2000))
            return testing::AssertionFailure() << "only " << seen << " of " << area.toString() << " shows it";
        return testing::AssertionSuccess();
    }

    /** The window as the X server shows it on the screen. */
    juce::Image windowOnScreen() const
    {
        auto* peer = window->getPeer();
        const auto topLeft = onScreen (*window, {});
        const auto size = (window->getLocalBounds().toFloat() * scale()).toNearestInt();
        return peer != nullptr ? testhelpers::grabScreen (size + topLeft) : juce::Image();
    }

    /** A press of its own, never the second half of a double click (which
        returns a fader to 0 dB). */
    static void waitOutDoubleClick()
    {
        testhelpers::runMessageLoopUntil ([] { return false; }, juce::MouseEvent::getDoubleClickTimeout() + 100);
    }

    editortest::WrapperScope scope { true };
    MudHowlProcessor processor;
    cmn::PluginEditor* editor = nullptr;
    std::unique_ptr<editortest::TestWindow> window;
    MudHowlControlPanelCompact* panel = nullptr;
};

/** Whether two colours on the screen are one, to a few levels of rounding. */
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
}

double levelOf (const Fader& fader)
{
    return Law::positionToDb ((float) fader.getValue(), Fader::minDb);
}

/** The cap as drawn: its first and last row that hold paint down the fader's
    middle, in the fader's coordinates. */
juce::Range<float> drawnCap (Fader& fader, float scale)
{
    const auto image = fader.createComponentSnapshot (fader.getLocalBounds(), true, scale);
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (image.getWidth() / 2, y).getAlpha() > 128)
        {
            first = first < 0 ? y : first;
            last = y;
        }
    return { (float) first / scale, (float) (last + 1) / scale };
}

/** The program's own windows that the X server shows: every mapped window
    carrying its process id, at the top of the screen or in a window
    manager's frame. */
int ownWindowsShown()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;

    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    const auto ours = [&] (Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        auto owned = false;
        if (pidAtom != None
            && XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr && count == 1)
            owned = *reinterpret_cast<unsigned long*> (data) == (unsigned long) getpid();
        if (data != nullptr)
            XFree (data);

        XWindowAttributes attributes {};
        return owned && XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    };
    const auto children = [&] (Window w)
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree (display, w, &root, &parent, &list, &count) != 0 && list != nullptr)
        {
            found.assign (list, list + count);
            XFree (list);
        }
        return found;
    };

    int shown = 0;
    for (auto top : children (DefaultRootWindow (display)))
    {
        shown += ours (top) ? 1 : 0;
        for (auto inFrame : children (top))
            shown += ours (inFrame) ? 1 : 0;
    }

    XCloseDisplay (display);
    return shown;
}
} // namespace

// A fader's cap stands on the printed mark of its level. Pressed anywhere on
// the cap it stays there, and dragged by the distance between two printed
// marks it lands on the second one's level, at 100 and 150 %.
TEST (UnderWindowManager, AFaderCapStaysPutWhenGrabbedAndFollowsTheDragAlongThePrintedScale)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testhelpers::windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";

    struct Case
    {
        double place, dragTo;
    };
    // Towards the louder mark from -20 dB: a pixel of the pointer is 0.45 dB
    // towards -30 dB, and the cap cannot stand between two pixels.
    const Case cases[] { { 6.0, 0.0 }, { 0.0, -6.0 }, { -6.0, -12.0 }, { -20.0, -12.0 } };

    for (const auto scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        PlateOnDesktop desk (scale);
        ASSERT_FLOAT_EQ (desk.scale(), scale);
        auto& fader = desk.panel->getInputFader();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return fader.isShowing(); }));

        const auto marks = platetest::printedScale (*desk.editor, fader, true, scale).marks;
        ASSERT_EQ (marks.size(), std::size (platetest::printedLevels) + 1) << "marks printed beside the input fader";
        std::map<double, float> markAt;
        for (size_t i = 0; i < std::size (platetest::printedLevels); ++i)
            markAt[platetest::printedLevels[i]] = marks[i];

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("cap at " + juce::String (c.place) + " dB");
            fader.setValue (Law::dbToPosition (c.place), juce::sendNotificationSync);
            ASSERT_NEAR (levelOf (fader), c.place, 0.05);

            // JUCE lays a slider out in whole pixels, half a pixel from the
            // print at most, and the cap's rows are read at the screen's scale.
            const auto cap = drawnCap (fader, scale);
            EXPECT_NEAR (cap.getStart() + cap.getLength() / 2.0f, markAt[c.place], 1.5f) << "the cap stands off its mark";

            const auto middle = (float) fader.getWidth() / 2.0f;
            for (const auto& [where, y] : { std::pair { "centre", cap.getStart() + cap.getLength() / 2.0f },
                                            std::pair { "top edge", cap.getStart() + 2.0f },
                                            std::pair { "bottom edge", cap.getEnd() - 2.0f } })
            {
                SCOPED_TRACE (juce::String ("a press on the cap's ") + where);
                PlateOnDesktop::waitOutDoubleClick();
                ASSERT_TRUE (desk.pointAt (fader, { middle, y }));
                ASSERT_TRUE (desk.button (fader, true));
                EXPECT_NEAR (levelOf (fader), c.place, 0.1) << "pressed";
                ASSERT_TRUE (desk.button (fader, false));
                EXPECT_NEAR (levelOf (fader), c.place, 0.1) << "released";
            }

            SCOPED_TRACE ("a drag to the mark of " + juce::String (c.dragTo) + " dB");
            const auto from = cap.getStart() + cap.getLength() / 2.0f;
            const auto to = from + (markAt[c.dragTo] - markAt[c.place]);
            PlateOnDesktop::waitOutDoubleClick();
            ASSERT_TRUE (desk.pointAt (fader, { middle, from }));
            ASSERT_TRUE (desk.button (fader, true));
            for (int step = 1; step <= 6; ++step)
                ASSERT_TRUE (desk.pointAt (fader, { middle, from + (to - from) * (float) step / 6.0f }));
            ASSERT_TRUE (desk.button (fader, false));
            EXPECT_NEAR (levelOf (fader), c.dragTo, 0.2);
        }
    }
}

// While a fader shows its value, hovered or pressed, the bubble is part of the
// editor beside the fader: the program shows no window but its own main window,
// where a see-through one would be black without a compositor. It goes once
// the pointer lets go and leaves. What the screen shows meanwhile, in each
// theme, is saved for a person to look at: fader-bubble-*.png under
// build/screenshots/.
TEST (UnderWindowManager, AFadersValueBubbleIsDrawnInsideTheEditorBesideTheFader)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testhelpers::windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";

    for (const auto scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f));
        PlateOnDesktop desk (scale);
        desk.panel->getInputFader().setValue (Law::dbToPosition (-12.3), juce::sendNotificationSync);
        desk.panel->getOutputFader().setValue (Law::dbToPosition (3.0), juce::sendNotificationSync);
        // The window manager maps the window a moment after JUCE shows it.
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return desk.panel->isShowing() && ownWindowsShown() == 1; }))
            << ownWindowsShown() << " of the program's windows shown";

        for (const juce::String theme : { "Default", "Dark", "Light" })
        {
            SCOPED_TRACE (theme);
            updatetest::setTheme (theme);
            // The status row's free left end, below the plate, in the theme's colour.
            const juce::Rectangle<float> rowEnd (0.0f, (float) desk.panel->getHeight() - 20.0f, 16.0f, 16.0f);
            const auto ground = desk.panel->findColour (cmn::ThemeColours::toolbarBackground);
            ASSERT_TRUE (desk.waitForScreen (*desk.panel, rowEnd, 0.9f, [&] (auto, juce::Colour c) { return near (c, ground); }));

            for (auto [fader, name] : { std::pair { &desk.panel->getInputFader(), "input" },
                                        std::pair { &desk.panel->getOutputFader(), "output" } })
            {
                SCOPED_TRACE (name);
                const auto before = testhelpers::grabScreen();
                const auto showsItsBubble = [&, f = fader] (const juce::String& when)
                {
                    SCOPED_TRACE (when);
                    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return f->getCurrentPopupDisplay() != nullptr; }));
                    auto* bubble = f->getCurrentPopupDisplay();
                    ASSERT_NE (bubble, nullptr);
                    // Painted and on the screen: the plate and the meter no longer show where it stands.
                    ASSERT_TRUE (desk.waitForScreen (*bubble, bubble->getLocalBounds().toFloat(), 0.2f, [&] (juce::Point<int> p, juce::Colour c)
                                                     { return ! near (c, before.getPixelAt (p.x, p.y)); }));
                    EXPECT_EQ (ownWindowsShown(), 1);

                    EXPECT_FALSE (bubble->isOnDesktop());
                    const auto area = desk.editor->getLocalArea (bubble, bubble->getLocalBounds());
                    EXPECT_TRUE (desk.editor->getLocalBounds().contains (area)) << area.toString();
                    const auto faderArea = desk.editor->getLocalArea (f, f->getLocalBounds());
                    EXPECT_TRUE (area.intersects (faderArea.expanded (8))) << area.toString() << " is not beside " << faderArea.toString();
                    EXPECT_TRUE (updatetest::savePng (desk.windowOnScreen(), "fader-bubble-" + juce::String (name) + "-" + when + "-"
                                                                                 + theme + "-" + percent + ".png"));
                };

                const auto cap = drawnCap (*fader, scale);
                ASSERT_TRUE (desk.pointAt (*fader, { (float) fader->getWidth() / 2.0f, cap.getStart() + cap.getLength() / 2.0f }));
                showsItsBubble ("hovered");
                ASSERT_TRUE (desk.button (*fader, true));
                showsItsBubble ("pressed");
                ASSERT_TRUE (desk.button (*fader, false));
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([f = fader] { return f->getCurrentPopupDisplay() == nullptr; }))
                    << "the bubble stays after the press";

                ASSERT_TRUE (desk.pointAt (*desk.panel, desk.panel->getDisplayArea().getCentre().toFloat()));
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([f = fader] { return f->getCurrentPopupDisplay() == nullptr; }))
                    << "the bubble stays after the pointer left";
                EXPECT_EQ (ownWindowsShown(), 1);
                PlateOnDesktop::waitOutDoubleClick();
            }
        }
        updatetest::setTheme ("Default");
    }
}
