/*
 * Edits an EffectsChain through undoable actions and checks the graph, the history and the preset
 * changed mark after doing, undoing and redoing. Edits arrive either as AddOrRemoveEffect and
 * AddOrRemoveConnection actions performed directly, or through the callbacks the host holds, which
 * bundle several such changes. The fixture's describe() turns the graph into sorted text, so a
 * whole state compares as one string. Actions join the current transaction, so a test that wants
 * to undo one edit alone must call beginNewTransaction before it.
 */
#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/EffectsChainActionHelper.h"
#include "effects/circuits/CleanGain.h"
#include "effects/registry/EffectRegistry.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct ChainEditFixture : ::testing::Test
{
    testhelpers::StandInProcessor host;
    pdb::EffectsChain chain { host, pdb::EffectRegistry::getEntries() };
    // An alias of the host's own manager, so host must stay declared above it. Nodes, direct
    // actions and callbacks then share one history.
    juce::UndoManager& um = host.undoManager;

    pdb::CleanGain* addGain()
    {
        auto node = std::make_unique<pdb::CleanGain> (&um);
        // Taken before the move, as the action owns the node from then on. The returned pointer
        // owns nothing and is good only while the chain or the undo history holds the node.
        auto* raw = node.get();
        um.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), chain.shouldActionsBeSilent()));
        return raw;
    }

    bool connect (pdb::EffectBase& from, pdb::EffectBase& to)
    {
        // The false asks for adding; passing true in its place removes the connection.
        return um.perform (new pdb::AddOrRemoveConnection (chain, { &from, 0, &to, 0 }, false, chain.shouldActionsBeSilent()));
    }

    /** The graph as text: each node by type letter and instance, each connection. */
    std::string describe()
    {
        // Names rest on instance numbers, not addresses. Equal text therefore does not prove that
        // the nodes are the same objects, which is why tests also compare pointers.
        auto nameOf = [this] (const pdb::EffectBase* n) -> std::string
        {
            if (n == &chain.getInputNode()) return "in";
            if (n == &chain.getOutputNode()) return "out";
            return "gain" + std::to_string (n->getInstanceNumber());
        };
        std::vector<std::string> parts;
        auto addConnections = [&] (const pdb::EffectBase& n)
        {
            // Walks output ports only, so each connection is listed once, at its source. The
            // output node has none and needs no visit.
            for (int p = 0; p < n.getNumOutputPorts(); ++p)
                for (auto& c : n.getConnections (p))
                    parts.push_back (nameOf (c.source) + ">" + nameOf (c.target) + " ");
        };
        addConnections (chain.getInputNode());
        for (auto* e : chain.getEffects())
            addConnections (*e);
        // Sorting makes the text independent of the order in which nodes and connections were
        // added.
        std::sort (parts.begin(), parts.end());
        std::string text;
        for (auto& part : parts)
            text += part;
        return text;
    }
};

} // namespace

TEST_F (ChainEditFixture, UndoThenRedoGivesBackTheSameNodesConnectionsAndValues)
{
    host.hasPresetManager = false;
    um.beginNewTransaction();
    auto* g0 = addGain();
    auto* g1 = addGain();
    connect (chain.getInputNode(), *g0);
    connect (*g0, *g1);
    connect (*g1, chain.getOutputNode());
    um.beginNewTransaction();
    g1->getParameters().getParameter ("gain")->setValueNotifyingHost (0.75f);
    const auto before = describe();
    EXPECT_EQ (before, "gain0>gain1 gain1>out in>gain0 ");

    // Undo the whole build, then redo it: the very same nodes return.
    while (um.canUndo())
        um.undo();
    EXPECT_TRUE (chain.getEffects().isEmpty());
    EXPECT_EQ (describe(), "");
    while (um.canRedo())
        um.redo();
    EXPECT_EQ (chain.getEffects().size(), 2);
    // Compared by address: undo must keep the removed nodes alive in the history rather than build
    // new ones on redo. The raw pointers g0 and g1 rely on this.
    EXPECT_TRUE (chain.getEffects().contains (g0));
    EXPECT_TRUE (chain.getEffects().contains (g1));
    EXPECT_EQ (describe(), before);
    EXPECT_FLOAT_EQ (g1->getParameters().getParameter ("gain")->getValue(), 0.75f);

    // Removing a node takes its connections; undo brings node and connections back.
    um.beginNewTransaction();
    // Given a raw pointer, the action removes a node already in the chain. Both in>gain0 and
    // gain0>gain1 go and nothing bridges the gap, unlike removal through replaceOrRemoveEffect.
    um.perform (new pdb::AddOrRemoveEffect (chain, g0, true));
    EXPECT_EQ (describe(), "gain1>out ");
    EXPECT_EQ (chain.getEffects().size(), 1);
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (describe(), before);
    // The old instance number must come back too, or describe() would name the node differently.
    EXPECT_EQ (g0->getInstanceNumber(), 0);
    ASSERT_TRUE (um.redo());
    EXPECT_EQ (describe(), "gain1>out ");
}

