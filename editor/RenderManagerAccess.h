#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class RenderManager;

/**
    The editor's only contact with its render manager (cmn::RenderManager, which
    draws registered components on an OpenGL context): making it, attaching it
    to the render target, detaching it and restarting its continuous painting.

    STAND-IN: the render manager is being built beside the editor. Until it
    lands, create gives none and the other calls do nothing; once it lands each
    body forwards to the operation named beside it.

    Message thread only.
*/
struct RenderManagerAccess
{
    struct Deleter
    {
        void operator() (RenderManager* manager) const noexcept;
    };

    using Owner = std::unique_ptr<RenderManager, Deleter>;

    /** A new render manager without a context-created callback. */
    static Owner create();

    /** cmn::RenderManager::attachTo: draws into the target from now on. */
    static void attachTo (RenderManager* manager, juce::Component& target);

    /** cmn::RenderManager::detach. */
    static void detach (RenderManager* manager);

    /** Switches the manager's OpenGL context to continuous repainting and
        component painting once more. */
    static void restartContinuousPainting (RenderManager* manager);
};

} // namespace cmn
