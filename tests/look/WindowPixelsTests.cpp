#include "look/WindowPixels.h"

#include "RenderTestHelpers.h"
#include "app/DesktopProbes.h"
#include "controls/LevelFader.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace
{
/** Black, with white bands across it near its top and its bottom. */
struct LinesAcross : juce::Component
{
    static constexpr float lines[] { 6.0f, 86.0f };
    static constexpr float thickness = 3.0f;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        for (const auto y : lines)
            g.fillRect (0.0f, y, (float) getWidth(), thickness);
    }

    void mouseMove (const juce::MouseEvent& e) override { seen = e.position; }

    std::optional<juce::Point<float>> seen;
};
} // namespace

// At 75 % a window of 99 units is 74 pixels tall: JUCE paints it at 74/99
// pixels a unit, an OpenGL context that paints it at 75/99 into a buffer of 75
// rows that loses its top row to the window, and the pointer is mapped at
// 0.75. toPaintedPixels says where the window shows bands painted either way,
// to a tenth of a row (each one's middle, read off the screen):
// near the top the two paintings lie a row apart, near the bottom each lies a
// quarter of a row from the view scale's place. toPointerPixels says where
// JUCE puts a pointer it is handed in physical pixels.
TEST (WindowPixels, TheMapsSayWhereTheWindowShowsAComponentAndWhereJUCEPutsThePointer)
{
    MUDHOWL_REQUIRE_DISPLAY();
    using namespace rendertest;

    for (const auto openGL : { false, true })
    {
        SCOPED_TRACE (openGL ? "painted by an OpenGL context" : "painted by JUCE");
        juce::Desktop::getInstance().setGlobalScaleFactor (0.75f);
        {
            DesktopTarget target;
            target.setSize (200, 99);
            LinesAcross lines;
            lines.setBounds (0, 3, 200, 96);
            target.addAndMakeVisible (lines);

            // The context comes while a renderer is drawable.
            ProbeManager manager;
            cmn::LevelFader owner (&manager, true);
            cmn::LevelFader::LevelBar bar (owner);
            bar.setBounds (150, 10, 40, 10);
            target.addAndMakeVisible (bar);
            if (openGL)
            {
                manager.registerNvgRenderer (&bar);
                manager.attachTo (target);
                ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return bar.isTextureReady(); }, 10000));
                ASSERT_TRUE (manager.waitForFrames (3));
            }

            auto* peer = target.getPeer();
            ASSERT_NE (peer, nullptr);
            ASSERT_EQ (peer->getBounds().getHeight(), 74);
            const auto origin = testhelpers::placeOnScreen ((unsigned long) peer->getNativeHandle());
            ASSERT_TRUE (origin.has_value());

            // Each band's middle, off the light of its rows down a column left
            // of the bar: its first row lit in part, its edge there, and as many
            // rows on as the light adds up to. The top half of the window below
            // the lines' own top holds the one band, the bottom half the other.
            juce::Image screen;
            const auto middleOfBand = [&screen] (int from, int to)
            {
                std::optional<double> edge;
                double light = 0.0;
                for (int y = from; y < to; ++y)
                {
                    const auto l = (double) screen.getPixelAt (20, y).getBrightness();
                    if (l > 0.0 && ! edge.has_value())
                        edge = y + 1.0 - l;
                    light += l;
                }
                return edge.has_value() ? *edge + light / 2.0 : -1.0;
            };
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
            {
                screen = testhelpers::grabScreen ({ origin->x, origin->y, 100, 74 });
                return middleOfBand (3, 37) > 0.0 && middleOfBand (37, 74) > 0.0;
            }, 5000)) << "the lines are not on the screen";

            for (const auto& [y, from, to] : { std::tuple { LinesAcross::lines[0], 3, 37 }, std::tuple { LinesAcross::lines[1], 37, 74 } })
            {
                const auto shown = juce::Point<float> (20.0f, y + LinesAcross::thickness / 2.0f).transformedBy (cmn::toPaintedPixels (lines));
                EXPECT_NEAR (middleOfBand (from, to), shown.y, 0.1) << "the band at " << y;
            }

            // From elsewhere first: JUCE tells of a move only, and the window
            // before this one may have had the pointer at this very place.
            for (const auto at : { juce::Point<float> (1.0f, 1.0f), juce::Point<float> (30.0f, 50.0f) })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::Time::currentTimeMillis());
            ASSERT_TRUE (lines.seen.has_value());
            const auto pointer = lines.seen->transformedBy (cmn::toPointerPixels (lines));
            EXPECT_NEAR (pointer.x, 30.0f, 1.0e-3f);
            EXPECT_NEAR (pointer.y, 50.0f, 1.0e-3f);

            if (openGL)
            {
                manager.detach();
                manager.unregisterNvgRenderer (&bar);
            }
        }
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
}
