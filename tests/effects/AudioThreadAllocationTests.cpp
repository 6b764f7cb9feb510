// Counts heap allocations made by one thread. Replacing the allocation functions
// affects the whole test binary, so the hooks do nothing but read a thread-local
// flag unless a test switches counting on for its own thread. Under a sanitizer,
// which brings an allocator of its own, nothing is replaced: the sanitizer's
// allocation hook does the counting and the allocator is left alone.

#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/registry/EffectRegistry.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/CleanGain.h"
#include "effects/circuits/Gate.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/TubeScreamer.h"
#include "Fixtures.h"
#include "AllocationCounter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
// Replaces the process's allocation functions, or hooks the sanitizer's, so that each allocation
// passes through one small counting function, then uses the count to test audio code. Flag and
// counter are both thread-local, so a thread counts its own allocations and other threads don't
// disturb it. A measurement zeroes the counter, sets the flag, runs the work, clears the flag and
// then reads the counter on that same thread. One test checks the counter itself, one runs an
// effects graph on a second thread while this one pumps messages, and one drives single circuits
// directly.
thread_local bool countingAllocations = false;
// Keeps its value after counting stops, so it must be zeroed before each new measurement on the
// same thread.
thread_local long allocationCount = 0;

// Runs inside malloc and operator new, so it must not allocate: that would call the hooks again
// without end.
inline void noteAllocation() noexcept
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));
namespace
{
// Operator new needs no counting of its own in this branch, as the sanitizer reports its
// allocations here too.
void countSanitizerAllocation (const volatile void*, size_t) { noteAllocation(); }
void ignoreSanitizerFree (const volatile void*) {}
// The initialiser is what installs the hooks, before main runs. Nothing reads the result, hence
// maybe_unused.
[[maybe_unused]] const int sanitizerHookSlot = __sanitizer_install_malloc_and_free_hooks (countSanitizerAllocation,
                                                                                          ignoreSanitizerFree);
} // namespace
#else
// JUCE's buffers and the job queue take memory from malloc directly, so the C
// allocation functions are counted as well as operator new.
extern "C"
{
// The C library's own entry points. The replacements forward to these because calling malloc from
// inside malloc would recurse.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

// Counts one for each call, even when the block could be resized in place, since the caller can't
// rely on that.
void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    // The error comes back as the return value: 0 with a block in *out, or ENOMEM with null there.
    return *out != nullptr ? 0 : ENOMEM;
}

// Releases are not counted. They are replaced so that blocks go back to the same heap they came
// from.
void free (void* p)
{
    __libc_free (p);
}
}

