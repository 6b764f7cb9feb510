#pragma once

#include <juce_core/juce_core.h>

namespace cvb
{

/**
    Names of the processor's view-value tree and of the size properties that
    cvb::UIState keeps there. Defined once, beside cvb::UIState.

    The view values ("width", "height" and the editor's keys in cmn::StateKeys:
    window size, view scale, view mode, ...) are properties of the root "ui_state" tree itself: the root
    is what the processor saves as its "ui_state" element, so saved states depend
    on them staying there.
*/
struct UIStateIDs
{
    static const juce::Identifier width;   ///< "width": int, width in pixels of the watched component
    static const juce::Identifier height;  ///< "height": int, height in pixels of the watched component
    static const juce::Identifier uiState; ///< "ui_state": type of the non-parameter state tree
};

} // namespace cvb
