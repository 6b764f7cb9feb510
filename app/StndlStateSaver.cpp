#include "app/StndlStateSaver.h"

#include "processor/NonParamsValueTreeState.h"
#include "processor/SettingsWrites.h"
#include "processor/plugin/PluginProcessor.h"

namespace cmn
{

StndlStateSaver::StndlStateSaver (juce::AudioProcessor& processorToWatch, juce::AudioDeviceManager& devicesToWatch,
                                  std::function<void()> saveToCall, int period)
    : processor (processorToWatch),
      devices (devicesToWatch),
      save (std::move (saveToCall)),
      periodMs (period)
{
    processor.addListener (this);
    devices.addChangeListener (this);

    if (auto* framework = dynamic_cast<PluginProcessor*> (&processor))
    {
        undoManager = &framework->getUndoManager();
        undoManager->addChangeListener (this);

        // The tree object itself, which keeps its listeners when the state is replaced.
        if (auto* view = framework->getNonParamsState())
        {
            viewValues = &view->state;
            viewValues->addListener (this);
        }
    }
}

StndlStateSaver::~StndlStateSaver()
{
    stopTimer();
    cancelPendingUpdate();

    if (viewValues != nullptr)
        viewValues->removeListener (this);

    if (undoManager != nullptr)
        undoManager->removeChangeListener (this);

    devices.removeChangeListener (this);
    processor.removeListener (this);
}

void StndlStateSaver::changed()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        triggerAsyncUpdate();
        return;
    }

    // Later changes ride on the save already due: a steady stream of them is
    // saved once per period, not put off until it stops.
    if (! isTimerRunning())
        startTimer (periodMs);
}

void StndlStateSaver::handleAsyncUpdate()
{
    changed();
}

void StndlStateSaver::timerCallback()
{
    stopTimer();

    // The run ends without the message thread: its last save alone writes.
    if (save && ! SettingsWrites::areStopped())
        save();
}

} // namespace cmn
