#include "effects/EffectsChain.h"

#include <array>

namespace pdb
{

// The walk hands a straight line of nodes to its first node, whose own pass may run several
// of them together (the Muff circuits solve all their stages side by side). A node joins the
// line only where the walk would step it next on the same buffer and nothing else: it is on
// and not metered, the node before it has this one connection, in place, onto its only input,
// and it passes its own output on.
EffectBase& EffectsChain::stepNodeOrLine (EffectBase& first, juce::AudioBuffer<float>& buffer, int& depth) noexcept
{
    std::array<EffectBase*, maxLineLength> line;
    int count = 0;
    const int most = juce::jmin (maxLineLength, walkStepsLeft + 1);

    auto joins = [this, &line, &count] (const EffectBase& node)
    {
        if (! node.isOn() || node.meteringEnabled || &node == &outputNode || &node == &inputNode)
            return false;
        for (int i = 0; i < count; ++i)
            if (line[(size_t) i] == &node)
                return false;
        return true;
    };

    for (auto* node = &first; joins (*node);)
    {
        line[(size_t) count++] = node;
        if (count == most || node->getNumConnections() != 1)
            break;

        int port = 0;
        while (node->ports[(size_t) port].isEmpty())
            ++port;

        auto* next = node->ports[(size_t) port].getReference (0).target;
        if (node->portBuffers[port] != nullptr || next->numInputs != 1 || next->getNumConnections() == 0)
            break;
        node = next;
    }

    const int done = count > 1 ? first.processLine (line.data(), count, buffer) : 0;
    if (done <= 0)
    {
        first.processNode (buffer);
        return first;
    }

    walkStepsLeft -= done - 1;
    depth += done - 1;
    return *line[(size_t) done - 1];
}

} // namespace pdb
