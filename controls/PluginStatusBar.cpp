/*
 * Builds, lays out and paints the bottom bar. The constructor makes the children and ties the
 * bypass button and the two faders to their parameters through attachments; from then on those
 * controls and the parameters follow each other without the bar's help. Layout takes slots from
 * the two ends of one shrinking rectangle, so the order of the calls in resized() decides both the
 * positions and which children give way when space runs out.
 */
#include "controls/PluginStatusBar.h"

#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "constants/ThemeColourTable.h"
#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/InputSelector.h"
#include "controls/OsControl.h"
#include "controls/StatusBarButton.h"
#include "look/Fonts.h"
#include "look/TextDrawing.h"
#include "look/widgets/IEditorContext.h"
#include "processor/BoolParameter.h"
#include "processor/SettingsFile.h"

namespace cmn
{

namespace
{
// The glyph fills the button's height at this ratio.
constexpr float glyphHeightRatio = 1.0f / 1.2f;

// The shadow glyph behind the bypass symbol while processing runs.
constexpr float shadowGlyphScale = 1.1f;
// 0x40 is 64 of 255, about a quarter opaque.
constexpr juce::uint8 shadowGlyphAlpha = 0x40;

const juce::Colour disabledGlyph { 0xff808080 };
} // namespace

//==============================================================================
PluginStatusBar::PluginStatusBar (IEditorContext& e)
    : editor (e),
      settings (e.getSettings())
{
    // An opaque component must cover all of its area, which the fillAll in paint() does; nothing
    // behind the bar is drawn for it.
    setOpaque (true);

    bypassButton = std::make_unique<BypassButton>();
    if (dynamic_cast<cvb::BoolParameter*> (editor.getParameterTree().getParameter (ParamIDs::bypass)) != nullptr)
    {
        bypassButton = std::make_unique<BypassButton>();
        bypassButton->setButtonText (Icons::bypass);
        bypassButton->setTooltip ("Enable/disable processing");
        // The attachment passes the toggle state on to the parameter, so a click has to flip that
        // state first.
        bypassButton->setClickingTogglesState (true);
        bypassAttachment.reset (editor.createButtonAttachment (ParamIDs::bypass, *bypassButton));
        addAndMakeVisible (*bypassButton);
    }

    inputSelector = std::make_unique<InputSelector> (editor);
    addAndMakeVisible (*inputSelector);
    inputMeter = std::make_unique<LevelMeter> (editor, true);
    addAndMakeVisible (*inputMeter);
    cpuMeter = std::make_unique<CPUMeter> (editor);
    addAndMakeVisible (*cpuMeter);
    dryWet = std::make_unique<DryWetControl> (editor);
    addAndMakeVisible (*dryWet);
    oversampling = std::make_unique<OsControl> (editor);
    addAndMakeVisible (*oversampling);
    outputMeter = std::make_unique<LevelMeter> (editor, false);
    addAndMakeVisible (*outputMeter);

    lookAndFeelChanged();
}

PluginStatusBar::~PluginStatusBar()
{
    settings.reset();
    oversampling.reset();
    dryWet.reset();
    cpuMeter.reset();
    outputMeter.reset();
    inputMeter.reset();
    inputSelector.reset();
    // The attachment refers to the button and has to go before it.
    bypassAttachment.reset();
    bypassButton.reset();
}

void PluginStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
    g.setColour (findColour (ThemeColours::outline));
    // The line along the top edge is one pixel high, or nothing when the bar has no height.
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 1));
}

void PluginStatusBar::visibilityChanged()
{
    for (auto* meter : { inputMeter.get(), outputMeter.get() })
        if (meter != nullptr)
            meter->setMeterPaused (! isVisible());
}

