/*
 * Samples the processor's load on two display ticks and shows it as a percentage on the button and
 * as two graphs in a pop-up. The 500 ms tick writes a reading into the recent ring; the 1000 ms
 * tick carries the newest one over to the long ring and the button's text. Opening the pop-up
 * hands its repaint functions to the meter, which runs them after each sample; closing it puts
 * empty ones back. The graphs read the meter's own rings through references, so they must not be
 * painted once the meter is gone.
 */
#include "controls/CPUMeter.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/Fonts.h"
#include "look/WindowVisibility.h"
#include "look/widgets/IEditorContext.h"
#include "processor/SettingsFile.h"

namespace cmn
{

// displayTick() carries no hint of which period fired, so the 500 ms tick gets a client of its own
// beside the meter's 1000 ms one.
class CPUMeter::UpdateTimer : public DisplayTick::Client
{
public:
    explicit UpdateTimer (CPUMeter& m) : meter (m) {}

    void displayTick() override { meter.sampleLoad(); }

private:
    CPUMeter& meter;
};

//==============================================================================
CPUMeter::CPUMeter (IEditorContext& owner)
    : StatusBarButton (owner, {})
{
    icon = Icons::cpuMeter;
    setTooltip ("CPU usage");
    updateTimer = std::make_unique<UpdateTimer> (*this);
    updateTimer->startTicks (recentPeriodMs);
    startTicks (longPeriodMs);
}

CPUMeter::~CPUMeter()
{
    // The pop-up goes first because its graphs refer to the rings in this object. The timer is
    // reset by hand because, declared before the rings, it would otherwise be destroyed after them
    // and could still tick into them.
    closeCallOut();
    stopTicks();
    updateTimer.reset();
}

void CPUMeter::sampleLoad()
{
    const auto load = getEditor().getLoadMeasurer().getLoadAsProportion();
    // A negative load counts as 0 and an overrun is capped: 0.37 gives 37, 1.3 gives 100.
    const auto value = load < 0.0 ? 0.0f : (float) (juce::jmin (load, 1.0) * 100.0);

    const juce::ScopedLock sl (lock);
    recent.push (value);
    updateCPUGraph();
}

void CPUMeter::updateLongHistory()
{
    const juce::ScopedLock sl (lock);
    // The newest sample is taken as it stands, not averaged with the one before it, so a peak
    // between two long ticks can be missing from the long graph.
    const auto latest = recent.latest();
    longHistory.push (latest);
    updateCPUGraphLong();
    auto newText = juce::String (juce::roundToInt (latest)) + "%";

    // The same figure again changes nothing on screen; a window nobody sees is
    // brought up to date by the repaint that shows it again.
    if (newText != text)
    {
        text = std::move (newText);
        if (WindowVisibility::canBeSeen (*this))
            repaint();
    }
}

void CPUMeter::displayTick()
{
    updateLongHistory();
}

CPUMeter::History CPUMeter::getRecentHistory() const
{
    const juce::ScopedLock sl (lock);
    return recent;
}

CPUMeter::History CPUMeter::getLongHistory() const
{
    const juce::ScopedLock sl (lock);
    return longHistory;
}

std::unique_ptr<juce::Component> CPUMeter::createButtonCallOut()
{
    auto popup = std::make_unique<CPUMeterPopup> (*this);

    {
        const juce::ScopedLock sl (lock);
        updateCPUGraph = popup->getUpdateFunc();
        updateCPUGraphLong = popup->getUpdateFuncLongHistory();
    }

    juce::Component::SafePointer<CPUMeter> self (this);
    popup->onClose = [self]
    {
        // The pop-up may be destroyed after the meter; the pointer is then null and there is
        // nothing left to reset.
        if (self == nullptr)
            return;

        {
            const juce::ScopedLock sl (self->lock);
            self->updateCPUGraph = [] {};
            self->updateCPUGraphLong = [] {};
        }
        self->repaint();
    };
    return popup;
}

//==============================================================================
CPUMeter::CPUMeterPopup::CPUMeterPopup (CPUMeter& meter)
    : settings (meter.getEditor().getSettings())
{
    recentGraph = std::make_unique<CPUHistoryGraph> (recentPoints, meter.recent);
    longGraph = std::make_unique<CPUHistoryGraph> (longPoints, meter.longHistory);
    addAndMakeVisible (*recentGraph);
    addAndMakeVisible (*longGraph);

    const auto font = Fonts::fontOnSlot (Fonts::interBold).withHeight (14.0f);
    for (auto [label, caption] : { std::pair { &recentLabel, "CPU usage recent" },
                                   std::pair { &longLabel, "CPU usage last 5 minutes" } })
    {
        label->setText (caption, juce::dontSendNotification);
        label->setFont (font);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    // Comes last: setting the size calls resized(), which dereferences both graphs.
    setSize (popupWidth, popupHeight);
}

CPUMeter::CPUMeterPopup::~CPUMeterPopup()
{
    // The member is emptied before the call, so the callback cannot run a second time.
    if (auto callback = std::exchange (onClose, nullptr))
        callback();
}

std::function<void()> CPUMeter::CPUMeterPopup::getUpdateFunc()
{
    // The meter keeps this function, so it holds a pointer that turns null when the graph is
    // deleted.
    juce::Component::SafePointer<juce::Component> graph (recentGraph.get());
    return [graph]
    {
        if (graph != nullptr)
            graph->repaint();
    };
}

std::function<void()> CPUMeter::CPUMeterPopup::getUpdateFuncLongHistory()
{
    juce::Component::SafePointer<juce::Component> graph (longGraph.get());
    return [graph]
    {
        if (graph != nullptr)
            graph->repaint();
    };
}

void CPUMeter::CPUMeterPopup::resized()
{
    // Fixed rows that keep their heights even when the pop-up is smaller.
    auto top = popupTopMargin;
    const auto nextRow = [&] (int height)
    {
        const auto row = getLocalBounds().withY (top).withHeight (height);
        top += height;
        return row;
    };
    recentLabel.setBounds (nextRow (popupCaptionHeight));
    recentGraph->setBounds (nextRow (popupGraphHeight));
    longLabel.setBounds (nextRow (popupCaptionHeight));
    longGraph->setBounds (nextRow (popupGraphHeight));
}

//==============================================================================
CPUMeter::CPUHistoryGraph::CPUHistoryGraph (int pointsToShow, const History& historyToShow)
    : points (pointsToShow),
      history (historyToShow)
{
}

CPUMeter::CPUHistoryGraph::~CPUHistoryGraph() = default;

void CPUMeter::CPUHistoryGraph::resized()
{
    plot = getLocalBounds().reduced (graphInset);
    clipShape.clear();
    clipShape.addRoundedRectangle (plot.toFloat(), graphCorner);
}

void CPUMeter::CPUHistoryGraph::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clipShape);

