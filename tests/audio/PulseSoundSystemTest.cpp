#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PrivatePulseServer.h"
#include "audio/PulseSoundSystem.h"
#include "common/DeviceGuid.h"
#include "support/Int16Samples.h"

namespace qm::audio {
namespace {

class Blocks : public EventReceiver {
  public:
    void DirectXEvent8_DXCallback(EventHandle eventid) override {
        std::vector<std::int16_t> block(4096);
        int chunk = 0;
        for (int i = 0; i < 4; ++i) {
            if (handles[i] == eventid) {
                chunk = i;
            }
        }
        qm::testing::ReadInt16(*capture, chunk * 8192, 8192, block.data());
        blocks.push_back(std::move(block));
    }
    EventHandle handles[4] = {};
    CaptureBuffer* capture = nullptr;
    std::vector<std::vector<std::int16_t>> blocks;
};

// Gives null when the variable is unset. The fixture's tests may use the result as a string
// because SetUp skips them in that case.
const char* TestSink() {
    return std::getenv("QM_TEST_SINK");
}

class PulseSoundSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both variables are needed: one tells where the server is, the other which sink the tests
        // expect to find in its lists. A skip in SetUp keeps the test body from running.
        if (std::getenv("PULSE_SERVER") == nullptr || TestSink() == nullptr) {
            GTEST_SKIP()
                << "PULSE_SERVER and QM_TEST_SINK unset: no test sound server (scripts/pulse-session.sh)";
        }
    }
    // Delivers notifications until `done` or 10 s.
    template <typename Done>
    void RunUntil(NotificationHub& hub, Done done) {
        // The steady clock keeps the limit at ten seconds even if the system time is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Running out of time is not reported here, so a caller has to check its condition again
        // afterwards. If `done` already holds on entry, nothing is dispatched.
        while (!done() && std::chrono::steady_clock::now() < end) {
            hub.DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(PulseSoundSystemTest, ListsDefaultThenServerDevicesThenTheCard) {
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual);
    ASSERT_TRUE(system.Connected());
    const auto outputs = system.GetDSEnum();
    const auto inputs = system.GetDSCaptureEnum();
    ASSERT_GE(outputs->GetCount(), 3);
    EXPECT_EQ(outputs->GetGuid(1), DeviceGuid(kDefaultOutputName));
    EXPECT_EQ(inputs->GetGuid(1), DeviceGuid(kDefaultInputName));
    EXPECT_EQ(outputs->GetName(outputs->GetCount()), kLoopbackOutputName);
    EXPECT_EQ(inputs->GetName(inputs->GetCount()), kLoopbackInputName);
    bool sink = false;
    bool monitor = false;
    for (int i = 2; i < outputs->GetCount(); ++i) {
        sink = sink || (outputs->GetName(i) == TestSink() && outputs->GetGuid(i) == DeviceGuid(TestSink()));
    }
    for (int i = 2; i < inputs->GetCount(); ++i) {
        monitor = monitor || inputs->GetName(i) == std::string(TestSink()) + ".monitor";
    }
    EXPECT_TRUE(sink);
    EXPECT_TRUE(monitor);
    // Every entry reads differently, though the server's two null sinks (and their monitors)
    // may share one description: a shared one carries the device's name after it.
    for (const auto* list : {outputs.get(), inputs.get()}) {
        std::set<std::string> seen;
        for (int i = 1; i <= list->GetCount(); ++i) {
            EXPECT_TRUE(seen.insert(list->GetDescription(i)).second) << list->GetDescription(i);
        }
    }
    // PipeWire needs its session manager to start streams; PulseAudio routes them itself.
    const std::string report = system.DescribeServer();
    EXPECT_NE(report.find(TestSink()), std::string::npos);
    EXPECT_NE(report.find(qm::testing::PrivatePulseServer::TestServerIsPipeWire()
                              ? "Session manager: WirePlumber answers\r\n"
                              : "Session manager: none needed"),
              std::string::npos)
        << report;
}

// PipeWire without its session manager accepts streams and never starts them, and names no
// default device ("@DEFAULT_SINK@") meanwhile: both are said as such.
TEST_F(PulseSoundSystemTest, PipeWireWithoutSessionManagerSaysTheStreamsWereNotStarted) {
    // The private server below is of a PipeWire kind, so the test has no meaning on a PulseAudio
    // test server.
    if (!qm::testing::PrivatePulseServer::TestServerIsPipeWire()) {
        GTEST_SKIP() << "covers PipeWire's session manager: runs where registered for PipeWire";
    }
    qm::testing::PrivatePulseServer server("qm_unstarted",
                                           qm::testing::ServerKind::kPipeWireWithoutSessionManager);
    ASSERT_TRUE(server.running());
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
    const std::string report = system.DescribeServer();
    EXPECT_NE(report.find("Default sink: (none chosen)\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Session manager: none answers;"), std::string::npos) << report;

    const std::string notStarted =
        ": the sound server accepted the stream but did not start it; is its session manager running?";
    // One clock runs over both attempts, so the limit at the end holds for capture and play
    // together.
    const auto start = std::chrono::steady_clock::now();
    // Either call of the chain may throw; the message is what is checked. FAIL leaves the test
    // function at once, so the play half runs only after capture was refused with a SoundError.
    try {
        system.DirectSoundCaptureCreate(DeviceGuid(server.monitor()))
            ->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 48000));
        FAIL() << "an unstarted capture stream was taken for a buffer";
    } catch (const SoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot capture from qm_unstarted.monitor" + notStarted);
    }
    try {
        system.DirectSoundCreate(DeviceGuid(server.sink()))
            ->CreateSoundBuffer(MakeBufferDesc(0, 65536, 48000));
        FAIL() << "an unstarted play stream was taken for a buffer";
    } catch (const SoundError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot play to qm_unstarted" + notStarted);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "no hang";
}

// At the sink's own rate nothing resamples, so the monitor gives back the very samples. On
// PipeWire the sink runs in float32 whatever it was asked for; 16-bit samples pass through
// float32 exactly.
TEST_F(PulseSoundSystemTest, MonitorReturnsThePlayedRingBitExact) {
    for (const std::int32_t rate : {48000}) {
        qm::testing::PrivatePulseServer server("qm_loop");
        ASSERT_TRUE(server.running());
        if (qm::testing::PrivatePulseServer::TestServerIsPipeWire()) {
            EXPECT_NE(server.Pactl("list short sinks").find("float32le"), std::string::npos);
        }
        NotificationHub hub;
        PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
        auto output = system.DirectSoundCreate(DeviceGuid(server.sink()));
        auto input = system.DirectSoundCaptureCreate(DeviceGuid(server.monitor()));
        auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, rate));
        auto play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, rate));
        Blocks blocks;
        blocks.capture = capture.get();
        NotifyPosition positions[4];
        for (int i = 0; i < 4; ++i) {
            blocks.handles[i] = system.CreateEvent(blocks);
            positions[i] = {8192 * (i + 1) - 1, blocks.handles[i]};
        }
        ASSERT_EQ(capture->SetNotificationPositions(4, positions), kOk);
        // A ring of distinct odd samples: no run of them is silence or repeats within the ring.
        std::vector<std::int16_t> ring(32768);
        for (std::size_t i = 0; i < ring.size(); ++i) {
            ring[i] = static_cast<std::int16_t>(((i * 40503u) % 65536u) | 1u);
        }
        ASSERT_EQ(qm::testing::WriteInt16(*play, 0, 65536, ring.data()), kOk);
        ASSERT_EQ(capture->Start(1), kOk);
        ASSERT_EQ(play->SetCurrentPosition(0), kOk);
        ASSERT_EQ(play->Play(1), kOk);
        RunUntil(hub, [&] { return blocks.blocks.size() >= 16; });
        ASSERT_GE(blocks.blocks.size(), 16u) << rate;
        Cursors cursors;
        ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
        EXPECT_NE(cursors.write, cursors.play);  // ahead by the server's latency
        // The last block lies wholly inside the played loop: find its first frame in the ring.
        const std::vector<std::int16_t>& last = blocks.blocks.back();
        std::size_t start = ring.size();
        for (std::size_t f = 0; f < ring.size(); f += 2) {
            if (ring[f] == last[0] && ring[f + 1] == last[1]) {
                start = f;
            }
        }
        ASSERT_LT(start, ring.size()) << rate;
        for (std::size_t i = 0; i < last.size(); ++i) {
            ASSERT_EQ(last[i], ring[(start + i) % ring.size()]) << "rate " << rate << " sample " << i;
        }
        play->Stop();
        capture->Stop();
    }
}

