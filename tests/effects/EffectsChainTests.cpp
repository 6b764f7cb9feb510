/*
 * Walks an EffectsChain made of recording nodes and checks which nodes run, in what order, on
 * which buffer and with what result. The fixture adds nodes and connections through the host's
 * undo manager, and walk() fills the work buffer, empties the log and runs the graph once. A
 * recording node logs its step and, unless bypassed, adds 1 to the signal, so with a start of 0.5
 * the output value tells how many nodes the last path went through. The remaining cases cover
 * instance numbers, preparation, signals and undo.
 */
#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/CleanGain.h"
#include "effects/registry/EffectRegistry.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

using testhelpers::RecordingEffect;
using testhelpers::Step;

namespace
{

// The chain is built from host, so host is declared first and destroyed last. Recording nodes keep
// a pointer to log and append to it while the graph runs.
struct EffectsChainFixture : ::testing::Test
{
    testhelpers::StandInProcessor host;
    pdb::EffectsChain chain { host, pdb::EffectRegistry::getEntries() };
    std::vector<Step> log;

    void SetUp() override { chain.prepareChain (48000.0, 8); }

    RecordingEffect* add (const std::string& name, int inputs = 1)
    {
        // The raw pointer is taken before the node moves into the action. It stays usable after a
        // removal made by an action too, as the undo history can bring the same object back.
        auto node = std::make_unique<RecordingEffect> (name, &log, &host.undoManager, inputs);
        auto* raw = node.get();
        EXPECT_TRUE (host.undoManager.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), chain.shouldActionsBeSilent())));
        return raw;
    }

    bool connect (pdb::EffectBase& from, pdb::EffectBase& to, int input = 0, int port = 0)
    {
        // The connection is listed as source, port, target, input, while connect() takes the input
        // before the port. False means add rather than remove. A refused action makes perform()
        // return false.
        return host.undoManager.perform (new pdb::AddOrRemoveConnection (chain, { &from, port, &to, input }, false,
                                                                         chain.shouldActionsBeSilent()));
    }

    pdb::EffectsChain::WalkResult walk (bool bypass = false)
    {
        // Nodes work in place, so the buffer is filled anew before each run; otherwise a second
        // walk would start from the result of the first. The last flag lets setSize keep the
        // memory when it is large enough.
        auto& work = chain.getWorkBuffer();
        work.setSize (2, 8, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (work.getWritePointer (ch), 0.5f, 8);
        log.clear();
        return chain.runGraph (nullptr, bypass);
    }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (auto& s : log)
            names.push_back (s.node + (s.bypassed ? "(bypassed)" : ""));
        return names;
    }

    static void setOnOff (pdb::EffectBase& node, bool on)
    {
        node.getParameters().getParameter ("on_off")->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST_F (EffectsChainFixture, FreshChainIsSilent)
{
    // Nothing links the input to the output. The walk still runs, and the 0.5 put in by walk()
    // must be cleared rather than passed on.
    auto r = walk();
    EXPECT_TRUE (r.ran);
    EXPECT_FALSE (r.outputReached);
    ASSERT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getMagnitude (0, 8), 0.0f);
}

TEST_F (EffectsChainFixture, InputToOutputPassesTheWorkBufferItself)
{
    ASSERT_TRUE (connect (chain.getInputNode(), chain.getOutputNode()));
    auto r = walk();
    EXPECT_TRUE (r.outputReached);
    EXPECT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getSample (1, 7), 0.5f);
}

TEST_F (EffectsChainFixture, SingleLineHandsTheWorkBufferAlong)
{
    auto* a = add ("a");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, chain.getOutputNode()));

    auto r = walk();
    ASSERT_EQ (order(), (Names { "a" }));
    EXPECT_EQ (log[0].buffer, &chain.getWorkBuffer());
    EXPECT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getSample (0, 0), 1.5f);
}

