#include "TestHelpers.h"
#include "app/SaveFailureNotes.h"
#include "app/StndlStateSaver.h"
#include "effects/product/MudHowlProcessor.h"
#include "processor/NonParamsValueTreeState.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// The saver's period here; slow builds stretch it with the tests' other times, so that the
// notices that follow one change still land inside the period it opened.
const int testPeriodMs = testhelpers::scaledMs (150);

void settle (int ms)
{
    testhelpers::runMessageLoopUntil ([] { return false; }, ms);
}

/** The product processor and a device manager that opens nothing, settled, with
    a saver over them that counts its saves and when they came. */
struct SaverRig
{
    SaverRig()
    {
        // What building the processor posts is heard before the saver listens.
        settle (300);
        saver = std::make_unique<cmn::StndlStateSaver> (processor, devices, [this] { saves.push_back (juce::Time::getMillisecondCounterHiRes()); },
                                                         testPeriodMs);
    }

    juce::AudioProcessorParameter& knob()
    {
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == "sustainParam")
                return *p;
        throw std::runtime_error ("no sustain knob");
    }

    MudHowlProcessor processor;
    juce::AudioDeviceManager devices;
    std::vector<double> saves;
    std::unique_ptr<cmn::StndlStateSaver> saver;
};

struct RenameAction final : juce::UndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
};
} // namespace

// Every kind of change to what the program stores brings one save a period
// later; before and after it, no timer runs.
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
              auto& view = *r.processor.getNonParamsState();
              view.replaceState (view.copyState());
              settle (50);
              r.saves.clear();
              view.state.setProperty ("view_mode", 3, nullptr);
          } },
        { "a device change", [] (SaverRig& r) { r.devices.sendChangeMessage(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SaverRig rig;

        // Nothing changed: nothing waits and nothing is saved.
        settle (2 * testPeriodMs);
        EXPECT_FALSE (rig.saver->hasUnsavedChange());
        EXPECT_TRUE (rig.saves.empty());

        const auto changedAt = juce::Time::getMillisecondCounterHiRes();
        c.change (rig);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.saver->hasUnsavedChange() || ! rig.saves.empty(); }));
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! rig.saves.empty(); }));
        // Not at once (JUCE's timers may come a few milliseconds early).
        EXPECT_GE (rig.saves[0] - changedAt, testPeriodMs / 2);

        settle (2 * testPeriodMs);
        EXPECT_EQ (rig.saves.size(), 1u);
        EXPECT_FALSE (rig.saver->hasUnsavedChange());
    }
}

// Changes that never stop are saved once per period, not put off until they stop.
TEST (StndlStateSaver, ASteadyStreamOfChangesIsSavedOncePerPeriod)
{
    SaverRig rig;
    const auto end = juce::Time::getMillisecondCounterHiRes() + testhelpers::scaledMs (8 * testPeriodMs);

    for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
    {
        rig.knob().setValueNotifyingHost ((float) (i % 10) / 10.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_GE (rig.saves.size(), 2u);
    for (size_t i = 1; i < rig.saves.size(); ++i)
        EXPECT_GE (rig.saves[i] - rig.saves[i - 1], testPeriodMs / 2) << i;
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
