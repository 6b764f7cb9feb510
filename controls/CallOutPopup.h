#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{

/**
    The content of the dry/wet and oversampling call-outs: a fixed-width
    column of rows, each below its title (the row component's name, none when
    empty) and an engraved line. Subclasses own the rows, list them in `rows`
    and size the popup.

    Rows are laid out within a 2048-pixel budget, not the popup's height, so a
    popup made shorter keeps its rows in place and cuts the lower ones off.
    Message thread.
*/
class CallOutPopup : public juce::Component
{
public:
    explicit CallOutPopup (int width);
    ~CallOutPopup() override;

    /** Run once, before the rows go, when the popup is destroyed. */
    std::function<void()> onClose = [] {};

    /** The height that shows every row: margins, titles, rows and gaps. */
    int computeFullHeight() const;

    const juce::Array<juce::Component*>& getRows() const noexcept { return rows; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int titleHeight = 24;         ///< px, a row's title
    static constexpr int gap = 4;                  ///< px, around the column and below each row
    static constexpr float titleFontHeight = 15.0f;
    static constexpr int layoutBudget = 2048;      ///< px, the height the rows are laid out within
    static constexpr int lineInset = 4;            ///< px, the engraved line's left end; its right end is twice as far in

protected:
    /** Runs onClose, once; subclasses call it first in their destructor. */
    void close();

    /** Told the cursor below each row (its bottom plus the gap) as it is laid out. */
    virtual void rowPlaced (juce::Component&, int) {}

    const int width;
    int fullHeight = 0;
    juce::Array<juce::Component*> rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallOutPopup)
};

} // namespace cmn
