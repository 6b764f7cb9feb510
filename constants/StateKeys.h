#pragma once

/**
    Keys of the settings and of the editor's view state that more than one file
    reads or writes. A key that only its owner uses stays private to it.

    Plain C strings, so that the processor's kit, the look and the editor can
    share them without a JUCE header; a reader makes a juce::String or a
    juce::Identifier from one where it needs it.
*/
namespace cmn::StateKeys
{
// The editor's view state (the "ui_state" tree kept with the plug-in's state).
inline constexpr const char* viewMode = "view_mode";        ///< 0 the full editor, above 0 the compact panel
inline constexpr const char* viewScale = "view_scale";      ///< the editor's zoom factor, also a global setting
inline constexpr const char* windowWidth = "wnd_width";     ///< the editor's width, in pixels
inline constexpr const char* windowHeight = "wnd_height";   ///< the editor's height, in pixels
inline constexpr const char* frameX = "ctrl.x";            ///< the control panel frame's centre, a share of the main panel's width
inline constexpr const char* frameY = "ctrl.y";            ///< the control panel frame's centre, a share of the main panel's height
inline constexpr const char* frameCollapsed = "ctrl.min";  ///< the control panel frame is folded to its edge

// Global settings (the settings store).
inline constexpr const char* themeName = "theme_name";       ///< also the name property of each theme node
inline constexpr const char* defaultFont = "default_font";   ///< the system face to draw text with; empty or "Inter": the embedded face
inline constexpr const char* nativeWindow = "native_window"; ///< the standalone window shows the system's title bar
} // namespace cmn::StateKeys
