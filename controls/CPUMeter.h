#pragma once

#include "controls/StatusBarButton.h"
#include "look/DisplayTick.h"

#include <functional>
#include <memory>
#include <vector>

namespace cmn
{

class SettingsFile;

/**
    The CPU call-out button: the processor's load as a whole percentage beside
    the CPU icon, and a pop-up with two load graphs, the recent load (200
    samples taken every 500 ms) and the last five minutes (300 samples taken
    every second).

    The load is the processor's smoothed one (the load measurer's proportion of
    the block time, 1.0 the whole block); overruns above 1 show as 100 %. Both
    samplings ride the shared display tick for the meter's whole life, so reopening the pop-up shows what
    was gathered meanwhile. Message thread; nothing here waits on the audio
    thread.
*/
class CPUMeter : public StatusBarButton,
                 private DisplayTick::Client
{
public:
    /** A ring of load values in percent; capacity is a power of two. */
    struct History
    {
        explicit History (size_t capacityToUse) : capacity (capacityToUse), values (capacityToUse, 0.0f) {}

        void push (float value) { values[writeCount++ & (capacity - 1)] = value; }

        /** The newest value; 0 before the first. */
        float latest() const { return values[(writeCount - 1) & (capacity - 1)]; }

        size_t capacity;
        std::vector<float> values;
        size_t writeCount = 0;
    };

    /** One load graph of the pop-up. */
    class CPUHistoryGraph : public juce::Component
    {
    public:
        CPUHistoryGraph (int points, const History& history);
        ~CPUHistoryGraph() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        const int points;
        const History& history;
        juce::Rectangle<int> plot;
        juce::Path clipShape;
    };

    /** The pop-up: a label and a graph for each history. */
    class CPUMeterPopup : public juce::Component
    {
    public:
        explicit CPUMeterPopup (CPUMeter& meter);
        ~CPUMeterPopup() override;

        std::function<void()> onClose = [] {};

        /** Repaint the recent and the long graph. */
        std::function<void()> getUpdateFunc();
        std::function<void()> getUpdateFuncLongHistory();

        CPUHistoryGraph& getRecentGraph() noexcept { return *recentGraph; }
        CPUHistoryGraph& getLongGraph() noexcept { return *longGraph; }

        void resized() override;

    private:
        std::shared_ptr<SettingsFile> settings;
        juce::Label recentLabel, longLabel;
        std::unique_ptr<CPUHistoryGraph> recentGraph, longGraph;
    };

    explicit CPUMeter (IEditorContext& editor);
    ~CPUMeter() override;

    std::unique_ptr<juce::Component> createButtonCallOut() override;

    /** Takes one recent sample of the processor's load (the 500 ms tick). */
    void sampleLoad();

    /** Moves the newest recent sample into the long history and the text (the 1000 ms tick). */
    void updateLongHistory();

    /** Copies of the histories. */
    History getRecentHistory() const;
    History getLongHistory() const;

    /** Run after each recent and each long-history sample; do nothing unless
        the pop-up is open. */
    std::function<void()> updateCPUGraph = [] {};
    std::function<void()> updateCPUGraphLong = [] {};

    static constexpr int recentPeriodMs = 500;
    static constexpr int longPeriodMs = 1000;
    static constexpr int recentPoints = 200;
    static constexpr int longPoints = 300;

    /** The pop-up's layout: a caption and a graph for each history, stacked. */
    static constexpr int popupWidth = 212;         ///< px
    static constexpr int popupHeight = 150;        ///< px, the two rows and 4 px below them
    static constexpr int popupTopMargin = 6;       ///< px, above the first caption
    static constexpr int popupCaptionHeight = 20;  ///< px, one caption row
    static constexpr int popupGraphHeight = 50;    ///< px, one graph, rings included
    static constexpr int graphInset = 6;           ///< px, from the graph's edge to its plot
    static constexpr float graphCorner = 3.75f;    ///< px, the plot's rounded corners

private:
    class UpdateTimer;

    void displayTick() override;

    std::unique_ptr<UpdateTimer> updateTimer;
    juce::CriticalSection lock;
    History recent { 256 };
    History longHistory { 512 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPUMeter)
};

} // namespace cmn