TEST_F (EffectsChainFixture, FanOutWalksLastConnectionFirstWithACopy)
{
    auto* a = add ("a");
    auto* b = add ("b");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (chain.getInputNode(), *b));
    ASSERT_TRUE (connect (*a, chain.getOutputNode()));
    ASSERT_TRUE (connect (*b, chain.getOutputNode()));

    auto r = walk();
    ASSERT_EQ (order(), (Names { "b", "a" }));
    // b, on the last connection, gets a copy in its own input buffer; a, on the first, gets the
    // work buffer itself. The copy is taken before a runs, so both start from 0.5 and both end at
    // 1.5. A sum would give 3.
    EXPECT_EQ (log[0].buffer, &b->getInputBuffer (0));
    EXPECT_EQ (log[1].buffer, &chain.getWorkBuffer());
    // The output records what arrived last; nothing is summed.
    EXPECT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getSample (0, 0), 1.5f);
}

TEST_F (EffectsChainFixture, SingleInputNodeRunsOncePerArrivingConnection)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = add ("c");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (chain.getInputNode(), *b));
    ASSERT_TRUE (connect (*a, *c));
    ASSERT_TRUE (connect (*b, *c));
    ASSERT_TRUE (connect (*c, chain.getOutputNode()));

    auto r = walk();
    // c has one input, so it does not wait: it runs behind b and again behind a. On the second
    // path 0.5 gains 1 from a and 1 from c, hence 2.5.
    EXPECT_EQ (order(), (Names { "b", "c", "a", "c" }));
    EXPECT_TRUE (r.outputReached);
    // The last path (a, c) ran on the work buffer itself: offsets of a and c, no sum.
    EXPECT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getSample (0, 0), 2.5f);
}

TEST_F (EffectsChainFixture, MultiInputNodeRunsOnceWhenAllInputsArrived)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* m = add ("m", 2);
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (chain.getInputNode(), *b));
    ASSERT_TRUE (connect (*a, *m, 0));
    ASSERT_TRUE (connect (*b, *m, 1));
    ASSERT_TRUE (connect (*m, chain.getOutputNode()));

    // b fills input 1 first and m waits; when a fills input 0 the count is complete and m runs
    // once. The second block shows that the count went back to 0, since a left-over arrival would
    // start m too early.
    for (int block = 0; block < 2; ++block)
    {
        auto r = walk();
        EXPECT_EQ (order(), (Names { "b", "a", "m" }));
        EXPECT_EQ (log.back().buffer, &m->getInputBuffer (0)); // the input that arrived last
        EXPECT_TRUE (r.outputReached);
        EXPECT_EQ (m->getArrivedCount(), 0);
    }
}

TEST_F (EffectsChainFixture, SwitchedOffNodeRunsItsBypassPath)
{
    auto* a = add ("a");
    auto* b = add ("b");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, *b));
    ASSERT_TRUE (connect (*b, chain.getOutputNode()));
    setOnOff (*a, false);

    auto r = walk();
    EXPECT_EQ (order(), (Names { "a(bypassed)", "b" }));
    EXPECT_EQ (r.output->getSample (0, 0), 1.5f);
}

TEST_F (EffectsChainFixture, StraightLineRunsAsOnePassWhenItsFirstNodeTakesIt)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = add ("c");
    auto* d = add ("d");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, *b));
    ASSERT_TRUE (connect (*b, *c));
    ASSERT_TRUE (connect (*c, *d));
    ASSERT_TRUE (connect (*d, chain.getOutputNode()));

    // aTakes and cTakes set how many nodes a and c accept in one pass when they stand at the head
    // of a line. With 1 and 2, a runs alone, b runs alone, and c takes d along.
    struct Case { int aTakes, cTakes; Names order; };
    const Case cases[] = {
        { 0, 0, { "a", "b", "c", "d" } },
        { 3, 0, { "a+b+c", "d" } },       // the walk goes on after the last node taken
        { 1, 2, { "a", "b", "c+d" } },
        { 8, 0, { "a+b+c+d" } },          // the output node never joins a line
    };
    for (const auto& k : cases)
    {
        a->linePass = k.aTakes;
        c->linePass = k.cTakes;
        auto r = walk();
        EXPECT_EQ (order(), k.order) << k.aTakes << " " << k.cTakes;
        EXPECT_EQ (log[0].buffer, &chain.getWorkBuffer());
        EXPECT_TRUE (r.outputReached);
        EXPECT_EQ (r.output->getSample (0, 0), 4.5f);
    }
}

