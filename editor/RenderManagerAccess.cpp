/*
 * Inert bodies: create returns a null owner and the other calls ignore their arguments.
 */
#include "editor/RenderManagerAccess.h"

// STAND-IN bodies: see the class comment.

namespace cmn
{

void RenderManagerAccess::Deleter::operator() (RenderManager* manager) const noexcept
{
    // unique_ptr skips its deleter for null, so any call with a manager trips this in debug
    // builds.
    jassert (manager == nullptr);
    juce::ignoreUnused (manager);
}

RenderManagerAccess::Owner RenderManagerAccess::create()
{
    return {};
}

void RenderManagerAccess::attachTo (RenderManager*, juce::Component&) {}

void RenderManagerAccess::detach (RenderManager*) {}

void RenderManagerAccess::restartContinuousPainting (RenderManager*) {}

} // namespace cmn
