/*
 * Builds the compact view's plate, places what stands on it and divides mouse presses between the
 * window dragger and the base panel. The constructor makes the children; createParameterControls
 * comes later, offers the parameters to the addParameterControl hook and ends with a layout pass.
 * The layout is worked out anew from the panel's width and height: meters and faders by their
 * relative bounds, the status row in fixed pixels up from the bottom edge. The three mouse methods
 * share the dragger's state, so they have to be changed together.
 */
#include "controls/panels/PluginControlPanelCompact.h"

#include "constants/ParamIDs.h"
#include "look/EmbeddedPictures.h"
#include "look/widgets/IEditorContext.h"
#include "look/widgets/MainWindowDragger.h"
#include "processor/IAppAdapter.h"
#include "resources/ResourceTable.h"

namespace cmn
{

namespace
{
juce::Image builtInPlate()
{
    return juce::ImageCache::getFromMemory (resources::defaultCompactPlate.data, (int) resources::defaultCompactPlate.storedSize);
}
} // namespace

// owner.getSettings() is dereferenced here and must not be null. Ids from 0 up go to
// loadEmbeddedImage. The children are made in the body because the faders and the bypass button
// call getEditor() on this panel while they are built, which needs the base class complete.
PluginControlPanelCompact::PluginControlPanelCompact (IEditorContext& owner, int backgroundResourceId, float scaleToUse)
    : PluginControlPanel (owner, backgroundResourceId < 0 ? builtInPlate() : loadEmbeddedImage (backgroundResourceId), scaleToUse),
      windowDragger (*owner.getSettings(), MainWindowDragger::Options { true }),
      backgroundResource (backgroundResourceId)
{
    setOpaque (true);

    inputMeter = std::make_unique<LevelMeter> (*this, editor.getInputLevelMeasurer(), rect (inputMeterBounds));
    inputFader = std::make_unique<VolumeSlider> (*this, true, rect (inputFaderBounds));
    outputMeter = std::make_unique<LevelMeter> (*this, editor.getOutputLevelMeasurer(), rect (outputMeterBounds));
    outputFader = std::make_unique<VolumeSlider> (*this, false, rect (outputFaderBounds));
    bypassButton = std::make_unique<BypassButton> (*this);
    inputSelector = std::make_unique<InputSelector> (editor);
    cpuMeter = std::make_unique<CPUMeter> (editor);
    dryWetControl = std::make_unique<DryWetControl> (editor);
    osControl = std::make_unique<OsControl> (editor);

    for (auto* child : std::initializer_list<juce::Component*> { inputMeter.get(), inputFader.get(), outputMeter.get(),
                                                                 outputFader.get(), bypassButton.get(), inputSelector.get(),
                                                                 cpuMeter.get(), dryWetControl.get(), osControl.get() })
        addAndMakeVisible (child);

    // It shows and hides itself.
    noAudioSign = std::make_unique<NoAudioSign> (editor.getAdapter());
    addChildComponent (*noAudioSign);

    lookAndFeelChanged();
}

PluginControlPanelCompact::~PluginControlPanelCompact()
{
    editor.getParameterTree().removeParameterListener (ParamIDs::bypass, this);

    // The embedded panel goes first, then the children in the reverse of the order they were made
    // in, while the panel they refer to is still whole.
    embeddedPanel.reset();
    noAudioSign.reset();
    osControl.reset();
    dryWetControl.reset();
    cpuMeter.reset();
    inputSelector.reset();
    bypassButton.reset();
    outputFader.reset();
    outputMeter.reset();
    inputFader.reset();
    inputMeter.reset();
}

void PluginControlPanelCompact::createParameterControls()
{
    // The cast gives null both when there is no embedded panel and when the component is not a
    // control panel.
    if (auto* panel = dynamic_cast<PluginControlPanel*> (embeddedPanel.get()))
        panel->createParameterControls();

    // addParameterControl is empty in this class, so the loop has an effect only in a derived
    // panel that overrides it.
    for (auto* p : editor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID().isNotEmpty())
            addParameterControl (ranged, juce::Colour (0xff81b1ff), 14.0f);

    bypassChanged();
    // A size set while the base class was being constructed reached only the base's resized(), so
    // this call places the children even if the size never changes again.
    resized();
}

void PluginControlPanelCompact::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != ParamIDs::bypass)
        return;

    // Whatever thread changed it, the panel is repainted on the message thread.
    juce::Component::SafePointer<PluginControlPanelCompact> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // The panel can be deleted between the post and this call; the pointer then reads null.
        if (self != nullptr)
            self->bypassChanged();
    });
}

