/*
 * Drives the capture notification handler with a real engine and fake capture and play buffers,
 * without sound hardware. Each notification carries an event handle that selects one of four
 * capture chunks; the handler reads that chunk, has the engine process it, checks the play cursors
 * and writes the result into a ring of eight play chunks. The fakes record offsets, flags and call
 * counts and can return a failure status, and the tests compare these with the handler's own
 * state. Cursors must be set before a notification, since they decide whether the target chunk
 * collides with playback.
 */
#include "engine/CaptureHandler.h"

#include <gtest/gtest.h>

#include "engine/FakeSoundBuffers.h"
#include "engine/MeterEngine.h"
#include "engine/OutputLimiter.h"
#include "engine/PlainMeterControls.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

using testing::FakeCaptureBuffer;
using testing::FakePlayBuffer;

// The index of a handle is the number of its capture chunk, so 103 signals chunk 2.
constexpr std::array<audio::EventHandle, 4> kHandles = {101, 102, 103, 104};

// The default system version 6 selects the newer collision behaviour, in which a write cursor
// inside the target chunk moves the play position but leaves the write sequence running.
class CaptureHandlerTest : public ::testing::Test {
  protected:
    explicit CaptureHandlerTest(std::int32_t osMajorVersion = 6) : handler(engine, osMajorVersion) {
        engine.SetupFilter(25, 44100 / 2 - 100, 44100);
        handler.SetBuffers(&capture, &play);
        handler.SetEventHandles(kHandles);
    }
    // Cursors in the chunk after the one about to be written: where they are once playback
    // runs seven chunks behind the writes. No collision.
    void CursorsClear() {
        // The modulo wraps the ring: with OutPtr at 7 the cursors land in chunk 0, at bytes 100
        // and 4000.
        const std::int32_t next = ((handler.OutPtr() + 1) % kPlayChunks) * kBlockBytes;
        play.cursors = {next + 100, next + 4000};
    }
    // The chunk must be 0 to 3, because the array index is unchecked; callers that count further
    // pass i % 4.
    void Notify(std::int32_t chunk) {
        handler.DirectXEvent8_DXCallback(kHandles[static_cast<std::size_t>(chunk)]);
    }

    // Members are constructed in declaration order, so the controls and generator must precede the
    // engine built from them, and the engine must precede the handler.
    PlainMeterControls controls;
    generator::ToneGenerator generator;
    MeterEngine engine{controls, generator};
    FakeCaptureBuffer capture;
    FakePlayBuffer play;
    CaptureHandler handler;
};

// Version 5 selects the older behaviour, in which either cursor inside the target chunk restarts
// the sequence from chunk 0.
class CaptureHandlerOldSystemTest : public CaptureHandlerTest {
  protected:
    CaptureHandlerOldSystemTest() : CaptureHandlerTest(5) {}
};

TEST_F(CaptureHandlerTest, ReadsTheSignalledChunkAndKeepsTheLastOneForAnUnknownHandle) {
    capture.FillChunk(2, 1234);
    CursorsClear();
    Notify(2);
    EXPECT_EQ(handler.captureChunk(), 2);
    EXPECT_EQ(capture.lastReadOffset, 2 * kBlockBytes);
    EXPECT_EQ(handler.inBlock()[0], 1234);
    EXPECT_EQ(engine.blockCounter(), 1);
    CursorsClear();
    // No chunk has handle 999, so chunk 2 is read again and the status stays ok rather than
    // reporting an error.
    handler.DirectXEvent8_DXCallback(999);
    EXPECT_EQ(handler.captureChunk(), 2);
    EXPECT_EQ(capture.lastReadOffset, 2 * kBlockBytes);
    EXPECT_EQ(handler.lastStatus(), audio::kOk);
}

