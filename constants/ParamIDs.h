#pragma once

#include <juce_core/juce_core.h>

/**
    IDs of the framework's host-visible parameters. The processor creates its
    parameters under these IDs and every control, selector and attachment
    finds them by exact, case-sensitive comparison.

    Each source file that includes this header holds its own copy of the ten
    framework IDs (internal linkage); only the text matters.
*/
namespace cmn::ParamIDs
{
static const juce::String bypass         { "bypass" };
static const juce::String inLevel        { "in_level" };
static const juce::String outLevel       { "out_level" };
static const juce::String inMode         { "in_mode" };
static const juce::String dryWet         { "dry_wet" };
static const juce::String osFactor       { "os_factor" };
static const juce::String osMode         { "os_mode" };
static const juce::String osRenderFactor { "os_render_factor" };
static const juce::String osRenderMode   { "os_render_mode" };
static const juce::String osRenderSame   { "os_render_same" };

/** The on/off switch that every effect node's parameter tree begins with;
    one instance for the whole program. */
inline const juce::String onOff { "on_off" };
} // namespace cmn::ParamIDs

/**
    The framework IDs that the controls bind and the fader law compares with:
    one instance each for the whole program, with the same texts as their
    per-file twins in cmn::ParamIDs. Constant after start-up, so any thread may
    read them.
*/
namespace cmn::ControlParamIDs
{
inline const juce::String inLevel  { "in_level" };
inline const juce::String bypass   { "bypass" };
inline const juce::String outLevel { "out_level" };
} // namespace cmn::ControlParamIDs
