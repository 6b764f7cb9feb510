/*
 * Builds the pedal face's controls from the processor's parameters and keeps the lamp in step with
 * bypass. createParameterControls picks parameters by ID and starts listening only when the
 * controls are in place. From then on a bypass change travels through an atomic flag and an
 * asynchronous update to applyLampRule, which reads the current value and chooses the lamp's
 * frame.
 */
#include "controls/panels/MudHowlCtrlPanel.h"

#include "constants/ParamIDs.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "look/EmbeddedPictures.h"
#include "look/widgets/IEditorContext.h"
#include "resources/EmbeddedResources.h"

#include <limits>

namespace
{
juce::Rectangle<double> rect (const double (&r)[4])
{
    return { r[0], r[1], r[2], r[3] };
}

std::unique_ptr<cmn::ControlImageStrip> strip (int id, const double (&r)[4], const int (&frame)[2])
{
    return std::make_unique<cmn::ControlImageStrip> (id, rect (r), juce::Rectangle<int> (frame[0], frame[1]));
}
} // namespace

MudHowlCtrlPanel::MudHowlCtrlPanel (cmn::IEditorContext& owner)
    : cmn::PluginControlPanel (owner, cmn::loadEmbeddedImage (EmbeddedResourceIds::pedalFace), pictureScale)
{
}

MudHowlCtrlPanel::~MudHowlCtrlPanel()
{
    // Unregistering comes first, so that no later callback can trigger a new update once the
    // pending one is cancelled.
    for (auto* p : listenedParameters)
        p->removeListener (this);
    cancelPendingUpdate();
}

void MudHowlCtrlPanel::createParameterControls()
{
    for (auto* p : editor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();

        if (id == cmn::ParamIDs::bypass)
        {
            bypassParameter = ranged;
            listenedParameters.add (ranged);

            auto* toggle = controls.add (std::make_unique<cmn::ParamSwitch> (
                &editor, *ranged, strip (EmbeddedResourceIds::bypassSwitchStrip, toggleBounds, toggleFrame)));
            addAndMakeVisible (toggle);

            // The controls list owns the lamp; the plain pointer kept here stays valid until the
            // base destructor empties that list.
            lamp = static_cast<cmn::ParamControlStatic*> (controls.add (std::make_unique<cmn::ParamControlStatic> (
                &editor, strip (EmbeddedResourceIds::lampStrip, lampBounds, lampFrame))));
            addAndMakeVisible (lamp);
        }
        else if (id == "volumeParam" || id == "toneParam" || id == "sustainParam")
        {
            const auto& bounds = id == "volumeParam" ? volumeBounds : id == "toneParam" ? toneBounds : sustainBounds;
            auto knob = std::make_unique<cmn::ParamRotaryKnob> (editor, *ranged,
                                                                strip (EmbeddedResourceIds::knobStrip, bounds, knobFrame));
            knob->getSlider().setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob->popupOutlineColour = juce::Colour (popupOutline);
            knob->getSlider().addListener (this);
            addAndMakeVisible (controls.add (std::move (knob)));
        }
    }

    if (lamp != nullptr)
    {
        applyLampRule();
        lamp->repaint();
    }

    // The constructor sized the panel before these controls existed, so they have no bounds until
    // this call.
    resized();

    for (auto* p : listenedParameters)
        p->addListener (this);
}

// Both callers check that the lamp exists. A missing bypass value counts as 0 and lights the lamp.
void MudHowlCtrlPanel::applyLampRule()
{
    auto* raw = editor.getParameterTree().getRawParameterValue (cmn::ParamIDs::bypass);
    const auto value = raw != nullptr ? raw->load() : 0.0f;
    const auto isZero = std::abs (value) <= std::numeric_limits<float>::min();
    const auto frames = lamp->getStrip() != nullptr ? lamp->getStrip()->getNumFrames() : 0;
    // The cap keeps the index inside a short strip: with a single frame, min (0, 1) gives frame 0
    // even when the lamp should be lit.
    lamp->setFrameIndex (juce::jmin (frames - 1, isZero ? 1 : 0));
    ++lampUpdates;
}

void MudHowlCtrlPanel::parameterValueChanged (int, float)
{
    // Host, audio or message thread: only the atomic flag and the async trigger.
    bypassChanged = true;
    triggerAsyncUpdate();
}

void MudHowlCtrlPanel::handleAsyncUpdate()
{
    // The flag is cleared before the value is read, so a change arriving in between raises it
    // again and gets its own update.
    if (lamp != nullptr && bypassChanged.exchange (false))
    {
        applyLampRule();
        lamp->repaint();
    }
}

void MudHowlCtrlPanel::paint (juce::Graphics& g)
{
    cmn::PluginControlPanel::paint (g);

    paintSeasonalDecoration (g);
}