// Goes straight to the C library and not through the malloc above, which would count each new
// twice.
static void* allocateOrThrow (std::size_t size)
{
    noteAllocation();
    // A request for 0 bytes becomes 1, because operator new must return a non-null pointer even
    // then.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

static void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (auto* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// The nothrow forms report failure by returning null, so they can't share allocateOrThrow.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every form of delete ends in the same call, since __libc_free takes blocks from both
// __libc_malloc and __libc_memalign. Size and alignment aren't needed.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }

#endif

// Expects three on this thread: one for the new int, one for malloc and one for the sample buffer,
// which takes its memory in a single block.
TEST (AllocationCounter, SeesAllocationsOfItsOwnThreadOnly)
{
    countingAllocations = true;
    allocationCount = 0;
    // The pointers escape, so that no compiler drops an allocation and its release.
    static void* volatile escaped;
    auto* p = new int (3);
    escaped = p;
    void* m = std::malloc (16);
    escaped = m;
    juce::AudioBuffer<float> b (2, 64);
    countingAllocations = false;
    // Copied before the second thread starts, to be compared with the live counter at the end.
    const long mine = allocationCount;
    delete p;
    std::free (m);
    EXPECT_EQ (mine, 3);

    long others = 0;
    // A new thread starts with its own flag off and its own counter at 0, so it has nothing to
    // reset.
    std::thread other ([&others]
                       {
                           countingAllocations = true;
                           auto q = std::make_unique<int> (1);
                           escaped = q.get();
                           others = allocationCount;
                           countingAllocations = false;
                       });
    other.join();
    EXPECT_EQ (others, 1);
    // Still 3: neither the other thread's allocation nor the cost of starting that thread was
    // added here.
    EXPECT_EQ (allocationCount, mine);
}

TEST (AudioThreadAllocations, WalkAndParameterChangesAllocateNothing)
{
    testhelpers::StandInProcessor host;
    pdb::EffectsChain chain (host, pdb::EffectRegistry::getEntries());
    chain.prepareChain (48000.0, 256);

    std::vector<pdb::CleanGain*> gains;
    auto& um = host.undoManager;
    for (int i = 0; i < 11; ++i)
    {
        auto node = std::make_unique<pdb::CleanGain> (&um);
        // The raw pointer is taken before the node is moved into the action, and is used later to
        // link nodes and reach parameters.
        gains.push_back (node.get());
        ASSERT_TRUE (um.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), true)));
    }
    auto link = [&] (pdb::EffectBase& a, pdb::EffectBase& b)
    {
        ASSERT_TRUE (um.perform (new pdb::AddOrRemoveConnection (chain, { &a, 0, &b, 0 }, false, true)));
    };
    // Ten in a line, and one more beside them so that the walk also copies buffers.
    link (chain.getInputNode(), *gains[0]);
    // Links 0 to 1 up to 8 to 9; gain 10 gets its own path from input to output below.
    for (int i = 0; i < 9; ++i)
        link (*gains[(size_t) i], *gains[(size_t) i + 1]);
    link (*gains[9], chain.getOutputNode());
    link (chain.getInputNode(), *gains[10]);
    link (*gains[10], chain.getOutputNode());
    gains[3]->getParameters().getParameter ("on_off")->setValueNotifyingHost (0.0f);

    // And the fuzz circuits in a line, which the walk hands over as one pass.
    std::vector<pdb::EffectBase*> muffs;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<pdb::EffectBase> node;
        if (i < 2)
            node = std::make_unique<pdb::MuffClipper> (&um);
        else
            node = std::make_unique<pdb::BigMuffDrive> (&um);
        muffs.push_back (node.get());
        ASSERT_TRUE (um.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), true)));
    }
    link (chain.getInputNode(), *muffs[0]);
    link (*muffs[0], *muffs[1]);
    link (*muffs[1], *muffs[2]);
    link (*muffs[2], chain.getOutputNode());

    // Building the graph may have set these, so they are cleared to let the last two checks see
    // the run alone.
    host.presetChanged = false;
    host.markNotifications = 0;

    std::atomic<bool> done { false };
    // Starts at -1 so that a thread which never stored its count can't pass the check for 0.
    long audioAllocations = -1;
    int reached = 0;

    std::thread audio ([&]
                       {
                           // The buffer and the parameters are looked up before counting starts,
                           // which leaves the loop with just the work of a block.
                           auto& work = chain.getWorkBuffer();
                           auto* gainParam = gains[5]->getParameters().getParameter ("gain");
                           auto* extend = gains[7]->getParameters().getParameter ("extend");
                           auto* sustain = muffs[1]->getParameters().getParameter ("sustain");
                           auto* clip = muffs[0]->getParameters().getParameter ("clip1");
                           auto* stages = muffs[2]->getParameters().getParameter ("n_stages");

                           countingAllocations = true;
                           allocationCount = 0;
                           for (int block = 0; block < 3000; ++block)
                           {
                               // The processor hands the walk the block's own length.
                               work.setSize (2, 256, false, false, true);
                               for (int ch = 0; ch < work.getNumChannels(); ++ch)
                                   juce::FloatVectorOperations::fill (work.getWritePointer (ch), 0.25f, 256);
                               // Steps from 0.00 to 0.99 and wraps every 100 blocks, so there is a
                               // parameter change before each walk.
                               gainParam->setValueNotifyingHost ((float) (block % 100) / 100.0f);
                               if (block % 50 == 0)
                                   extend->setValueNotifyingHost (block % 100 == 0 ? 1.0f : 0.0f);
                               // Knob ramps in the line, and new drive stages settled in a block.
                               if (block % 40 == 0)
                                   sustain->setValueNotifyingHost (block % 80 == 0 ? 0.8f : 0.3f);
                               // The different periods make changes fall alone and together. At
                               // block 1800, for example, extend goes to 1.0, sustain to 0.3 and
                               // clip1 to 0.7 before the same walk.
                               if (block % 90 == 0)
                                   clip->setValueNotifyingHost (block % 180 == 0 ? 0.7f : 0.2f);
                               if (block == 1500)
                                   stages->setValueNotifyingHost (1.0f);
                               auto result = chain.runGraph (nullptr, false);
                               if (result.outputReached)
                                   ++reached;
                               // Thirty short pauses over the run give the message thread time to
                               // work between blocks.
                               if (block % 100 == 0)
                                   std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }
                           // The counter is thread-local, so the result must be copied out here,
                           // before done is set, for the main thread to see it.
                           audioAllocations = allocationCount;
                           countingAllocations = false;
                           done = true;
                       });

    // The message thread keeps draining jobs while the audio thread runs.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return done.load(); }, 20000));
    // The wait above uses EXPECT so that a timeout still gets here: destroying a thread that was
    // not joined ends the program. The plain variables are read after the join.
    audio.join();

    EXPECT_EQ (audioAllocations, 0);
    // Shows that each walk got through to the output, so a count of 0 can't come from a graph that
    // did nothing.
    EXPECT_EQ (reached, 3000);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return host.presetChanged; }));
    // Thousands of parameter changes must lead to a single notification.
    EXPECT_EQ (host.markNotifications, 1);
}

