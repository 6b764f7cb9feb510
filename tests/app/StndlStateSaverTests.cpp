#include "TestHelpers.h"
#include "app/SaveFailureNotes.h"
#include "app/StndlStateSaver.h"
#include "effects/product/MudHowlProcessor.h"
#include "processor/NonParamsValueTreeState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// The saver's period here; slow builds stretch it with the tests' other times.
constexpr int periodMs = 150;
const int testPeriodMs = testhelpers::scaledMs (periodMs);

void settle (int ms)
{
    testhelpers::runMessageLoopUntil ([] { return false; }, ms);
}

/** Everything the saver is told, heard beside it from the same sources (the
    processor, its undo history and view values, the device manager), and its
    saves, in the order they came. A change may bring notices later than the
    saver's period: a parameter's value reaches the parameter tree, and so the
    undo history, on the tree clock's next tick, up to half a second later, and
    a loaded machine may run that tick after the save. So whether a save was
    due is judged against what the saver had heard, not against the clock. */
struct Heard final : juce::AudioProcessorListener,
                     juce::ChangeListener,
                     juce::ValueTree::Listener
{
    struct Event
    {
        bool save;
        double ms;
    };

    void note (bool save)
    {
        const std::scoped_lock sl (lock);
        events.push_back ({ save, juce::Time::getMillisecondCounterHiRes() });
    }

    std::vector<Event> copy()
    {
        const std::scoped_lock sl (lock);
        return events;
    }

    /** Whether a notice came from mark on, and a save after the last notice. */
    bool savedSince (size_t mark)
    {
        const std::scoped_lock sl (lock);
        return events.size() > mark && events.back().save
            && std::any_of (events.begin() + (std::ptrdiff_t) mark, events.end(), [] (const Event& e) { return ! e.save; });
    }

    size_t size()
    {
        const std::scoped_lock sl (lock);
        return events.size();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { note (false); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { note (false); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { note (false); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note (false); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note (false); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note (false); }
    void valueTreeRedirected (juce::ValueTree&) override { note (false); }

    std::mutex lock;
    std::vector<Event> events;
};

/** The product processor and a device manager that opens nothing, settled, with
    a saver over them and what it was told and did. */
struct SaverRig
{
    SaverRig()
    {
        // What building the processor posts is mostly heard before the saver listens.
        settle (300);
        processor.addListener (&heard);
        devices.addChangeListener (&heard);
        processor.getUndoManager().addChangeListener (&heard);
        processor.getNonParamsState()->state.addListener (&heard);
        saver = std::make_unique<cmn::StndlStateSaver> (processor, devices, [this] { heard.note (true); }, testPeriodMs);
    }

    ~SaverRig()
    {
        saver.reset();
        processor.getNonParamsState()->state.removeListener (&heard);
        processor.getUndoManager().removeChangeListener (&heard);
        devices.removeChangeListener (&heard);
        processor.removeListener (&heard);
    }

    juce::AudioProcessorParameter& knob()
    {
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == "sustainParam")
                return *p;
        throw std::runtime_error ("no sustain knob");
    }

    int saves()
    {
        const auto events = heard.copy();
        return (int) std::count_if (events.begin(), events.end(), [] (const Heard::Event& e) { return e.save; });
    }

    /** Whether the saves kept the rule against what the saver was told: each
        save had news, a notice since the save before; it came no sooner than a
        period after the first of that news (JUCE's timers may come a few
        milliseconds early); and the timer runs exactly while news waits. */
    ::testing::AssertionResult keptTheRule()
    {
        std::optional<double> news;
        int saveNumber = 0;

        for (const auto& e : heard.copy())
        {
            if (! e.save)
            {
                news = news.value_or (e.ms);
                continue;
            }

            ++saveNumber;
            if (! news.has_value())
                return ::testing::AssertionFailure() << "save " << saveNumber << " came with nothing new to save";
            if (e.ms - *news < testPeriodMs / 2)
                return ::testing::AssertionFailure() << "save " << saveNumber << " came " << e.ms - *news << " ms after the news it saved";
            news.reset();
        }

        if (news.has_value() != saver->hasUnsavedChange())
            return ::testing::AssertionFailure() << (news.has_value() ? "a change waits with no save due" : "a save is due with nothing to save");
        return ::testing::AssertionSuccess();
    }

    MudHowlProcessor processor;
    juce::AudioDeviceManager devices;
    Heard heard;
    std::unique_ptr<cmn::StndlStateSaver> saver;
};

struct RenameAction final : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};
} // namespace