TEST_F (EffectsChainFixture, LineEndsWhereTheWalkWouldNotStepTheNextNodeAlone)
{
    // in -> a -> b -> c -> out, with one thing changed in each case; a takes whatever it is given.
    struct Case { const char* change; Names order; };
    // A line stops before a node that is switched off, metered or has several inputs, and after a
    // node that fans out. A fanning node can still end a line, as in a+b, and a node with two
    // inputs can start one, as in b+c. With a also feeding c, the later connection goes first,
    // which puts the lone c ahead of b+c.
    const Case cases[] = {
        { "b off", { "a", "b(bypassed)", "c" } },
        { "b metered", { "a", "b", "c" } },
        { "a fans out", { "a", "c", "b+c" } },
        { "b fans out", { "a+b", "c", "c" } },
        { "b has two inputs", { "a", "b+c" } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.change);
        const std::string change = k.change;
        auto* a = add ("a");
        // Only input 0 of the two gets a connection, and b still runs: a node waits for its
        // connected inputs, not for all it has.
        auto* b = change == "b has two inputs" ? add ("b", 2) : add ("b");
        auto* c = add ("c");
        ASSERT_TRUE (connect (chain.getInputNode(), *a));
        ASSERT_TRUE (connect (*a, *b));
        ASSERT_TRUE (connect (*b, *c));
        ASSERT_TRUE (connect (*c, chain.getOutputNode()));
        // 8 is more than any line here holds, so the graph alone decides where a line ends.
        a->linePass = b->linePass = c->linePass = 8;

        if (change == "b off")
            setOnOff (*b, false);
        if (change == "b metered")
            b->setMeteringEnabled (true);
        if (change == "a fans out")
        {
            ASSERT_TRUE (connect (*a, *c));
        }
        if (change == "b fans out")
        {
            ASSERT_TRUE (connect (*b, *c));
        }

        walk();
        EXPECT_EQ (order(), k.order);

        // The next case needs a chain with only the fixed nodes, as all cases share one. These
        // removals go straight to the chain and not through the undo manager.
        for (auto* node : { a, b, c })
        {
            std::unique_ptr<pdb::EffectBase> out;
            chain.removeEffect (node, out);
        }
    }
}

TEST_F (EffectsChainFixture, BypassStepsOnlyTheOutputNode)
{
    auto* a = add ("a");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, chain.getOutputNode()));
    auto r = walk (true);
    EXPECT_TRUE (log.empty());
    EXPECT_TRUE (r.outputReached);
    EXPECT_EQ (r.output->getSample (0, 0), 0.5f);
}

TEST_F (EffectsChainFixture, UnconnectedEffectIsNeverStepped)
{
    add ("lonely");
    ASSERT_TRUE (connect (chain.getInputNode(), chain.getOutputNode()));
    walk();
    EXPECT_TRUE (log.empty());
}

TEST_F (EffectsChainFixture, SwitchedOffOutputNodeGivesSilenceNotAStaleBuffer)
{
    auto* a = add ("a");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (chain.getInputNode(), *a)); // a runs on its own input buffer first
    ASSERT_TRUE (connect (*a, chain.getOutputNode()));
    // This walk leaves a recorded buffer in the output node. The next one must not hand it out
    // again once the node is off.
    ASSERT_TRUE (walk().outputReached);

    setOnOff (chain.getOutputNode(), false);
    auto r = walk();
    EXPECT_TRUE (r.ran);
    EXPECT_FALSE (r.outputReached);
    EXPECT_EQ (r.output, &chain.getWorkBuffer());
    EXPECT_EQ (r.output->getMagnitude (0, 8), 0.0f);
    EXPECT_EQ (chain.getOutputNode().getRecordedBuffer(), nullptr);
}

TEST_F (EffectsChainFixture, HeldGraphLockSkipsTheBlock)
{
    ASSERT_TRUE (connect (chain.getInputNode(), chain.getOutputNode()));
    // Holds the graph until the end of the test. walk() runs on the same thread and is still
    // turned away at once, without waiting, and reports ran as false with no output.
    const pdb::EffectsChain::BlockHold elsewhere (chain);
    ASSERT_TRUE (elsewhere.isHeld());
    auto r = walk();
    EXPECT_FALSE (r.ran);
    EXPECT_EQ (r.output, nullptr);
}

