/*
 * Gives control tests a real MudHowlProcessor with a bare component as the pedal face, and helpers
 * to press controls and compare what they paint. ProcessorFace passes the controls' requests on to
 * the processor, and PedalRig uses it to build knobs, the switch and the lamp and to place them on
 * the face. The rig keeps no pointers to the controls it makes: the caller owns them and must let
 * them go before the rig, whose processor and context they are bound to. frameAt and samePixels
 * then compare a snapshot with a chosen strip frame.
 */
#pragma once

#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "effects/EffectBase.h"
#include "effects/EffectsChain.h"
#include "effects/product/MudHowlProcessor.h"
#include "look/widgets/IEditorContext.h"
#include "resources/EmbeddedResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace controltest
{

/** The frame size of the pedal's strips. */
inline juce::Rectangle<int> frameSize (int stripId)
{
    switch (stripId)
    {
        case EmbeddedResourceIds::bypassSwitchStrip: return { 82, 117 };
        case EmbeddedResourceIds::lampStrip: return { 51, 51 };
        // Meant for the knob strip, but any other id gets this size as well, so a strip with
        // different frames needs its own case.
        default: return { 140, 140 };
    }
}

/** The editor's face over a processor without an editor: what the pedal's
    controls bind through, answered as the editor answers it. */
struct ProcessorFace : cmn::IEditorContext
{
    // Stores plain references, so the processor and the component must both outlive this object.
    ProcessorFace (cmn::PluginProcessor& p, juce::Component& c) : processor (p), component (c) {}

    juce::AudioProcessorValueTreeState& getParameterTree() const noexcept override { return processor.getParameterTree(); }
    const juce::Array<juce::AudioProcessorParameter*>& getParameters() const noexcept override { return processor.getParameters(); }
    SliderAttachment* createSliderAttachment (const juce::String& id, juce::Slider& s) override { return processor.createSliderAttachment (id, s); }
    ButtonAttachment* createButtonAttachment (const juce::String& id, juce::Button& b) override { return processor.createButtonAttachment (id, b); }
    ComboBoxAttachment* createComboBoxAttachment (const juce::String& id, juce::ComboBox& c) override { return processor.createComboBoxAttachment (id, c); }
    juce::UndoManager& getUndoManager() const noexcept override { return processor.getUndoManager(); }
    cvb::UIState* getUIState() const noexcept override { return processor.getUIState(); }
    const std::shared_ptr<cmn::SettingsFile>& getSettings() const noexcept override { return processor.getSettings(); }
    cmn::IAppAdapter& getAdapter() const noexcept override { return processor.getAdapter(); }
    const LevelMeasurer::Ptr& getInputLevelMeasurer() const noexcept override { return processor.getInputLevelMeasurer(); }
    const LevelMeasurer::Ptr& getOutputLevelMeasurer() const noexcept override { return processor.getOutputLevelMeasurer(); }
    const juce::AudioProcessLoadMeasurer& getLoadMeasurer() const noexcept override { return processor.getLoadMeasurer(); }
    // Controls built on this context get null here and have to do without a render manager.
    cmn::RenderManager* getRenderManager() const noexcept override { return nullptr; }
    juce::Component& getEditorComponent() noexcept override { return component; }
    void controlPanelDragged (juce::Point<int>) override {}
    int getLogoImageId() override { return 0; }

    cmn::PluginProcessor& processor;
    juce::Component& component;
};

/** The pedal's controls as its panel builds them: on a real processor (through
    the editor's face), each with its strip and a parent (the pedal face), so
    the value popup opens inside it. */
struct PedalRig
{
    // The order of these three members matters: context is initialised with references to
    // processor and face, so they must be declared before it. Destruction runs the other way and
    // removes context first.
    MudHowlProcessor processor;
    juce::Component face;
    ProcessorFace context { processor, face };

    PedalRig() { face.setSize (364, 378); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        // Parameters that are not ranged are skipped by the cast, and the first one with a
        // matching ID is returned.
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                return *ranged;

        // The method returns a reference and so can't report a miss with null. The exception names
        // the ID, which makes a mistyped one easy to find.
        throw std::runtime_error (("no parameter " + id).toStdString());
    }

    /** A parameter of the effect of that type and instance in the chain. */
    juce::RangedAudioParameter* effectParameter (const juce::String& uid, int instance, const juce::String& id)
    {
        // The first effect with this type and instance decides the result: if it lacks the
        // parameter, or the parameter is not ranged, the result is null and no other effect is
        // tried.
        for (auto* effect : processor.getEffectsChain()->getEffects())
            if (effect->getUid() == uid && effect->getInstanceNumber() == instance)
                return dynamic_cast<juce::RangedAudioParameter*> (effect->getParameters().getParameter (id));
        // Callers must check for null, unlike with parameter(), which throws.
        return nullptr;
    }

    std::unique_ptr<cmn::ParamRotaryKnob> knob (const juce::String& id, juce::Rectangle<int> bounds)
    {
        auto k = std::make_unique<cmn::ParamRotaryKnob> (context, parameter (id), strip (EmbeddedResourceIds::knobStrip));
        // Without the text box the slider has its whole area for the dial, and the value is shown
        // in the popup instead.
        k->getSlider().setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        k->popupOutlineColour = juce::Colour (0xffc0c0c0);
        place (*k, bounds);
        return k;
    }

    std::unique_ptr<cmn::ParamSwitch> bypassSwitch (juce::Rectangle<int> bounds)
    {
        auto s = std::make_unique<cmn::ParamSwitch> (&context, parameter ("bypass"),
                                                     strip (EmbeddedResourceIds::bypassSwitchStrip));
        place (*s, bounds);
        return s;
    }

    std::unique_ptr<cmn::ParamControlStatic> lamp (juce::Rectangle<int> bounds)
    {
        // Takes no parameter, so nothing here ties the lamp to the bypass state; the test picks
        // its frame with setFrameIndex.
        auto l = std::make_unique<cmn::ParamControlStatic> (&context, strip (EmbeddedResourceIds::lampStrip));
        place (*l, bounds);
        return l;
    }

    static std::unique_ptr<cmn::ControlImageStrip> strip (int id)
    {
        // Each control gets a strip object of its own. The relative bounds stay empty because
        // place() sets the position directly.
        return std::make_unique<cmn::ControlImageStrip> (id, juce::Rectangle<double>(), frameSize (id));
    }

    void place (juce::Component& c, juce::Rectangle<int> bounds)
    {
        c.setBounds (bounds);
        // Makes c a child without taking ownership. A JUCE component leaves its parent when it is
        // deleted, so a control can go before the face does.
        face.addAndMakeVisible (c);
    }
};

/** What the component paints, on transparent ground. */
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** A frame of a strip as a control of that size shows it. */
inline juce::Image frameAt (int stripId, int frame, juce::Rectangle<int> size, juce::uint8 alpha = 255)
{
    const cmn::ControlImageStrip strip (stripId, {}, frameSize (stripId));
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    // JUCE draws images with the opacity of the current colour, so alpha fades the frame: 128
    // shows it at about half strength. The black itself has no effect on the picture.
    g.setColour (juce::Colours::black.withAlpha (alpha));
    strip.drawFrame (g, frame, image.getBounds().toFloat());
    return image;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Different sizes count as different pictures. The loops below use a's size for both images,
    // so this has to be settled first.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** A left-button mouse event on c at pos, pressed at downPos. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, int clicks = 1,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    // Grows with each call, so two events made in the same millisecond still get different, rising
    // times.
    static juce::int64 tick = 0;
    const auto when = juce::Time (juce::Time::currentTimeMillis() + ++tick);
    // The same time is passed for the event and for the press, so a release made here doesn't look
    // like a long hold. The last argument marks the event as a drag when the position differs from
    // where the button went down.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, when, downPos, when,
                             clicks, pos != downPos);
}

/** Presses and releases c at its centre. */
inline void click (juce::Component& c)
{
    // Calls the handlers directly, so hit testing and mouse listeners added to c play no part. The
    // release carries no modifiers because the button is already up by then.
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseEvent (c, centre, centre));
    c.mouseUp (mouseEvent (c, centre, centre, 1, {}));
}

} // namespace controltest