TEST_F (ChainEditFixture, ActionsMarkTheCleanPresetChangedAndUndoClearsIt)
{
    auto* g = addGain();
    ASSERT_TRUE (host.presetChanged);
    // addGain has already set the mark, so flag and counter are reset to observe the next action
    // from a clean preset.
    host.presetChanged = false;
    host.markNotifications = 0;

    // Keeps the node's insertion out of the undo below, which should take back the connection
    // only.
    um.beginNewTransaction();
    ASSERT_TRUE (connect (chain.getInputNode(), *g));
    EXPECT_TRUE (host.presetChanged);
    EXPECT_EQ (host.markNotifications, 1);
    um.undo();
    EXPECT_FALSE (host.presetChanged);
    // Clearing the mark is a notification as well, so the count goes from 1 to 2.
    EXPECT_EQ (host.markNotifications, 2);

    // Made while the preset is already changed: the action leaves the mark alone.
    host.presetChanged = true;
    um.beginNewTransaction();
    ASSERT_TRUE (connect (chain.getInputNode(), *g));
    um.undo();
    EXPECT_TRUE (host.presetChanged);
    EXPECT_EQ (host.markNotifications, 2);
}

TEST_F (ChainEditFixture, RemovingAMissingConnectionStillSignalsAndMarks)
{
    int removedSignals = 0;
    chain.connectionRemoved.connect ([&] (const pdb::ConnectionInfo&) { ++removedSignals; });
    auto* g = addGain();
    host.presetChanged = false;
    // The node was never connected to the output. The action still succeeds, signals once and sets
    // the mark, so listeners have to cope with a removal that changed nothing in the graph.
    ASSERT_TRUE (um.perform (new pdb::AddOrRemoveConnection (chain, { g, 0, &chain.getOutputNode(), 0 }, true, false)));
    EXPECT_EQ (removedSignals, 1);
    EXPECT_TRUE (host.presetChanged);
}

TEST_F (ChainEditFixture, InsertEffectIntoAConnectionIsOneUndoStep)
{
    connect (chain.getInputNode(), chain.getOutputNode());
    um.beginNewTransaction();

    // The test never sets this callback itself, so its presence is asserted before the call.
    ASSERT_TRUE (host.callbacks.insertEffect);
    pdb::ConnectionInfo direct { &chain.getInputNode(), 0, &chain.getOutputNode(), 0 };
    host.callbacks.insertEffect (std::make_unique<pdb::CleanGain> (&um), direct);
    // The direct in>out connection is gone, replaced by one into the new node and one out of it.
    EXPECT_EQ (describe(), "gain0>out in>gain0 ");

    um.undo();
    EXPECT_EQ (describe(), "in>out ");
    EXPECT_TRUE (chain.getEffects().isEmpty());
}

TEST_F (ChainEditFixture, RemovingAnEffectJoinsItsFeederToItsTargets)
{
    auto* a = addGain();
    auto* b = addGain();
    connect (chain.getInputNode(), *a);
    connect (*a, *b);
    connect (*b, chain.getOutputNode());
    um.beginNewTransaction();

    // A null replacement means plain removal. Here gain0 fed b and b fed the output, so gain0 now
    // feeds the output directly.
    host.callbacks.replaceOrRemoveEffect (nullptr, b);
    EXPECT_EQ (describe(), "gain0>out in>gain0 ");
    EXPECT_EQ (chain.getEffects().size(), 1);

    um.undo();
    EXPECT_EQ (describe(), "gain0>gain1 gain1>out in>gain0 ");
}

TEST_F (ChainEditFixture, ReplacingAnEffectMovesItsConnectionsAndPosition)
{
    auto* a = addGain();
    connect (chain.getInputNode(), *a);
    connect (*a, chain.getOutputNode());
    a->setPosition (3.0f, 4.0f);
    um.beginNewTransaction();

    auto replacement = std::make_unique<pdb::CleanGain> (&um);
    auto* r = replacement.get();
    host.callbacks.replaceOrRemoveEffect (std::move (replacement), a);
    ASSERT_EQ (chain.getEffects().size(), 1);
    EXPECT_EQ (chain.getEffects()[0], r);
    EXPECT_EQ (r->getX(), 3.0f);
    EXPECT_EQ (describe(), "gain1>out in>gain1 "); // the replacement joined while the old one was listed
    // The text shows only names; this confirms that the input's connection points at the
    // replacement object itself.
    EXPECT_EQ (chain.getInputNode().getConnections (0)[0].target, r);

    um.undo();
    EXPECT_EQ (chain.getEffects()[0], a);
    EXPECT_EQ (chain.getInputNode().getConnections (0)[0].target, a);
}