TEST_F(CaptureHandlerTest, WritesTheRingInOrderAndStartsPlaybackAfterSevenBlocks) {
    for (int i = 0; i < 6; ++i) {
        CursorsClear();
        Notify(i % 4);
        EXPECT_FALSE(play.playing) << i;
        EXPECT_EQ(handler.Pass(), i + 1);
    }
    // Six blocks are queued without touching the play position; the seventh sets it to 0, starts
    // playback and returns Pass to 0.
    EXPECT_EQ(play.calls[FakePlayBuffer::kSetPosition], 0);
    CursorsClear();
    Notify(2);
    EXPECT_TRUE(play.playing);
    EXPECT_EQ(play.playFlags, 1);
    EXPECT_EQ(play.lastSetPosition, 0);
    EXPECT_FALSE(handler.FirstPass());
    EXPECT_EQ(handler.Pass(), 0);
    for (int i = 0; i < 10; ++i) {
        CursorsClear();
        Notify(i % 4);
    }
    EXPECT_EQ(play.calls[FakePlayBuffer::kPlay], 1);
    // Seven blocks plus ten more make 17 writes, two full turns of the ring and one extra, so the
    // last lands in chunk 0.
    ASSERT_EQ(play.writes, 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(play.writeOffsets[static_cast<std::size_t>(i)], (i % 8) * kBlockBytes) << "write " << i;
    }
    // StartAddr and playEnd still describe the chunk just written, bytes 0 to 8191, while OutPtr
    // has already moved on to 1.
    EXPECT_EQ(handler.StartAddr(), 0);
    EXPECT_EQ(handler.playEnd(), 8191);
    EXPECT_EQ(handler.OutPtr(), 1);
}

TEST_F(CaptureHandlerTest, OutputBlockOfTheEngineIsWhatIsWritten) {
    controls.SetChkMuteOutputChecked(false);
    capture.FillChunk(0, 0);
    for (std::int32_t i = 0; i < kBlockFrames; ++i) {
        // A repeating ramp from -9000 to 9900 on the first sample of each frame; the second stays
        // 0 from the fill.
        reinterpret_cast<std::int16_t*>(capture.bytes.data())[2 * i] =
            static_cast<std::int16_t>((i % 64) * 300 - 9000);
    }
    CursorsClear();
    Notify(0);
    SampleBlock rounded{};
    // The engine's block is held unrounded, so it needs the same rounding before a byte comparison
    // with what was written.
    RoundSamples(handler.outBlock().data(), rounded.data(), kBlockSamples);
    EXPECT_EQ(0, std::memcmp(play.bytes.data(), rounded.data(), kBlockBytes));
    EXPECT_NE(controls.prgDACValue(), 0);
}

TEST_F(CaptureHandlerTest, NewerSystemsMoveThePlayPositionOnAWriteCursorCollision) {
    for (int i = 0; i < 9; ++i) {
        CursorsClear();
        Notify(i % 4);
    }
    // Nine writes from chunk 0 leave the ring at 9 % 8 = 1.
    ASSERT_EQ(handler.OutPtr(), 1);
    // A play cursor inside the target chunk is not examined.
    play.cursors = {1 * kBlockBytes + 10, 5 * kBlockBytes};
    Notify(1);
    EXPECT_EQ(play.writeOffsets[9], 1 * kBlockBytes);
    EXPECT_EQ(play.calls[FakePlayBuffer::kSetPosition], 1);  // only the start
    // A write cursor at either edge of the target chunk moves the play position to 0.
    play.cursors = {0, 2 * kBlockBytes + 8191};
    Notify(2);
    EXPECT_EQ(play.writeOffsets[10], 2 * kBlockBytes);
    EXPECT_EQ(play.calls[FakePlayBuffer::kSetPosition], 2);
    EXPECT_EQ(play.lastSetPosition, 0);
    EXPECT_FALSE(handler.FirstPass());
    EXPECT_EQ(handler.OutPtr(), 3);
    // The move is a break in what plays: the next block follows a gap, the one after does not.
    EXPECT_FALSE(handler.gapBeforeBlock());
    // The restart is counted at once, but the gap flag belongs to the following block, hence the
    // false just above.
    EXPECT_EQ(handler.playRestarts(), 1);
    CursorsClear();
    Notify(3);
    EXPECT_TRUE(handler.gapBeforeBlock());
    CursorsClear();
    Notify(0);
    EXPECT_FALSE(handler.gapBeforeBlock());
}

