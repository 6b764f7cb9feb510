#pragma once

namespace pdb
{

class EffectBase;

/** One connection, kept by its source: output port sourcePort of source feeds input
    targetInput of target. */
struct ConnectionInfo
{
    EffectBase* source = nullptr;
    int sourcePort = 0;
    EffectBase* target = nullptr;
    int targetInput = 0;

    bool operator== (const ConnectionInfo& other) const noexcept
    {
        return source == other.source && sourcePort == other.sourcePort
            && target == other.target && targetInput == other.targetInput;
    }
};

} // namespace pdb
