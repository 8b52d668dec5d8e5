// What every sound system must do, whichever serves the devices: the same tests run against
// the built-in card and against the backend over a sound server (registered once for a
// PulseAudio daemon and once for a PipeWire session). A backend that passes them serves the
// streams as the program relies on: lists that start with the default device, buffers in
// every sample format at every rate, positions that advance while running and hold while
// stopped, notifications in order, what is played coming back at the input that hears it, a
// lost device reported once, and every refusal as the interface's error number.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SoundBackends.h"

namespace qm::audio {
namespace {

using qm::testing::BackendKind;
using qm::testing::SoundBackend;

// Offsets and lengths count four bytes a frame in every sample format these tests open, so 32768
// bytes are 8192 frames and a chunk of 8192 bytes fills 4096 doubles, one for each sample. The
// divisions of byte counts by two further down come from this.
constexpr std::int32_t kCaptureBytes = 32768;  // four chunks of 2048 frames
constexpr std::int32_t kPlayBytes = 65536;     // eight
constexpr std::int32_t kChunkBytes = 8192;

// Records each notification and reads the chunk that ends at its offset.
class Chunks : public EventReceiver {
  public:
    // The event is noted before the check on capture, so a test that studies just the order of
    // notifications can leave capture null and no samples are read.
    void DirectXEvent8_DXCallback(EventHandle eventid) override {
        events.push_back(eventid);
        if (capture == nullptr) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            // Arm puts handle i on the last byte of chunk i. Handle 2 therefore fires at byte
            // 24575 and bytes 16384 to 24575 are read, the chunk just filled, while capture goes
            // on into the next one.
            if (handles[i] == eventid) {
                std::vector<double> block(kChunkBytes / 2);
                // The status is kept here and checked by the test once both buffers have stopped.
                // One status and one block are added for each chunk read, so equal indexes belong
                // together.
                statuses.push_back(capture->ReadSamples(i * kChunkBytes, kChunkBytes, block.data()));
                blocks.push_back(std::move(block));
            }
        }
    }
    EventHandle handles[4] = {};
    // Not owned. It is set before Start and has to outlive the dispatching of notifications, since
    // the callback reads through it.
    CaptureBuffer* capture = nullptr;
    std::vector<EventHandle> events;
    std::vector<std::int32_t> statuses;
    std::vector<std::vector<double>> blocks;
};

class SoundSystemContract : public ::testing::TestWithParam<BackendKind> {
  protected:
    // A skip in SetUp keeps the test body from running, so a machine without this backend gives
    // its reason in place of failures. The backend is made first because it is the one that is
    // asked.
    void SetUp() override {
        backend_ = qm::testing::MakeBackend(GetParam());
        if (const std::string why = backend_->Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    SoundSystem& System() { return backend_->System(); }
    // Throws SoundError when the device or the format is refused, which tests turn into a number
    // with ErrorOf. What DirectSoundCaptureCreate returns is not kept, so the buffer has to work
    // without the caller holding it.
    std::unique_ptr<CaptureBuffer> OpenCapture(std::int32_t rate = 48000,
                                               SampleFormat format = SampleFormat::kInt16) {
        return System()
            .DirectSoundCaptureCreate(backend_->InputGuid())
            ->CreateCaptureBuffer(MakeBufferDesc(0, kCaptureBytes, rate, format));
    }
    // The volume flag is asked for because the bounds test sets the volume on a buffer opened
    // here.
    std::unique_ptr<PlayBuffer> OpenPlay(std::int32_t rate = 48000,
                                         SampleFormat format = SampleFormat::kInt16) {
        return System()
            .DirectSoundCreate(backend_->OutputGuid())
            ->CreateSoundBuffer(MakeBufferDesc(DSBCAPS_CTRLVOLUME, kPlayBytes, rate, format));
    }
    // Four events at the ends of the capture chunks.
    void Arm(CaptureBuffer& capture, Chunks& chunks) {
        NotifyPosition positions[4];
        for (int i = 0; i < 4; ++i) {
            chunks.handles[i] = System().CreateEvent(chunks);
            // Each position is the last byte of its chunk: 8191, 16383, 24575 and 32767. Without
            // the minus one the fourth would be 32768, which lies outside the buffer and is
            // refused with DSERR_INVALIDPARAM.
            positions[i] = {kChunkBytes * (i + 1) - 1, chunks.handles[i]};
        }
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_EQ(capture.SetNotificationPositions(4, positions), kOk);
    }

    std::unique_ptr<SoundBackend> backend_;
};

// The number of the SoundError that `open` throws; kOk when it throws none.
template <typename Open>
std::int32_t ErrorOf(Open open) {
    // Callers that need the opened object assign it inside the lambda, as nothing but the number
    // comes back. An exception of another type passes through and fails the test.
    try {
        open();
    } catch (const SoundError& e) {
        return e.number();
    }
    return kOk;
}

TEST_P(SoundSystemContract, ListsStartWithTheDefaultDeviceAndNameEachDeviceOnce) {
    for (const bool output : {true, false}) {
        SCOPED_TRACE(output ? "outputs" : "inputs");
        const auto list = output ? System().GetDSEnum() : System().GetDSCaptureEnum();
        // Entries count from 1. Two is the least that holds the default entry and one device
        // besides it.
        ASSERT_GE(list->GetCount(), 2);
        EXPECT_EQ(list->GetGuid(1), DeviceGuid(output ? kDefaultOutputName : kDefaultInputName));
        std::set<std::string> guids;
        bool named = false;
        for (std::int32_t i = 1; i <= list->GetCount(); ++i) {
            const std::string guid = list->GetGuid(i);
            // 38 characters are 32 hexadecimal digits, four hyphens and two braces, the usual text
            // form of a GUID.
            EXPECT_EQ(guid.size(), 38u) << guid;
            EXPECT_TRUE(guid.front() == '{' && guid.back() == '}') << guid;
            EXPECT_TRUE(guids.insert(guid).second) << "listed twice: " << guid;
            EXPECT_FALSE(list->GetDescription(i).empty()) << guid;
            EXPECT_FALSE(list->GetName(i).empty()) << guid;
            named = named || guid == (output ? backend_->OutputGuid() : backend_->InputGuid());
        }
        EXPECT_TRUE(named) << "the device the tests use is listed";
    }
    // The default entries open; an identifier no list holds is no driver.
    EXPECT_NE(System().DirectSoundCreate(DeviceGuid(kDefaultOutputName)), nullptr);
    EXPECT_NE(System().DirectSoundCaptureCreate(DeviceGuid(kDefaultInputName)), nullptr);
    const std::string unknown = DeviceGuid("qm-no-such-device");
    EXPECT_EQ(ErrorOf([&] { System().DirectSoundCreate(unknown); }), DSERR_NODRIVER);
    EXPECT_EQ(ErrorOf([&] { System().DirectSoundCaptureCreate(unknown); }), DSERR_NODRIVER);
}

TEST_P(SoundSystemContract, OpensBuffersInEveryFormatAtEveryRateAndOpensThemAgainAfterClosing) {
    for (const SampleFormat format : kSampleFormats) {
        for (const std::int32_t rate : {44100, 48000, 96000}) {
            SCOPED_TRACE(std::string(SampleFormatCaption(format)) + " at " + std::to_string(rate));
            // The second round opens the same format and rate after the first round's buffers went
            // out of scope, so a device still held by a closed buffer would show as a refusal
            // here.
            for (int round = 0; round < 2; ++round) {
                std::unique_ptr<CaptureBuffer> capture;
                std::unique_ptr<PlayBuffer> play;
                EXPECT_EQ(ErrorOf([&] { capture = OpenCapture(rate, format); }), kOk);
                EXPECT_EQ(ErrorOf([&] { play = OpenPlay(rate, format); }), kOk);
                // ErrorOf has already recorded a refusal; these two stop the test before a null
                // buffer is used.
                ASSERT_NE(capture, nullptr);
                ASSERT_NE(play, nullptr);
                std::vector<double> samples(kChunkBytes / 2, 0.0);
                EXPECT_EQ(capture->ReadSamples(0, kChunkBytes, samples.data()), kOk);
                EXPECT_EQ(play->WriteSamples(0, kChunkBytes, samples.data(), false), kOk);
            }  // both closed
        }
    }
}

TEST_P(SoundSystemContract, RefusesFormatsAndSizesItDoesNotServeWithTheirNumbers) {
    struct Case {
        const char* what;
        BufferDesc desc;
        std::int32_t number;
    };
    // Starts from a description that is served and changes one aspect, so the refusal can be
    // traced to that change. The format is handed over first for short lambdas, the whole
    // description second.
    auto with = [](auto change) {
        BufferDesc desc = MakeBufferDesc(0, kCaptureBytes, 48000);
        change(desc.format, desc);
        return desc;
    };
    // A format or rate that is not served answers DSERR_BADFORMAT, a wrong size in a good format
    // DSERR_INVALIDPARAM. The partial frame is 32770 bytes, two more than a multiple of four; 1 <<
    // 21 is 2097152 bytes.
    const Case cases[] = {
        {"mono", with([](WaveFormat& f, BufferDesc&) { f.channels = 1; }), DSERR_BADFORMAT},
        {"8-bit", with([](WaveFormat& f, BufferDesc&) {
             // The dependent fields are changed along with the depth: two channels of one byte
             // make a block of 2, and 48000 blocks a second make 96000 bytes. The description
             // agrees with itself, which leaves the depth as the reason for the refusal.
             f = StereoPcm16(48000), f.bitsPerSample = 8, f.validBitsPerSample = 8, f.blockAlign = 2,
             f.avgBytesPerSec = 96000;
         }),
         DSERR_BADFORMAT},
        {"A-law", with([](WaveFormat& f, BufferDesc&) { f.formatTag = 6; }), DSERR_BADFORMAT},
        {"2000 Hz", MakeBufferDesc(0, kCaptureBytes, 2000), DSERR_BADFORMAT},
        {"384000 Hz", MakeBufferDesc(0, kCaptureBytes, 384000), DSERR_BADFORMAT},
        {"a partial frame", MakeBufferDesc(0, kCaptureBytes + 2, 48000), DSERR_INVALIDPARAM},
        {"too small", MakeBufferDesc(0, 1024, 48000), DSERR_INVALIDPARAM},
        {"too large", MakeBufferDesc(0, 1 << 21, 48000), DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] {
                      System().DirectSoundCaptureCreate(backend_->InputGuid())->CreateCaptureBuffer(c.desc);
                  }),
                  c.number);
        EXPECT_EQ(
            ErrorOf([&] { System().DirectSoundCreate(backend_->OutputGuid())->CreateSoundBuffer(c.desc); }),
            c.number);
    }
}

TEST_P(SoundSystemContract, CaptureFiresEachOffsetInOrderAndNothingOnceStopped) {
    auto capture = OpenCapture();
    Chunks chunks;
    Arm(*capture, chunks);
    // Nothing fires before capture starts.
    backend_->RunFor(0.1);
    // A tenth of a second at 48000 Hz is 4800 frames, more than two chunks, so a buffer that ran
    // without Start would have fired by now.
    EXPECT_TRUE(chunks.events.empty());
    ASSERT_EQ(capture->Start(1), kOk);
    // Nine events are two full turns of the four chunks and one more, so the order is also checked
    // across the wrap, where event 8 must be handle 0 again.
    ASSERT_TRUE(backend_->RunUntil([&] { return chunks.events.size() >= 9; }));
    for (std::size_t i = 0; i < chunks.events.size(); ++i) {
        EXPECT_EQ(chunks.events[i], chunks.handles[i % 4]) << "event " << i;
    }
    // The notifications cannot move while capture runs.
    const NotifyPosition one{kChunkBytes - 1, chunks.handles[0]};
    // The position itself is inside the buffer, so the refusal can come from the running state
    // alone.
    EXPECT_EQ(capture->SetNotificationPositions(1, &one), DSERR_INVALIDCALL);

    ASSERT_EQ(capture->Stop(), kOk);
    backend_->hub.DispatchPending();  // what was posted before the stop
    const std::size_t stoppedAt = chunks.events.size();
    // A quarter of a second is 12000 frames, more than five chunks, long enough for a capture that
    // still ran to show itself.
    backend_->RunFor(0.25);
    EXPECT_EQ(chunks.events.size(), stoppedAt) << "events after Stop";

    // Started again it goes on, in order, from the chunk after the last one passed.
    ASSERT_EQ(capture->Start(1), kOk);
    ASSERT_TRUE(backend_->RunUntil([&] { return chunks.events.size() >= stoppedAt + 4; }));
    // The index runs on across the stop: with nine events before it, event 9 must be handle 1. A
    // Stop that rewound the buffer would fire handle 0 here and fail.
    for (std::size_t i = stoppedAt; i < chunks.events.size(); ++i) {
        EXPECT_EQ(chunks.events[i], chunks.handles[i % 4]) << "event " << i;
    }
    ASSERT_EQ(capture->Stop(), kOk);

    // A destroyed event is never delivered.
    backend_->hub.DispatchPending();
    for (const EventHandle handle : chunks.handles) {
        System().DestroyEvent(handle);
    }
    const std::size_t destroyedAt = chunks.events.size();
    // The buffer still has its four positions, now set on handles that no longer exist, and in a
    // quarter of a second it passes several of them.
    ASSERT_EQ(capture->Start(1), kOk);
    backend_->RunFor(0.25);
    EXPECT_EQ(chunks.events.size(), destroyedAt);
}

TEST_P(SoundSystemContract, PlayCursorAdvancesWhilePlayingAndHoldsWhileStopped) {
    auto play = OpenPlay();
    std::vector<double> silence(kPlayBytes / 2, 0.0);
    ASSERT_EQ(play->WriteSamples(0, kPlayBytes, silence.data(), false), kOk);
    ASSERT_EQ(play->SetCurrentPosition(0), kOk);
    Cursors cursors;
    ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
    EXPECT_EQ(cursors.play, 0);
    ASSERT_EQ(play->Play(1), kOk);
    // The status is ignored while polling and asserted on the read that follows. Play began at 0,
    // so a cursor other than 0 shows that it moved.
    ASSERT_TRUE(backend_->RunUntil([&] {
        play->GetCurrentPosition(cursors);
        return cursors.play != 0;
    }));
    // Each cursor on a frame inside the buffer; the write cursor ahead of the play cursor by
    // what is already committed, less than half the buffer.
    ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
    for (const std::int32_t cursor : {cursors.play, cursors.write}) {
        EXPECT_GE(cursor, 0);
        EXPECT_LT(cursor, kPlayBytes);
        EXPECT_EQ(cursor % 4, 0);
    }
    // Adding the buffer size before the remainder handles a write cursor that has wrapped: play at
    // 65000 and write at 1000 give (1000 - 65000 + 65536) % 65536 = 1536 bytes ahead.
    const std::int32_t ahead = (cursors.write - cursors.play + kPlayBytes) % kPlayBytes;
    EXPECT_GT(ahead, 0);
    EXPECT_LT(ahead, kPlayBytes / 2);

    ASSERT_EQ(play->Stop(), kOk);
    // The pause lets the stop take effect before the reference is read. The quarter second after
    // it is 12000 frames or 48000 bytes, less than one turn of the 65536-byte ring, so a cursor
    // still running at normal speed would not be back at the same place.
    backend_->RunFor(0.1);
    Cursors held;
    ASSERT_EQ(play->GetCurrentPosition(held), kOk);
    backend_->RunFor(0.25);
    ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
    EXPECT_EQ(cursors.play, held.play) << "the play cursor moved while stopped";

    ASSERT_EQ(play->Play(1), kOk);
    EXPECT_TRUE(backend_->RunUntil([&] {
        play->GetCurrentPosition(cursors);
        return cursors.play != held.play;
    }));
    ASSERT_EQ(play->Stop(), kOk);
}

// Whole 16-bit steps, distinct and odd (no run of them is silence or repeats within the
// ring), played from the output come back unchanged at the input that hears it, in every
// sample format of the streams.
TEST_P(SoundSystemContract, WhatIsPlayedComesBackAtTheInputUnchanged) {
    std::vector<double> ring(kPlayBytes / 2);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // The first samples are 1, -25033 and 15471: 40503 wraps to -25033 as a 16-bit value, and
        // 2 * 40503 % 65536 is 15470, made odd. Even i give distinct even products, which stay
        // distinct when made odd, so no left sample occurs twice and a frame matches at one place
        // at most.
        ring[i] = static_cast<std::int16_t>(((i * 40503u) % 65536u) | 1u);
    }
    for (const SampleFormat format : kSampleFormats) {
        SCOPED_TRACE(SampleFormatCaption(format));
        auto capture = OpenCapture(48000, format);
        auto play = OpenPlay(48000, format);
        Chunks chunks;
        chunks.capture = capture.get();
        Arm(*capture, chunks);
        ASSERT_EQ(play->WriteSamples(0, kPlayBytes, ring.data(), false), kOk);
        // Capture starts before play, so the input is already listening when the first frame
        // leaves the output. The early blocks may thus hold something other than the ring.
        ASSERT_EQ(capture->Start(1), kOk);
        ASSERT_EQ(play->SetCurrentPosition(0), kOk);
        ASSERT_EQ(play->Play(1), kOk);
        // Twelve blocks are three turns of the capture buffer, 24576 frames, while the played ring
        // repeats after 16384.
        ASSERT_TRUE(backend_->RunUntil([&] { return chunks.blocks.size() >= 12; }));
        play->Stop();
        capture->Stop();
        EXPECT_TRUE(std::all_of(chunks.statuses.begin(), chunks.statuses.end(),
                                [](std::int32_t s) { return s == kOk; }));
        // The last block lies inside the played loop: its first frame found in the ring, every
        // sample after it follows the ring.
        const std::vector<double>& last = chunks.blocks.back();
        // One past the last index stands for not found.
        std::size_t start = ring.size();
        // Steps by whole frames, left sample then right. Exact comparison of doubles is right
        // here, because whole 16-bit steps must pass through each format without loss.
        for (std::size_t f = 0; f < ring.size(); f += 2) {
            if (ring[f] == last[0] && ring[f + 1] == last[1]) {
                start = f;
            }
        }
        ASSERT_LT(start, ring.size()) << "the block is not from the ring";
        for (std::size_t i = 0; i < last.size(); ++i) {
            // The block may run over the end of the ring: from start 32000, sample 4095 is
            // compared with ring[36095 % 32768], which is ring[3327].
            ASSERT_EQ(last[i], ring[(start + i) % ring.size()]) << "sample " << i;
        }
        // The next format arms four new events on a new receiver, so the handles of this round are
        // given up before its receiver goes out of scope.
        for (const EventHandle handle : chunks.handles) {
            System().DestroyEvent(handle);
        }
    }
}

