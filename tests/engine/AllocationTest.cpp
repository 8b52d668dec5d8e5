// Counts every heap allocation made through the global allocation functions while the
// engine and the capture handler run, and expects none per block.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/CaptureHandler.h"
#include "engine/EngineTestSignals.h"
#include "engine/FakeSoundBuffers.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "engine/StandardAnalysis.h"
#include "generator/ToneGenerator.h"

namespace {

// The replaced global operators new all lead to Allocate, which adds to a shared counter while
// this flag is set. Each test does its setup first, opens an AllocationCounter scope around the
// calls under test and copies the count out before the scope ends. The expectations come after the
// scope, so that allocations by the test framework are not counted. Flag and counter are global,
// so allocations from any thread are included.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Returns null on failure and leaves it to the caller to throw or pass the null on. The request is
// counted before it is tried, so a failed one counts too.
void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc may return null for size 0, which the throwing operators would take for exhausted
    // memory.
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        // Rounds up to a multiple of the alignment, as aligned_alloc requires: 100 bytes at
        // alignment 64 become 163 / 64 * 64 = 128.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    } else {
        p = std::malloc(size);
    }
    return p;
}

// Out of line, so that the compiler does not pair the replaced operator delete with malloc.
[[gnu::noinline]] void Release(void* p) {
    // free accepts memory from both malloc and aligned_alloc, so all forms of operator delete can
    // share this path.
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// Must not throw, so a null from Allocate goes straight to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = Allocate(size, static_cast<std::size_t>(alignment))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}

namespace qm::engine {
namespace {

// Clears the count before switching counting on, and switches it off at the end of the scope.
// Scopes must not be nested: an inner one would reset the outer count and stop its counting.
class AllocationCounter {
  public:
    AllocationCounter() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCounter() { counting = false; }
    long count() const { return allocations.load(); }
};

TEST(AllocationTest, ProcessBlockAllocatesNothing) {
    PlainMeterControls controls;
    controls.SetChkMuteOutputChecked(false);
    generator::ToneGenerator generator;
    MeterEngine engine(controls, generator);
    engine.SetupFilter(25, 22050 - 100, 44100);
    engine.baseline().baselineApplied = 1;
    engine.baseline().baselineThd[7] = 0.01;
    // Locked and unlocked blocks, published cycles, the limiter, the automatic frequency and the
    // dither.
    const SampleBlock tone = testing::ToneBlock({{94.0, 30000.0, 0.0}, {188.0, 300.0, 0.0}});
    const SampleBlock loud = testing::ToneBlock({{94.0, 32767.0, 0.0}});
    const SampleBlock silence{};
    SampleBlock out{};
    long counted = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < 300; ++i) {
            // In each 50 blocks, number 7 is silent and number 20 is loud, so the engine meets
            // each six times and returns to the tone in between.
            engine.ProcessBlock(i % 50 == 7 ? silence : i % 50 == 20 ? loud : tone, out);
            if (i == 150) {
                // Switched after block 150, so the run covers both settings; the dither likewise
                // joins after block 100.
                controls.SetChkAutoChecked(false);
            }
            if (i == 100) {
                engine.dither().SetEnabled(true);
            }
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    // Shows that the engine did reach the locked state, so the zero is not that of an idle run.
    EXPECT_TRUE(engine.locked());
}

TEST(AllocationTest, CaptureNotificationsAllocateNothing) {
    PlainMeterControls controls;
    generator::ToneGenerator generator;
    MeterEngine engine(controls, generator);
    engine.SetupFilter(25, 24000 - 100, 48000);
    auto capture = std::make_unique<testing::FakeCaptureBuffer>();
    auto play = std::make_unique<testing::FakePlayBuffer>();
    CaptureHandler handler(engine, 5);
    handler.SetBuffers(capture.get(), play.get());
    handler.SetEventHandles({1, 2, 3, 4});
    const SampleBlock tone = testing::ToneBlock({{85.33, 20000.0, 0.0}});
    // Fills all chunks alike, so the handler finds the tone whichever chunk it reads.
    for (int chunk = 0; chunk < kCaptureChunks; ++chunk) {
        std::memcpy(capture->bytes.data() + chunk * kBlockBytes, tone.data(), kBlockBytes);
    }
    long counted = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < 300; ++i) {
            // A collision now and then restarts the play sequence.
            play->cursors = {(i % 13 == 0 ? handler.OutPtr() : (handler.OutPtr() + 1) % 8) * kBlockBytes, 0};
            // Cycles through events 1 to 4, the handles set above. The play cursor is normally one
            // block past OutPtr, wrapping from 7 to 0, and on every 13th pass it is at OutPtr
            // itself.
            handler.DirectXEvent8_DXCallback(1 + i % 4);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(handler.lastStatus(), audio::kOk);
    // More than one Play call proves that the restart path ran while allocations were counted.
    EXPECT_GT(play->calls[testing::FakePlayBuffer::kPlay], 1);
}

// Blocks taken in and analysed over cycles and shorter spans (a new window length each).
TEST(AllocationTest, TheStandardAnalysisAllocatesNothing) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(44100);
    const SampleBlock tone = testing::ToneBlock({{93.3, 20000.0, 0.0}, {186.6, 20.0, 0.0}});
    long counted = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < 60; ++i) {
            analysis.AddBlock(tone);
            // Passes 18, 37 and 56 ask for the longest span; the others step through 1 to 5
            // blocks, so the length changes from call to call.
            analysis.Analyse(i % 19 == 18 ? StandardAnalysis::kMaxBlocks : i % 5 + 1);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(analysis.left().hasTone());
}

}  // namespace
}  // namespace qm::engine