void PluginStatusBar::resized()
{
    auto row = getLocalBounds().reduced (margin, 0);

    // The button's square stays reserved even when the button is not shown.
    if (bypassButton != nullptr)
    {
        bypassButton->setBounds (row.removeFromLeft (getHeight()));
        row.removeFromLeft (margin);
        row.removeFromLeft (margin);
    }

    const auto placeLeft = [&row] (juce::Component* child, int wanted, int gapAfter)
    {
        // The slot is taken even for a null child, so the ones after it keep their places.
        // removeFromLeft takes no more than is left, so a very narrow bar gives empty slots, not
        // negative ones.
        const auto slot = row.removeFromLeft (wanted);
        if (child != nullptr)
            child->setBounds (slot.reduced (0, childInset));
        row.removeFromLeft (gapAfter);
    };

    placeLeft (inputSelector.get(), selectorWidth, selectorGap);
    placeLeft (inputMeter.get(), faderWidth, margin);

    {
        const auto slot = row.removeFromRight (faderWidth);
        if (outputMeter != nullptr)
            outputMeter->setBounds (slot.reduced (0, childInset));
        row.removeFromRight (margin);
    }

    juce::Component* const callouts[] = { cpuMeter.get(), oversampling.get(), dryWet.get() };  // from the right
    for (auto* callout : callouts)
    {
        if (callout == nullptr)
            continue;

        // With a bar 24 pixels high, the fixed slots, gaps and margins use 435 pixels. A width of
        // 600 leaves 165: the CPU meter fits (165 > 56) and leaves 98, oversampling fits and
        // leaves 31, and dry/wet is hidden. A hidden button takes no space, so the later ones meet
        // the same width and are hidden too.
        const auto shown = row.getWidth() > calloutWidth;
        callout->setVisible (shown);
        if (! shown)
            continue;

        callout->setBounds (row.removeFromRight (calloutWidth));
        row.removeFromRight (margin);
    }
}

//==============================================================================
void PluginStatusBar::BypassButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto h = getHeight();
    // The pointer is asked for directly, so the hover look depends on the repaints that mouseEnter
    // and mouseExit request.
    const auto over = isMouseOver (true);
    const auto on = getToggleState();

    if (over)
    {
        g.setColour (findColour (ThemeColours::toolbarHover));
        const auto hover = getLocalBounds().reduced (StatusBarButton::hoverInsetX, StatusBarButton::hoverInsetY);
        g.fillRoundedRectangle (hover.toFloat(), StatusBarButton::hoverCorner);
    }

    // The disabled grey wins over both the toggle state and the hover brightening below.
    auto c = ! isEnabled() ? disabledGlyph : findColour (on ? ThemeColours::toolbarText : ThemeColours::toolbarActiveText);
    if (isEnabled() && over)
        c = c.brighter (on ? 0.8f : 0.4f);

    const auto area = getLocalBounds();
    if (on)
    {
        drawIconText (g, getButtonText(), area, c, -1);
        return;
    }

    const auto glyphHeight = (float) h * glyphHeightRatio;
    const auto shadow = c.darker (0.4f);
    // The shadow is drawn first so that the glyph lies on top of it. In a button 24 pixels high
    // the glyph is 20 pixels and the shadow 22, which leaves a faint rim.
    g.setFont (Fonts::fontOnSlot (Fonts::iconFont).withHeight (glyphHeight * shadowGlyphScale));
    // Rebuilding the colour from its red, green and blue gives the shadow the same alpha whatever
    // the alpha of the theme colour.
    g.setColour (juce::Colour (shadow.getRed(), shadow.getGreen(), shadow.getBlue(), shadowGlyphAlpha));
    g.drawText (getButtonText(), area, juce::Justification::centred, false);

    g.setFont (Fonts::fontOnSlot (Fonts::iconFont).withHeight (glyphHeight));
    g.setColour (c);
    g.drawText (getButtonText(), area, juce::Justification::centred, false);
}

//==============================================================================
PluginStatusBar::LevelMeter::LevelMeter (IEditorContext& e, bool isInput)
    : HorzLevelFader (e)
{
    const auto& id = isInput ? ParamIDs::inLevel : ParamIDs::outLevel;
    attachment.reset (editor.createSliderAttachment (id, getSlider()));
    setLevelMeasurer (isInput ? editor.getInputLevelMeasurer() : editor.getOutputLevelMeasurer());
    getSlider().setPrefix (isInput ? "Inp: " : "Out: ");
    // Sets the bar background at once, without waiting for a change of look.
    lookAndFeelChanged();
}

PluginStatusBar::LevelMeter::~LevelMeter()
{
    // The attachment goes while the slider it drives still exists.
    attachment.reset();
}

void PluginStatusBar::LevelMeter::lookAndFeelChanged()
{
    // The background is stored in the bars as a fixed colour, so it has to be worked out again
    // whenever the look changes.
    setBarBackground (findColour (ThemeColours::toolbarBackground).contrasting (0.1f));
    for (int i = 0; i < getNumBars(); ++i)
        getBar (i)->repaint();
}

} // namespace cmn