TEST_F (EffectsChainFixture, ConnectionsThatCloseACycleOrPointNowhereAreRefused)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = add ("c");
    ASSERT_TRUE (connect (*a, *b));
    ASSERT_TRUE (connect (*b, *c));
    host.undoManager.beginNewTransaction();

    EXPECT_FALSE (connect (*c, *a));            // a -> b -> c -> a
    EXPECT_FALSE (connect (*a, *a));            // self
    EXPECT_FALSE (connect (*a, *b, 1));         // no such input
    EXPECT_FALSE (connect (*a, *b, 0, 3));      // no such port
    EXPECT_FALSE (connect (chain.getOutputNode(), *a)); // the output node has no port
    RecordingEffect stranger ("x", nullptr);
    EXPECT_FALSE (connect (*a, stranger));      // not in this chain
    EXPECT_TRUE (connect (*a, *c));             // fan-in without a cycle is fine

    EXPECT_EQ (c->getConnections (0).size(), 0);
    EXPECT_EQ (a->getConnections (0).size(), 2);
}

TEST_F (EffectsChainFixture, WalkDropsPathsDeeperThanTheNodeCount)
{
    auto* a = add ("a");
    auto* b = add ("b");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, *b));
    ASSERT_TRUE (connect (*b, chain.getOutputNode()));
    // A cycle that got past every check: the walk must still end.
    chain.addConnection ({ b, 0, a, 0 });

    auto r = walk();
    EXPECT_TRUE (r.ran);
    EXPECT_TRUE (r.outputReached);
    // The bound counts a, b and the two fixed nodes. The path through the loop is cut there, while
    // b's own connection to the output is still followed.
    EXPECT_LE (log.size(), 4u);
}

TEST_F (EffectsChainFixture, LadderOfFanInsCannotStallTheWalk)
{
    // Every single-input node runs once per path that reaches it, so a ladder of
    // diamonds doubles the work at every rung. A damaged state can hold such a graph
    // without any cycle; the walk must still end within a bounded number of steps.
    constexpr int rungs = 16; // a quarter of a million steps when walked in full
    pdb::EffectBase* joint = &chain.getInputNode();
    // Every arrival at a joint causes four steps (right, next, left, next) and two arrivals at the
    // following joint. Over 16 rungs that makes 4 * (2^16 - 1) = 262140 steps.
    for (int k = 0; k < rungs; ++k)
    {
        auto* left = add ("l" + std::to_string (k));
        auto* right = add ("r" + std::to_string (k));
        auto* next = add ("j" + std::to_string (k));
        ASSERT_TRUE (connect (*joint, *left));
        ASSERT_TRUE (connect (*joint, *right));
        ASSERT_TRUE (connect (*left, *next));
        ASSERT_TRUE (connect (*right, *next));
        joint = next;
    }
    ASSERT_TRUE (connect (*joint, chain.getOutputNode()));

    auto r = walk();
    EXPECT_TRUE (r.ran);
    EXPECT_LE (log.size(), (size_t) pdb::EffectsChain::maxWalkSteps);
}