TEST_P(SoundSystemContract, BufferOperationsRefuseWhatIsOutsideTheBufferWithInvalidParam) {
    auto capture = OpenCapture();
    auto play = OpenPlay();
    std::vector<double> samples(kChunkBytes, 0.0);
    struct Case {
        const char* what;
        std::int32_t status;
    };
    // Offset 32768 is the first byte after the buffer; the last one accepted is 32767, as Arm uses
    // it.
    const NotifyPosition outside{kCaptureBytes, 1};
    const NotifyPosition nine[9] = {};
    // The calls run while the array is filled, from top to bottom, and the checks follow
    // afterwards. A read of 4 bytes at 32766 would end at 32770, two bytes past the end.
    const Case cases[] = {
        {"read before the start", capture->ReadSamples(-2, 4, samples.data())},
        {"read past the end", capture->ReadSamples(kCaptureBytes - 2, 4, samples.data())},
        {"read at an odd byte", capture->ReadSamples(1, 4, samples.data())},
        {"read into nothing", capture->ReadSamples(0, 4, nullptr)},
        {"write before the start", play->WriteSamples(-2, 4, samples.data(), false)},
        {"write past the end", play->WriteSamples(kPlayBytes - 2, 4, samples.data(), false)},
        {"write at an odd byte", play->WriteSamples(1, 4, samples.data(), true)},
        {"write from nothing", play->WriteSamples(0, 4, nullptr, false)},
        {"position before the start", play->SetCurrentPosition(-4)},
        {"position at the end", play->SetCurrentPosition(kPlayBytes)},
        {"volume above full", play->SetVolume(1)},
        {"volume below silence", play->SetVolume(-10001)},
        {"play not looping", play->Play(0)},
        {"notification outside", capture->SetNotificationPositions(1, &outside)},
        {"nine notifications", capture->SetNotificationPositions(9, nine)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, DSERR_INVALIDPARAM) << c.what;
    }
    // The edges themselves are inside.
    EXPECT_EQ(capture->ReadSamples(kCaptureBytes - 4, 4, samples.data()), kOk);
    // 65532 + 4 is exactly 65536, so the last frame is still accepted.
    EXPECT_EQ(play->WriteSamples(kPlayBytes - 4, 4, samples.data(), false), kOk);
    EXPECT_EQ(play->SetCurrentPosition(kPlayBytes - 4), kOk);
    EXPECT_EQ(play->SetVolume(0), kOk);
    // Volume runs from -10000, silence, to 0, full, in hundredths of a decibel.
    EXPECT_EQ(play->SetVolume(-10000), kOk);
    // With a count of 0 the array is not needed and may be null.
    EXPECT_EQ(capture->SetNotificationPositions(0, nullptr), kOk);
}