// The server's whole listing of its play streams.
std::string SinkInputs(const std::string& server) {
    std::string out;
    if (FILE* pipe = popen(("LC_ALL=C pactl -s " + server + " list sink-inputs 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> line{};
        while (fgets(line.data(), line.size(), pipe) != nullptr) {
            out += line.data();
        }
        pclose(pipe);
    }
    return out;
}

// The microseconds after `label` in the server's own listing of the play stream; -1 if absent.
double ListedUsec(const std::string& listing, const std::string& label) {
    const std::size_t at = listing.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtod(listing.c_str() + at + label.size(), nullptr);
}

// The write cursor is the end of what the server was given, the play cursor what sounds now:
// the distance between them is the latency the server itself reports for the stream (what it
// holds plus the sink's delay), within one request of the refills. Not once more beyond the
// render position: there it would leave almost no room for the chunk about to be written.
TEST_F(PulseSoundSystemTest, CursorsLieTheServersReportedLatencyApart) {
    constexpr std::int32_t kRate = 48000;
    qm::testing::PrivatePulseServer server("qm_cur");
    ASSERT_TRUE(server.running());
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
    auto output = system.DirectSoundCreate(DeviceGuid(server.sink()));
    auto play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, kRate));
    std::vector<std::int16_t> ring(32768, 1000);
    ASSERT_EQ(qm::testing::WriteInt16(*play, 0, 65536, ring.data()), kOk);
    ASSERT_EQ(play->SetCurrentPosition(0), kOk);
    ASSERT_EQ(play->Play(1), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (int i = 0; i < 3; ++i) {
        Cursors cursors;
        ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
        const std::string listing = SinkInputs(server.server());
        const double buffered = ListedUsec(listing, "Buffer Latency: ");
        const double sink = ListedUsec(listing, "Sink Latency: ");
        ASSERT_GE(buffered, 0) << listing;
        ASSERT_GE(sink, 0) << listing;
        if (buffered == 0 && sink == 0) {
            GTEST_SKIP() << "this server lists no latency for its play streams";
        }
        // The server keeps its buffer filled to within a request; the null sink's delay moves
        // over its own block, so the cursors lie between the buffer alone and buffer plus delay.
        const double usecBytes = 1e-6 * kRate * 4;
        const double requestBytes = 10000 * usecBytes;
        const std::int32_t distance = (cursors.write - cursors.play + 65536) % 65536;
        EXPECT_GE(distance, buffered * usecBytes - requestBytes) << "buffered " << buffered << " us";
        EXPECT_LE(distance, (buffered + sink) * usecBytes + requestBytes)
            << "buffered " << buffered << " us, sink " << sink << " us";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    play->Stop();
}

// The sink's monitor gives what the sink has just rendered: the play cursor lies close to it,
// and the write cursor (the end of what the server holds) no further ahead of it than the
// server's buffer and the sink's delay, so that the chunk about to be written keeps its margin.
TEST_F(PulseSoundSystemTest, CursorsFollowWhatTheMonitorHears) {
    constexpr std::int32_t kRate = 48000;
    qm::testing::PrivatePulseServer server("qm_mon");
    ASSERT_TRUE(server.running());
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
    auto output = system.DirectSoundCreate(DeviceGuid(server.sink()));
    auto input = system.DirectSoundCaptureCreate(DeviceGuid(server.monitor()));
    auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, kRate));
    auto play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, kRate));
    Blocks blocks;
    blocks.capture = capture.get();
    NotifyPosition positions[4];
    for (int i = 0; i < 4; ++i) {
        blocks.handles[i] = system.CreateEvent(blocks);
        positions[i] = {8192 * (i + 1) - 1, blocks.handles[i]};
    }
    ASSERT_EQ(capture->SetNotificationPositions(4, positions), kOk);
    std::vector<std::int16_t> ring(32768);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        ring[i] = static_cast<std::int16_t>(((i * 40503u) % 65536u) | 1u);
    }
    ASSERT_EQ(qm::testing::WriteInt16(*play, 0, 65536, ring.data()), kOk);
    ASSERT_EQ(capture->Start(1), kOk);
    ASSERT_EQ(play->SetCurrentPosition(0), kOk);
    ASSERT_EQ(play->Play(1), kOk);
    RunUntil(hub, [&] { return blocks.blocks.size() >= 12; });
    for (int round = 0; round < 6; ++round) {
        const std::size_t before = blocks.blocks.size();
        RunUntil(hub, [&] { return blocks.blocks.size() > before; });
        Cursors cursors;
        ASSERT_EQ(play->GetCurrentPosition(cursors), kOk);
        const std::vector<std::int16_t>& last = blocks.blocks.back();
        std::size_t start = ring.size();
        for (std::size_t f = 0; f < ring.size(); f += 2) {
            if (ring[f] == last[0] && ring[f + 1] == last[1]) {
                start = f;
            }
        }
        ASSERT_LT(start, ring.size());
        const auto heard = static_cast<std::int32_t>(((start + last.size()) % ring.size()) * 2);
        const std::int32_t playAhead = (cursors.play - heard + 65536 + 32768) % 65536 - 32768;
        const std::int32_t writeAhead = (cursors.write - heard + 65536) % 65536;
        // The play cursor leads the last heard frame by no more than the block's notification
        // can lag (a capture chunk), and trails it by no more than the sink's delay (the monitor
        // hears what the sink rendered, which sounds that much later; under a chunk); the write cursor
        // leads it by the server's buffer (at most 120 ms), not by that twice.
        EXPECT_GE(playAhead, -8192) << "heard " << heard;
        EXPECT_LE(playAhead, 8192) << "heard " << heard;
        EXPECT_GE(writeAhead, playAhead);
        EXPECT_LE(writeAhead, 120 * kRate / 1000 * 4 + 8192) << "heard " << heard;
    }
    play->Stop();
    capture->Stop();
}