TEST_F(CaptureHandlerTest, CollisionBeforePlaybackStartsIsNoGap) {
    for (int i = 0; i < 3; ++i) {
        // The write cursor sits on the first byte of the target chunk, which counts as inside. The
        // position is moved all three times, yet nothing was playing, so no restart is counted.
        play.cursors = {0, handler.OutPtr() * kBlockBytes};
        Notify(i % 4);
    }
    EXPECT_EQ(play.calls[FakePlayBuffer::kSetPosition], 3);
    EXPECT_EQ(handler.playRestarts(), 0);
    CursorsClear();
    Notify(3);
    EXPECT_FALSE(handler.gapBeforeBlock());
}

struct CollisionCase {
    const char* name;
    bool writeCursorInside;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// place of raw bytes.
void PrintTo(const CollisionCase& c, std::ostream* os) {
    *os << c.name;
}

class OldSystemCollisionTest : public CaptureHandlerOldSystemTest,
                               public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(OldSystemCollisionTest, CursorInTheTargetChunkRestartsThePlaySequenceFromChunkZero) {
    for (int i = 0; i < 11; ++i) {
        CursorsClear();
        Notify(i % 4);
    }
    ASSERT_EQ(handler.OutPtr(), 3);
    ASSERT_TRUE(play.playing);
    // The last byte of chunk 3, 32767, against the first byte of chunk 6, 49152; the parameter
    // decides which cursor gets which.
    const std::int32_t inside = 3 * kBlockBytes + 8191;
    const std::int32_t outside = 6 * kBlockBytes;
    play.cursors =
        GetParam().writeCursorInside ? audio::Cursors{outside, inside} : audio::Cursors{inside, outside};
    Notify(3);
    EXPECT_EQ(play.writeOffsets[11], 0);
    EXPECT_TRUE(handler.FirstPass());
    EXPECT_EQ(handler.Pass(), 1);
    EXPECT_EQ(handler.OutPtr(), 1);
    EXPECT_EQ(handler.StartAddr(), 0);
    // The end of the examined range stays that of chunk 3, although the block itself went to chunk
    // 0 and StartAddr was reset.
    EXPECT_EQ(handler.playEnd(), 3 * kBlockBytes + 8191);
    EXPECT_EQ(handler.playRestarts(), 1);
    CursorsClear();
    Notify(0);
    EXPECT_TRUE(handler.gapBeforeBlock());
    // Playback starts again from 0 seven blocks after the collision.
    for (int i = 1; i < 5; ++i) {
        CursorsClear();
        Notify(i % 4);
        EXPECT_FALSE(handler.gapBeforeBlock());
    }
    EXPECT_EQ(play.calls[FakePlayBuffer::kPlay], 1);
    CursorsClear();
    Notify(1);
    EXPECT_EQ(play.calls[FakePlayBuffer::kPlay], 2);
    EXPECT_EQ(play.lastSetPosition, 0);
    // The colliding block is the first of the new seven: write 11 went to chunk 0, so write 17
    // goes to chunk 6 and starts playback.
    EXPECT_EQ(play.writeOffsets[17], 6 * kBlockBytes);
}

INSTANTIATE_TEST_SUITE_P(Cursors, OldSystemCollisionTest,
                         ::testing::Values(CollisionCase{"WriteCursor", true},
                                           CollisionCase{"PlayCursor", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureHandlerOldSystemTest, CursorsOutsideTheTargetChunkLeaveTheSequenceRunning) {
    for (int i = 0; i < 8; ++i) {
        CursorsClear();
        Notify(i % 4);
    }
    // Just outside chunk 0 on both sides.
    play.cursors = {kBlockBytes, kPlayBufferBytes - 1};
    Notify(0);
    // Offset 0 and OutPtr 1 would also follow a restart; FirstPass staying false is what shows
    // that none happened.
    EXPECT_EQ(play.writeOffsets[8], 0);
    EXPECT_FALSE(handler.FirstPass());
    EXPECT_EQ(handler.OutPtr(), 1);
}

TEST_F(CaptureHandlerTest, FailingOperationEndsTheNotificationWhereItStands) {
    capture.readStatus = audio::DSERR_BUFFERLOST;
    CursorsClear();
    Notify(0);
    EXPECT_EQ(handler.lastStatus(), audio::DSERR_BUFFERLOST);
    EXPECT_EQ(engine.blockCounter(), 0);  // the block was not processed
    EXPECT_EQ(play.calls[FakePlayBuffer::kGetPosition], 0);
    capture.readStatus = audio::kOk;

    play.status[FakePlayBuffer::kWrite] = audio::DSERR_BUFFERLOST;
    Notify(0);
    EXPECT_EQ(handler.lastStatus(), audio::DSERR_BUFFERLOST);
    // The engine has already consumed the block when the write fails, so its counter advances
    // while the ring and Pass stay put.
    EXPECT_EQ(engine.blockCounter(), 1);
    EXPECT_EQ(handler.OutPtr(), 0);  // the ring did not advance
    EXPECT_EQ(handler.Pass(), 0);
    play.status[FakePlayBuffer::kWrite] = audio::kOk;

    // The next notification is handled as usual.
    CursorsClear();
    Notify(0);
    EXPECT_EQ(handler.lastStatus(), audio::kOk);
    EXPECT_EQ(handler.OutPtr(), 1);
    EXPECT_EQ(handler.Pass(), 1);

    // A failing start of playback leaves the sequence running but not playing.
    play.status[FakePlayBuffer::kPlay] = audio::DSERR_PRIOLEVELNEEDED;
    // One block has succeeded already, so the sixth here is the seventh in sequence and reaches
    // the failing start.
    for (int i = 0; i < 6; ++i) {
        CursorsClear();
        Notify(0);
    }
    EXPECT_EQ(handler.lastStatus(), audio::DSERR_PRIOLEVELNEEDED);
    EXPECT_FALSE(play.playing);
    EXPECT_FALSE(handler.FirstPass());
}

TEST_F(CaptureHandlerTest, MissingBuffersEndTheNotificationAndResetPlayRingStartsOver) {
    handler.SetBuffers(nullptr, nullptr);
    Notify(0);
    EXPECT_EQ(handler.lastStatus(), audio::DSERR_UNINITIALIZED);
    EXPECT_EQ(engine.blockCounter(), 0);
    handler.SetBuffers(&capture, nullptr);
    Notify(0);
    EXPECT_EQ(handler.lastStatus(), audio::DSERR_UNINITIALIZED);
    // A missing capture buffer stops the handler before the engine, a missing play buffer after
    // it, so one block is counted.
    EXPECT_EQ(engine.blockCounter(), 1);

    handler.SetBuffers(&capture, &play);
    for (int i = 0; i < 10; ++i) {
        CursorsClear();
        Notify(i % 4);
    }
    ASSERT_FALSE(handler.FirstPass());
    handler.ResetPlayRing();
    EXPECT_EQ(handler.OutPtr(), 0);
    EXPECT_TRUE(handler.FirstPass());
    EXPECT_EQ(handler.Pass(), 0);
    CursorsClear();
    Notify(0);
    // Without the reset the eleventh write would have gone to chunk 10 % 8 = 2.
    EXPECT_EQ(play.writeOffsets[10], 0);
}

}  // namespace
}  // namespace qm::engine
