#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace cmn
{

/**
    The process-wide cache of an object shared by whoever holds it: a weak
    pointer behind a spin lock. The object lives while a holder keeps the
    returned pointer; the next request after the last holder has let go builds
    a fresh one. Keep one as a function-local static.
*/
template <typename Type>
class SharedInstanceCache
{
public:
    /** The live object, or a new one from create() (called under the lock, so
        it must not ask this cache again). */
    template <typename Create>
    std::shared_ptr<Type> getOrCreate (Create&& create)
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (auto live = instance.lock())
            return live;

        std::shared_ptr<Type> created = create();
        instance = created;
        return created;
    }

    /** The live object, or null; creates nothing. */
    std::shared_ptr<Type> getIfAlive()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return instance.lock();
    }

private:
    juce::SpinLock lock;
    std::weak_ptr<Type> instance;
};

} // namespace cmn