// Every kind of change to what the program stores brings a save a period
// later, and the timer stops with it. A save comes only with news since the
// save before: a change's own later notice that comes after its save (its
// value reaching the parameter tree on a late tick of the tree clock) brings
// one more, and nothing brings a save of nothing.
TEST (StndlStateSaver, EveryKindOfChangeIsSavedOnceAPeriodLater)
{
    const struct
    {
        const char* what;
        std::function<void (SaverRig&)> change;
    } cases[] = {
        { "a knob turned", [] (SaverRig& r) { r.knob().setValueNotifyingHost (0.9f); } },
        { "a parameter set on another thread", [] (SaverRig& r) { std::thread ([&] { r.knob().setValueNotifyingHost (0.2f); }).join(); } },
        { "an edit in the undo history (chain edits, preset loads)", [] (SaverRig& r) { r.processor.getUndoManager().perform (new RenameAction()); } },
        { "a preset load told to the host", [] (SaverRig& r) { r.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true)); } },
        { "a view value", [] (SaverRig& r) { r.processor.getNonParamsState()->state.setProperty ("view_mode", 2, nullptr); } },
        { "a view value after a restore replaced the tree",
          [] (SaverRig& r)
          {
              // The restore is saved first, so that only the view value can bring the next save.
              auto& view = *r.processor.getNonParamsState();
              const auto mark = r.heard.size();
              view.replaceState (view.copyState());
              ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return r.heard.savedSince (mark) && ! r.saver->hasUnsavedChange(); }));
              view.state.setProperty ("view_mode", 3, nullptr);
          } },
        { "a device change", [] (SaverRig& r) { r.devices.sendChangeMessage(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SaverRig rig;

        // Nothing changed: nothing is saved, and no timer runs but for news.
        settle (2 * testPeriodMs);
        EXPECT_TRUE (rig.keptTheRule());

        const auto mark = rig.heard.size();
        c.change (rig);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.heard.savedSince (mark) && ! rig.saver->hasUnsavedChange(); }))
            << "the change is saved and the timer stops";

        settle (2 * testPeriodMs);
        EXPECT_TRUE (rig.keptTheRule());
    }
}

// Changes that never stop are saved once per period, not put off until they stop.
TEST (StndlStateSaver, ASteadyStreamOfChangesIsSavedOncePerPeriod)
{
    SaverRig rig;
    int turns = 0;

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&]
    {
        rig.knob().setValueNotifyingHost ((float) (turns++ % 10) / 10.0f);
        return rig.saves() >= 3;
    }, 40 * periodMs)) << "saves while the knob turns: " << rig.saves();
    EXPECT_TRUE (rig.keptTheRule());
}

TEST (SaveFailureNotes, EachCauseIsNewsOnceUntilTheFileSavesAgain)
{
    const auto fail = [] (const char* why) { return juce::Result::fail (why); };
    const struct
    {
        juce::Result result;
        bool news;
    } steps[] = {
        { juce::Result::ok(), false },
        { fail ("Not a directory"), true },
        { fail ("Not a directory"), false },
        { fail ("No space left on device"), true },
        { fail ("Not a directory"), false },
        { juce::Result::ok(), false },
        { fail ("Not a directory"), true },
    };

    cmn::SaveFailureNotes notes;
    int n = 0;
    for (const auto& step : steps)
        EXPECT_EQ (notes.isNews (step.result), step.news) << "step " << n++;
}