TEST_F (EffectsChainFixture, InstanceNumbersTakeTheLowestFreeNumberOfTheType)
{
    juce::UndoManager& um = host.undoManager;
    auto make = [&] { return std::make_unique<pdb::CleanGain> (&um); };

    auto first = make();
    auto* firstRaw = first.get();
    um.perform (new pdb::AddOrRemoveEffect (chain, std::move (first), true));
    auto second = make();
    auto* secondRaw = second.get();
    um.perform (new pdb::AddOrRemoveEffect (chain, std::move (second), true));
    auto* other = add ("other"); // another type does not take numbers from clean gains
    EXPECT_EQ (firstRaw->getInstanceNumber(), 0);
    EXPECT_EQ (secondRaw->getInstanceNumber(), 1);
    EXPECT_EQ (other->getInstanceNumber(), 0);

    // Removal resets the number to -1 and frees 0. The third clean gain then gets 0, not 2,
    // although 1 is still in use.
    um.perform (new pdb::AddOrRemoveEffect (chain, firstRaw, true));
    EXPECT_EQ (firstRaw->getInstanceNumber(), -1);
    auto third = make();
    auto* thirdRaw = third.get();
    um.perform (new pdb::AddOrRemoveEffect (chain, std::move (third), true));
    EXPECT_EQ (thirdRaw->getInstanceNumber(), 0);

    // A number given beforehand is kept.
    auto fourth = make();
    fourth->setInstanceNumber (7);
    auto* fourthRaw = fourth.get();
    um.perform (new pdb::AddOrRemoveEffect (chain, std::move (fourth), true));
    EXPECT_EQ (fourthRaw->getInstanceNumber(), 7);
}

TEST_F (EffectsChainFixture, AddedEffectsArePreparedAtTheOversampledRate)
{
    testhelpers::StandInProcessor otherHost;
    pdb::EffectsChain osChain (otherHost, pdb::EffectRegistry::getEntries());
    EXPECT_EQ (osChain.getOversamplingFactor(), 1); // not prepared yet

    osChain.prepareChain (44100.0, 64, 4);
    EXPECT_EQ (osChain.getOversamplingFactor(), 4);
    EXPECT_EQ (osChain.getWorkBuffer().getNumSamples(), 16 * 64);

    auto node = std::make_unique<RecordingEffect> ("n", nullptr, &otherHost.undoManager);
    auto* raw = node.get();
    // Adding after prepareChain() must prepare the node at once, with 4 * 44100 = 176400 Hz and
    // blocks of 256 samples.
    otherHost.undoManager.perform (new pdb::AddOrRemoveEffect (osChain, std::move (node), true));
    EXPECT_EQ (raw->preparedRate, 4 * 44100.0);
    EXPECT_EQ (raw->preparedBlock, 4 * 64);
    EXPECT_EQ (raw->getInputBuffer (0).getNumSamples(), 4 * 64);
    EXPECT_EQ (raw->getInputBuffer (0).getNumChannels(), 2);
}

TEST_F (EffectsChainFixture, EffectSignalsAndRemovalTakesEveryConnectionAlong)
{
    const pdb::EffectBase* removed = nullptr;
    pdb::EffectBase* added = nullptr;
    chain.effectAdded.connect ([&] (pdb::EffectBase* e) { added = e; });
    chain.effectRemoved.connect ([&] (const pdb::EffectBase* e) { removed = e; });

    auto* a = add ("a");
    EXPECT_EQ (added, a);
    auto* b = add ("b");
    ASSERT_TRUE (connect (chain.getInputNode(), *a));
    ASSERT_TRUE (connect (*a, *b));
    ASSERT_TRUE (connect (*b, chain.getOutputNode()));
    // Starts a new transaction so that undo() below takes back the removal alone.
    host.undoManager.beginNewTransaction();

    ASSERT_TRUE (host.undoManager.perform (new pdb::AddOrRemoveEffect (chain, a, false)));
    EXPECT_EQ (removed, a);
    EXPECT_EQ (a->removals, 1);
    EXPECT_EQ (chain.getEffects().size(), 1);
    // Connections are dropped in both directions: the input's to a, a's to b, and the record b
    // keeps of its inputs.
    EXPECT_TRUE (chain.getInputNode().getConnections (0).isEmpty());
    EXPECT_TRUE (a->getConnections (0).isEmpty());
    EXPECT_TRUE (b->getConnectedInputs().isEmpty());

    ASSERT_TRUE (host.undoManager.undo());
    EXPECT_EQ (chain.getEffects().size(), 2);
    // added last pointed to b, so this shows that the signal fires again on undo, with the same
    // object.
    EXPECT_EQ (added, a);
    EXPECT_EQ (chain.getInputNode().getConnections (0).size(), 1);
    EXPECT_EQ (a->getConnections (0).size(), 1);
    EXPECT_EQ (walk().outputReached, true);
    EXPECT_EQ (order(), (Names { "a", "b" }));
}