// A server paused for a second while the capture runs: a dropout of the capture, however
// the server resumes; none while it runs on.
TEST_F(PulseSoundSystemTest, ServerPausedForASecondIsACaptureDropout) {
    qm::testing::PrivatePulseServer server("qm_pause1");
    ASSERT_TRUE(server.running());
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
    auto input = system.DirectSoundCaptureCreate(DeviceGuid(server.monitor()));
    auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 48000));
    Blocks blocks;
    blocks.capture = capture.get();
    NotifyPosition positions[4];
    for (int i = 0; i < 4; ++i) {
        blocks.handles[i] = system.CreateEvent(blocks);
        positions[i] = {8192 * (i + 1) - 1, blocks.handles[i]};
    }
    ASSERT_EQ(capture->SetNotificationPositions(4, positions), kOk);
    ASSERT_EQ(capture->Start(1), kOk);
    RunUntil(hub, [&] { return blocks.blocks.size() >= 24; });
    ASSERT_GE(blocks.blocks.size(), 24u);
    EXPECT_EQ(capture->Dropouts(), 0);
    server.SignalServer(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    server.SignalServer(SIGCONT);
    const std::size_t after = blocks.blocks.size();
    RunUntil(hub, [&] { return blocks.blocks.size() >= after + 8; });
    EXPECT_GE(capture->Dropouts(), 1);
    capture->Stop();
}