void PluginControlPanelCompact::paint (juce::Graphics& g)
{
    PluginControlPanel::paint (g);

    paintSeasonalDecoration (g);
}

void PluginControlPanelCompact::resized()
{
    PluginControlPanel::resized();

    const auto width = getWidth();
    const auto height = getHeight();

    inputMeter->setBounds (boundsFromRelative (inputMeter->relativeBounds, width, height));
    inputFader->setBounds (boundsFromRelative (inputFader->relativeBounds, width, height));
    outputMeter->setBounds (boundsFromRelative (outputMeter->relativeBounds, width, height));
    outputFader->setBounds (boundsFromRelative (outputFader->relativeBounds, width, height));
    bypassButton->setBounds (boundsFromRelative (bypassButton->relativeBounds, width, height));

    displayArea = boundsFromRelative (rect (displayAreaBounds), width, height);
    // Only the position is set: the embedded component keeps its own size, even if that exceeds
    // displayArea.
    if (embeddedPanel != nullptr)
        embeddedPanel->setTopLeftPosition (displayArea.getPosition());

    // The status row: the four controls centred along the bottom. The row's left
    // edge is half the width beside the end margins, without a margin added, so
    // it is computed rather than sliced from the bounds.
    const auto rowLeft = (juce::jmax (width - 2 * statusRowMargin, 0) - statusRowSpan) / 2;
    const auto strip = juce::jlimit (0, statusBarHeight, height);
    const auto topGap = juce::jmin (strip, statusRowTopGap);
    // At 800 x 200 rowLeft is (760 - 428) / 2 = 166, and the row starts at y = 200 - 30 + 2 = 172
    // with a height of 28. A panel only 1 pixel high gives strip 1 and gap 1, so the height ends
    // at 0 and not below. The width is 0 because each slot sets its own.
    const juce::Rectangle<int> row (rowLeft, height - strip + topGap, 0, strip - topGap);
    const auto slot = [&row] (int left, int slotWidth) { return row.withX (row.getX() + left).withWidth (slotWidth); };

    inputSelector->setBounds (slot (statusSelectorX, statusSelectorWidth).reduced (0, statusSelectorInset));
    dryWetControl->setBounds (slot (statusFirstCalloutX, statusCalloutWidth));
    osControl->setBounds (slot (statusFirstCalloutX + statusCalloutStep, statusCalloutWidth));
    cpuMeter->setBounds (slot (statusFirstCalloutX + 2 * statusCalloutStep, statusCalloutWidth));

    // The sign takes the row's free width left of the input selector.
    noAudioSign->setBounds (statusRowMargin, row.getY(), juce::jmax (inputSelector->getX() - 2 * statusRowMargin, 0),
                            row.getHeight());

    lookAndFeelChanged();
}

void PluginControlPanelCompact::mouseDown (const juce::MouseEvent& e)
{
    // Only where the program draws its own title bar does the plate stand in
    // for it; otherwise the window manager's bar moves the window.
    const auto standalone = editor.getAdapter().wrapperType == IAppAdapter::standaloneWrapperType;
    // begin() stands last so that it is called only once the other conditions hold. When it takes
    // the press, the base class never sees it.
    if (e.mods.isLeftButtonDown() && ! e.mods.isCtrlDown() && ! e.mods.isAltDown() && standalone
        && windowDragger.begin (*this, e))
        return;

    PluginControlPanel::mouseDown (e);
}

void PluginControlPanelCompact::mouseDrag (const juce::MouseEvent& e)
{
    if (! windowDragger.drag (*this, e))
        PluginControlPanel::mouseDrag (e);
}

void PluginControlPanelCompact::mouseUp (const juce::MouseEvent& e)
{
    // Both calls run on every release, so the base's mouseUp can get one whose press went to the
    // dragger.
    windowDragger.end();
    PluginControlPanel::mouseUp (e);
}

} // namespace cmn
