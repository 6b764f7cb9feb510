#include "look/widgets/ButtonFlashWatch.h"

namespace cmn
{

ButtonFlashWatch::ButtonFlashWatch (juce::Component& w) : watched (w)
{
    watched.addComponentListener (this);
}

ButtonFlashWatch::~ButtonFlashWatch()
{
    watched.removeComponentListener (this);
}

void ButtonFlashWatch::endFlashesOutOfSight (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // JUCE's button ends its flash when its own visibility changes; being
        // hidden with a parent tells it nothing.
        if (dynamic_cast<juce::Button*> (child) != nullptr && ! child->isShowing())
            child->visibilityChanged();

        endFlashesOutOfSight (*child);
    }
}

void ButtonFlashWatch::componentVisibilityChanged (juce::Component& c)
{
    if (! c.isShowing())
        endFlashesOutOfSight (c);
}

void ButtonFlashWatch::componentParentHierarchyChanged (juce::Component& c)
{
    if (! c.isShowing())
        endFlashesOutOfSight (c);
}

} // namespace cmn