TEST_P(SoundSystemContract, LostDeviceIsReportedOnceAndItsBuffersAnswerBufferLost) {
    const std::string guid = backend_->RemovableOutputGuid();
    if (guid.empty()) {
        GTEST_SKIP() << "no device of this backend can go away: the built-in card is always there";
    }
    int failures = 0;
    std::int32_t number = kOk;
    backend_->hub.SetFailureListener([&](std::int32_t n, const std::string&) {
        ++failures;
        number = n;
    });
    // The removed device's output and its monitor, both running.
    auto play = System().DirectSoundCreate(guid)->CreateSoundBuffer(MakeBufferDesc(0, kPlayBytes, 48000));
    const auto inputs = System().GetDSCaptureEnum();
    std::string monitor;
    // The monitor is the input that hears the removable output. It is found by name, since its
    // identifier is not given by the backend.
    for (std::int32_t i = 1; i <= inputs->GetCount(); ++i) {
        if (inputs->GetName(i) == "qm_contract_gone.monitor") {
            monitor = inputs->GetGuid(i);
        }
    }
    ASSERT_FALSE(monitor.empty());
    auto capture = System().DirectSoundCaptureCreate(monitor)->CreateCaptureBuffer(
        MakeBufferDesc(0, kCaptureBytes, 48000));
    ASSERT_EQ(play->Play(1), kOk);
    ASSERT_EQ(capture->Start(1), kOk);
    backend_->RemoveDevice();
    ASSERT_TRUE(backend_->RunUntil([&] { return failures > 0; }));
    // Play and capture both lose their device, so a second report could follow the first; the
    // extra time gives it the chance to be counted.
    backend_->RunFor(0.3);
    EXPECT_EQ(failures, 1) << "one report for the device, whichever buffer saw it first";
    EXPECT_NE(number, kOk);
    Cursors cursors;
    std::vector<double> samples(kChunkBytes / 2);
    // After the loss each call answers the same number, Stop included, so a caller that winds down
    // its buffers must accept DSERR_BUFFERLOST there.
    EXPECT_EQ(play->GetCurrentPosition(cursors), DSERR_BUFFERLOST);
    EXPECT_EQ(play->WriteSamples(0, kChunkBytes, samples.data(), false), DSERR_BUFFERLOST);
    EXPECT_EQ(play->Stop(), DSERR_BUFFERLOST);
    EXPECT_EQ(capture->ReadSamples(0, kChunkBytes, samples.data()), DSERR_BUFFERLOST);
    EXPECT_EQ(capture->Stop(), DSERR_BUFFERLOST);
    // A removed device is refused just as an identifier that was never listed.
    EXPECT_EQ(ErrorOf([&] { System().DirectSoundCreate(guid); }), DSERR_NODRIVER);
}

INSTANTIATE_TEST_SUITE_P(Backend, SoundSystemContract,
                         ::testing::Values(BackendKind::kBuiltInCard, BackendKind::kSoundServer),
                         [](const ::testing::TestParamInfo<BackendKind>& info) {
                             // The name becomes the last part of the test's name, so it has to be
                             // unique and made of letters, digits and underscores, as googletest
                             // demands.
                             return std::string(qm::testing::BackendName(info.param));
                         });

}  // namespace
}  // namespace qm::audio