TEST (AudioThreadAllocations, CircuitsAllocateNothingOncePrepared)
{
    // The value is in the parameter's 0 to 1 range, as setValueNotifyingHost expects.
    struct Change { const char* id; float normalised; };
    struct Row { const char* uid; std::vector<Change> changes; };
    const std::vector<Row> rows {
        { pdb::Gate::typeUid, { { "thresh", 0.9f }, { "makeup", 0.8f } } },
        { pdb::TubeScreamer::typeUid, { { "gain", 0.9f }, { "num_diodes", 0.8f }, { "diode", 1.0f } } },
        { pdb::MuffClipper::typeUid, { { "harmonics", 0.1f }, { "clip1", 0.9f }, { "smoothing", 0.1f }, { "sustain", 0.9f } } },
        // A new stage count settles the new stages inside the block that sees it.
        { pdb::BigMuffDrive::typeUid, { { "n_stages", 1.0f }, { "harmonics", 0.2f }, { "smoothing", 0.9f } } },
        { pdb::BigMuffTone::typeUid, { { "tone", 0.1f }, { "mids", 0.9f }, { "type", 0.5f } } },
    };

    for (const auto& row : rows)
    {
        auto effect = pdb::EffectRegistry::create (row.uid, nullptr);
        ASSERT_NE (effect, nullptr);
        // 512 is the longest block used below; the others are shorter.
        effect->prepare (96000.0, 512);
        // Room for every block size below, so the test's own buffer never grows.
        juce::AudioBuffer<float> buffer (4, 1024);

        countingAllocations = true;
        allocationCount = 0;
        for (int block = 0; block < 60; ++block)
        {
            // Blocks shorter than prepared, stereo and mono, with knobs moving.
            const auto channels = (block & 1) + 1;
            // Lengths run 512, 475, 438 down to 290 and repeat every 7 blocks, while channels
            // alternate every block. After 14 blocks each length has been seen in mono and in
            // stereo.
            const auto length = 512 - (block % 7) * 37;
            buffer.setSize (channels, length, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (block * 512 + i)));

            // Twenty blocks run on the starting values and forty on the new ones. Block 20 is mono
            // with 290 samples, so the change meets the shortest length. Finding and setting the
            // parameters is counted too.
            if (block == 20)
                for (const auto& change : row.changes)
                    effect->getParameters().getParameter (change.id)->setValueNotifyingHost (change.normalised);

            effect->process (buffer);
        }
        // Switched off before the check, as building a failure message may allocate.
        countingAllocations = false;
        EXPECT_EQ (allocationCount, 0) << row.uid;
    }
}

namespace testhelpers
{
// Has external linkage so that other test sources can call it. It counts what work does on the
// calling thread, not on threads it starts. Calls can't be nested, since an inner one resets the
// counter and leaves counting off.
long countAllocations (const std::function<void()>& work)
{
    allocationCount = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocationCount;
}
} // namespace testhelpers