    g.setColour (findColour (ThemeColours::levelMeterTrack));
    g.fillRect (plot);

    const auto px = (float) plot.getX();
    const auto pw = (float) plot.getWidth();
    const auto ph = (float) plot.getHeight();
    const auto bottom = (float) plot.getBottom();
    const auto mask = history.capacity - 1;

    // The points values written before the newest one, oldest first.
    juce::Path curve;
    curve.startNewSubPath (px, bottom);
    for (int i = 0; i < points; ++i)
    {
        // Unsigned wrap-around and the mask keep the index inside the ring, even before it has
        // filled, when unwritten slots read as 0. With 300 writes, 200 points and 256 slots it
        // runs from 99 up to 255, then from 0 to 42; the newest value, in slot 43, is left out.
        const auto index = (history.writeCount - 1 - (size_t) points + (size_t) i) & mask;
        const auto value = history.values[index];
        // In a plot 200 px wide and 38 px high, 200 points lie 1 px apart, the last on the right
        // edge, and a load of 50 sits 19 px above the bottom.
        curve.lineTo (px + (float) (i + 1) * pw / (float) points, bottom - value * 0.01f * ph);
    }

    // The fill closes a copy, so the outline stroked below has no line along the bottom.
    auto area = curve;
    area.lineTo (px + pw, bottom);
    area.lineTo (px, bottom);
    area.closeSubPath();

    const auto active = findColour (ThemeColours::levelMeterActive);
    g.setColour (active.withAlpha ((juce::uint8) 0x4c));
    g.fillPath (area);
    g.setColour (active);
    g.strokePath (curve, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace cmn