TEST_F(PulseSoundSystemTest, RemovedSinkReportsOnceAndAnswersBufferLost) {
    qm::testing::PrivatePulseServer server("qm_base");
    ASSERT_TRUE(server.running());
    // pactl prints the index of the loaded module, which the unload command below needs to remove
    // this very sink. The server's first sink, qm_base, stays.
    const std::string module = server.Pactl("load-module module-null-sink sink_name=qm_vanishing");
    ASSERT_FALSE(module.empty());
    NotificationHub hub;
    int failures = 0;
    std::int32_t number = 0;
    hub.SetFailureListener([&](std::int32_t n, const std::string&) {
        ++failures;
        number = n;
    });
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
    auto output = system.DirectSoundCreate(DeviceGuid("qm_vanishing"));
    auto play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, 48000));
    ASSERT_EQ(play->Play(1), kOk);
    server.Pactl("unload-module " + module);
    // Waits for the first report only. The dispatch after it lets a second report that is already
    // queued be counted, which would break the expected 1.
    RunUntil(hub, [&] { return failures > 0; });
    hub.DispatchPending();
    EXPECT_EQ(failures, 1);
    EXPECT_NE(number, kOk);
    Cursors cursors;
    // Once its sink is gone the play buffer still answers calls, but with the error code, and Stop
    // is no exception.
    EXPECT_EQ(play->GetCurrentPosition(cursors), DSERR_BUFFERLOST);
    EXPECT_EQ(play->Stop(), DSERR_BUFFERLOST);
    try {
        // The name no longer belongs to a device, so opening fails with a different code from that
        // of the buffer already open.
        system.DirectSoundCreate(DeviceGuid("qm_vanishing"));
        FAIL() << "a removed sink opened";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.number(), DSERR_NODRIVER);
    }
}

// Uses TEST and not the fixture, so it also runs where the environment names no sound server.
TEST(PulseSoundSystemNoServer, OffersTheCardAndRefusesServerDevices) {
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, "unix:/nonexistent/qm-no-server");
    EXPECT_FALSE(system.Connected());
    const auto outputs = system.GetDSEnum();
    // Only the default entry and the card are left, which puts the card at index 2.
    ASSERT_EQ(outputs->GetCount(), 2);
    EXPECT_EQ(outputs->GetGuid(2), DeviceGuid(kLoopbackOutputName));
    try {
        system.DirectSoundCreate(DeviceGuid("qm_null"));
        FAIL();
    } catch (const SoundError& e) {
        EXPECT_EQ(e.number(), DSERR_NODRIVER);
    }
    // The default entry stands for the card.
    auto input = system.DirectSoundCaptureCreate(DeviceGuid(kDefaultInputName));
    EXPECT_NE(input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 44100)), nullptr);
}

}  // namespace
}  // namespace qm::audio

namespace qm::audio {
namespace {

// A sound server of the test's own, stopped in the middle of playing and capturing.
TEST_F(PulseSoundSystemTest, StoppedServerReportsOnceWithoutHangingAndLeavesTheCard) {
    qm::testing::PrivatePulseServer server("qm_doomed");
    ASSERT_TRUE(server.running());
    NotificationHub hub;
    int failures = 0;
    hub.SetFailureListener([&](std::int32_t, const std::string&) { ++failures; });
    {
        PulseSoundSystem system(hub, LoopbackClock::kVirtual, {}, server.server());
        ASSERT_TRUE(system.Connected());
        auto output = system.DirectSoundCreate(DeviceGuid("qm_doomed"));
        auto input = system.DirectSoundCaptureCreate(DeviceGuid("qm_doomed.monitor"));
        auto play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, 48000));
        auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 48000));
        ASSERT_EQ(play->Play(1), kOk);
        ASSERT_EQ(capture->Start(1), kOk);
        server.Stop();
        RunUntil(hub, [&] { return failures > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hub.DispatchPending();
        EXPECT_EQ(failures, 1) << "one report for the whole lost server";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(play->Stop(), DSERR_BUFFERLOST);
        EXPECT_EQ(capture->Stop(), DSERR_BUFFERLOST);
        std::vector<std::int16_t> block(4096);
        EXPECT_EQ(qm::testing::ReadInt16(*capture, 0, 8192, block.data()), DSERR_BUFFERLOST);
        // The lists come back at once with the default entry and the card.
        const auto outputs = system.GetDSEnum();
        EXPECT_EQ(outputs->GetCount(), 2);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        auto card = system.DirectSoundCreate(DeviceGuid(kDefaultOutputName));
        EXPECT_NE(card->CreateSoundBuffer(MakeBufferDesc(0, 65536, 48000)), nullptr);
    }
}

}  // namespace
}  // namespace qm::audio
