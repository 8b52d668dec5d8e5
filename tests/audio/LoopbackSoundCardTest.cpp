/*
 * Tests the built-in loopback sound card by playing known samples into its play buffer, advancing
 * its clock and checking what the capture buffer, the notifications or the recording file then
 * hold. Most cases run on a virtual clock, where time moves only through Advance, so positions can
 * be checked to the frame; one case lets the real-time clock run by itself. Notifications queue in
 * a hub and reach their receiver only when the test calls DispatchPending. Signal tests choose
 * frequencies with whole periods in the measured frames and compare amplitudes with the model's
 * figures in dB. The last case covers the hub's failure reporting alone.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "support/Int16Samples.h"

namespace qm::audio {
namespace {

// Keeps the handles in the order they are delivered, so a test can check both which chunk ends
// fired and their sequence.
class Recorder : public EventReceiver {
  public:
    void DirectXEvent8_DXCallback(EventHandle eventid) override { events.push_back(eventid); }
    std::vector<EventHandle> events;
};

// Amplitude (full scale 1) of frequency `hz` in the left channel of interleaved frames.
double Amplitude(const std::vector<std::int16_t>& frames, double hz, double rate) {
    // Two interleaved samples make a frame. The sums correlate the windowed signal with a cosine
    // and a sine, so the phase of the tone does not matter. Rates and frequencies should give
    // whole periods in n frames, or leakage from a strong tone hides a weak harmonic.
    const std::size_t n = frames.size() / 2;
    double re = 0;
    double im = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Hann window: amplitude gain 0.5.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
        const double phase = 2 * std::numbers::pi * hz * k / rate;
        re += w * frames[2 * k] / 32768.0 * std::cos(phase);
        im += w * frames[2 * k] / 32768.0 * std::sin(phase);
    }
    // A sine of amplitude A correlates to A/2 times the window's sum, which is 0.5 n; dividing by
    // 0.5 n and doubling gives A back.
    return 2 * std::hypot(re, im) / (0.5 * n);
}

// A card with both buffers open and four capture notifications set, but neither stream running:
// each test starts capture and play itself, at the moment it needs.
struct Loop {
    explicit Loop(LoopbackModel model = {}, std::int32_t rate = 48000)
        : system(hub, LoopbackClock::kVirtual, model), rate(rate) {
        output = system.DirectSoundCreate(DeviceGuid(kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
        // Sizes are in bytes, with 4 bytes to a 16-bit stereo frame: the capture ring holds 8192
        // frames, or four chunks of 2048, and the play ring twice that, 16384 frames.
        capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, rate));
        play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, rate));
        for (int i = 0; i < 4; ++i) {
            handles[i] = system.CreateEvent(recorder);
        }
        // Each position is the last byte of its chunk, not the first of the next: 2048 frames * 4
        // bytes - 1 = 8191.
        const NotifyPosition positions[4] = {
            {8191, handles[0]}, {16383, handles[1]}, {24575, handles[2]}, {32767, handles[3]}};
        EXPECT_EQ(capture->SetNotificationPositions(4, positions), kOk);
    }
    // The order of the members matters: the system is built on the hub, and members are destroyed
    // in reverse, so the buffers and devices go before the system and the system before the hub.
    NotificationHub hub;
    LoopbackSoundSystem system;
    std::int32_t rate;
    Recorder recorder;
    EventHandle handles[4] = {};
    std::unique_ptr<OutputDevice> output;
    std::unique_ptr<CaptureDevice> input;
    std::unique_ptr<CaptureBuffer> capture;
    std::unique_ptr<PlayBuffer> play;
};

TEST(LoopbackSoundCard, NotificationsFireAsCapturePassesEachChunkEnd) {
    Loop loop;
    ASSERT_EQ(loop.capture->Start(1), kOk);
    // 2047 frames end at byte 8187; the one frame added below covers bytes 8188 to 8191 and so
    // reaches the first position.
    loop.system.Card().Advance(2047);
    EXPECT_EQ(loop.hub.DispatchPending(), 0);  // byte 8191 not yet captured
    loop.system.Card().Advance(1);
    EXPECT_EQ(loop.hub.DispatchPending(), 1);
    // A full lap from the end of chunk 0 passes the ends of chunks 1, 2 and 3 and then chunk 0
    // again, which gives the fifth event. All four wait in the hub until the one dispatch.
    loop.system.Card().Advance(2048 * 4);  // once round the ring
    loop.hub.DispatchPending();
    const std::vector<EventHandle> expected{loop.handles[0], loop.handles[1], loop.handles[2],
                                            loop.handles[3], loop.handles[0]};
    EXPECT_EQ(loop.recorder.events, expected);
}

TEST(LoopbackSoundCard, StoppedCaptureAndDestroyedEventsDeliverNothing) {
    Loop loop;
    // The card's clock runs a whole ring's length, yet capture was not started, so no position is
    // passed.
    loop.system.Card().Advance(8192);
    EXPECT_EQ(loop.hub.DispatchPending(), 0);
    loop.capture->Start(1);
    loop.system.Card().Advance(2048);
    // The first chunk's end was passed before this, so its notification is still undelivered;
    // destroying the event must drop it rather than call the receiver late.
    loop.system.DestroyEvent(loop.handles[0]);
    EXPECT_EQ(loop.hub.DispatchPending(), 0);
}

TEST(LoopbackSoundCard, CleanModelReturnsPlayedBytesExactly) {
    // Zero gain, harmonics and noise at -400 dB, no filter corners and the clip at full scale:
    // with these values the loop is bit-exact, so the test can compare samples for equality.
    Loop loop(LoopbackModel{0.0, -400.0, -400.0, -400.0, 0.0, 0.0, 0.0});
    std::vector<std::int16_t> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Since 7919 shares no factor with 60000, the 4096 values are all different, starting
        // -30000, -22081; a shifted frame or swapped channels would show. The unsigned subtraction
        // wraps, and the cast to 16 bits brings back the negative value.
        block[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
    }
    ASSERT_EQ(qm::testing::WriteInt16(*loop.play, 0, 8192, block.data()), kOk);
    loop.capture->Start(1);
    loop.play->Play(1);
    loop.system.Card().Advance(2048);
    std::vector<std::int16_t> captured(4096);
    ASSERT_EQ(qm::testing::ReadInt16(*loop.capture, 0, 8192, captured.data()), kOk);
    EXPECT_EQ(captured, block);
    Cursors cursors;
    loop.play->GetCurrentPosition(cursors);
    EXPECT_EQ(cursors.play, 8192);
    // The write cursor runs one tick of frames ahead of the play cursor, at 4 bytes a frame.
    EXPECT_EQ(cursors.write, 8192 + LoopbackSoundCard::kTickFrames * 4);
}

TEST(LoopbackSoundCard, RecordingHoldsEveryFrameTheCardRan) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string path =
        ::testing::TempDir() + "loopback-recording-" + std::to_string(::getpid()) + ".raw";
    std::vector<std::int16_t> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
    }
    {
        Loop loop(LoopbackModel{0.0, -400.0, -400.0, -400.0, 0.0, 0.0, 0.0});
        loop.system.Card().RecordTo(path);
        ASSERT_EQ(qm::testing::WriteInt16(*loop.play, 0, 8192, block.data()), kOk);
        loop.capture->Start(1);
        loop.system.Card().Advance(1000);  // not yet playing: silence
        loop.play->Play(1);
        loop.system.Card().Advance(2048);
    }  // the card closes the file
    // 1000 silent stereo frames are 2000 samples, followed by the 2048 frames played.
    std::vector<std::int16_t> expected(2000, 0);
    expected.insert(expected.end(), block.begin(), block.end());
    std::ifstream in(path, std::ios::binary);
    // One sample more than expected is asked for, so a file that is too long fails the byte count
    // instead of passing unnoticed. The spare sample is dropped before the comparison.
    std::vector<std::int16_t> recorded(expected.size() + 1);
    in.read(reinterpret_cast<char*>(recorded.data()), static_cast<std::streamsize>(recorded.size() * 2));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(expected.size() * 2));
    recorded.pop_back();
    EXPECT_EQ(recorded, expected);
    std::remove(path.c_str());
}

// The recording goes through the safe writer: a target that is not a regular file, or in a
// folder that is missing, is refused with the reason; a write that fails (a full disk) is
// reported and leaves the old file whole.
TEST(LoopbackCard, RecordingRefusesWhatCannotHoldItAndReportsFailedWrites) {
    const std::string folder =
        ::testing::TempDir() + "loopback-recording-faults-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/fifo";
    // A FIFO opened plainly for writing blocks until a reader comes, so accepting this path could
    // hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {fifo, "is a FIFO, not a regular file"},
        {"/dev/full", "is a device, not a regular file"},
        {folder, "is a folder, not a file"},
        {folder + "/no-such-folder/recording.raw", "No such file or directory"},
    };
    for (const auto& [path, reason] : refused) {
        Loop loop;
        try {
            loop.system.Card().RecordTo(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const SafeFileError& e) {
            EXPECT_EQ(e.reason(), reason) << path;
        }
    }

    const std::string old = folder + "/old.raw";
    std::ofstream(old) << "old";
    // Declared outside the block so that it outlives the card: the callback refers to it, and it
    // is read only once the card is gone.
    std::vector<std::string> faults;
    {
        Loop loop;
        loop.system.Card().RecordTo(old,
                                    [&faults](const std::string& message) { faults.push_back(message); });
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered; the hard one stays, so the old value can be put back.
        // The 4096 frames run below need 16384 bytes, four times what the limit lets a file hold.
        const struct rlimit small = {4096, limit.rlim_max};
        // By default a write past the limit ends the process with SIGXFSZ. Ignored, the signal
        // gives way to an ordinary write error, "File too large". The handler comes back only
        // after the limit is lifted.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        loop.system.Card().Advance(4096);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previous);
    }
    // One fault for the whole run, however many writes the failure touched.
    ASSERT_EQ(faults.size(), 1U);
    EXPECT_EQ(faults[0], "the built-in card's recording " + old + " cannot be written: File too large");
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    std::filesystem::remove_all(folder);
}

TEST(LoopbackSoundCard, DefaultModelPutsHarmonicsAndVolumeWhereSet) {
    // Volume is in hundredths of a dB, so the fundamental should read -6.02 and then -12.02 dB.
    // The harmonics are measured against the fundamental and should keep their ratios at both
    // volumes.
    for (const std::int32_t volume : {0, -600}) {
        Loop loop;
        const double rate = loop.rate;
        // 8 blocks of a sine on an analysis bin at half scale; the last block is measured.
        std::vector<std::int16_t> ring(32768);
        // 1031.25 Hz is 44 periods in 2048 frames (48000 / 2048 = 23.4375 Hz a bin), and its
        // harmonics fall on bins 88 and 132, so neither leaks into the other's reading.
        for (std::size_t k = 0; k < ring.size() / 2; ++k) {
            const auto s = static_cast<std::int16_t>(
                std::lround(16384 * std::sin(2 * std::numbers::pi * 1031.25 * k / rate)));
            ring[2 * k] = s;
            ring[2 * k + 1] = s;
        }
        qm::testing::WriteInt16(*loop.play, 0, 65536, ring.data());
        loop.play->SetVolume(volume);
        loop.capture->Start(1);
        loop.play->Play(1);
        // One frame short of a full lap of the capture ring; the missing frame is the last one
        // measured, where the Hann window is almost zero. The three blocks before the measured
        // one, 128 ms, let the default 10 Hz high-pass settle.
        loop.system.Card().Advance(2048 * 4 - 1);
        std::vector<std::int16_t> captured(4096 * 4);
        qm::testing::ReadInt16(*loop.capture, 0, 32768, captured.data());
        std::vector<std::int16_t> last(captured.begin() + 4096 * 3, captured.end());
        const double fundamental = Amplitude(last, 1031.25, rate);
        EXPECT_NEAR(20 * std::log10(fundamental), -6.02 + volume / 100.0, 0.05) << volume;
        EXPECT_NEAR(20 * std::log10(Amplitude(last, 2062.5, rate) / fundamental), -80.0, 1.0) << volume;
        // The wider tolerance is for the 16-bit steps: at half scale a -90 dBc harmonic is about
        // 0.5 of a step high, and at -6 dB about 0.26.
        EXPECT_NEAR(20 * std::log10(Amplitude(last, 3093.75, rate) / fundamental), -90.0, 3.0) << volume;
    }
}

// Plays a sine of `amplitude` (full scale 1) at `hz` on both channels (or the left alone)
// through `model` at 48000 Hz, and returns the last 2048 captured frames, interleaved.
std::vector<std::int16_t> PlayThrough(const LoopbackModel& model, double hz, double amplitude,
                                      bool leftOnly = false) {
    // A new card for each call, so no filter state or cursor carries over from the tone before.
    Loop loop(model);
    std::vector<std::int16_t> ring(32768);
    for (std::size_t k = 0; k < ring.size() / 2; ++k) {
        const auto s = static_cast<std::int16_t>(
            std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * hz * k / 48000)));
        ring[2 * k] = s;
        ring[2 * k + 1] = leftOnly ? std::int16_t{0} : s;
    }
    qm::testing::WriteInt16(*loop.play, 0, 65536, ring.data());
    loop.capture->Start(1);
    loop.play->Play(1);
    loop.system.Card().Advance(2048 * 4 - 1);
    std::vector<std::int16_t> captured(4096 * 4);
    qm::testing::ReadInt16(*loop.capture, 0, 32768, captured.data());
    return {captured.begin() + 4096 * 3, captured.end()};
}

// |H| of the first-order bilinear sections with pre-warped corners, at `hz`, fs = 48000.
double SectionsGain(double hz, double highpassHz, double lowpassHz) {
    const double fs = 48000;
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / fs);  // z^-1
    // Pre-warping puts the -3 dB point exactly on the corner asked for; without it a 5000 Hz
    // corner would land near 4830 Hz.
    const double kh = std::tan(std::numbers::pi * highpassHz / fs);
    const double kl = std::tan(std::numbers::pi * lowpassHz / fs);
    const std::complex<double> highpass = (1.0 - z1) / ((1.0 + kh) + (kh - 1.0) * z1);
    const std::complex<double> lowpass = kl * (1.0 + z1) / ((1.0 + kl) + (kl - 1.0) * z1);
    return std::abs(highpass * lowpass);
}

TEST(LoopbackSoundCard, FiltersFollowTheBilinearSectionsMagnitude) {
    // Whole numbers of periods in the 2048 measured frames (multiples of 23.4375 Hz).
    const LoopbackModel model{0.0, -400.0, -400.0, -400.0, 100.0, 5000.0, 0.0};
    for (const double hz : {46.875, 93.75, 1007.8125, 4992.1875, 15000.0}) {
        // PlayThrough scales by 32767 and Amplitude by 32768; the divisor takes in both, so the
        // result is the gain of the card alone.
        const double measured = Amplitude(PlayThrough(model, hz, 0.5), hz, 48000) / (0.5 * 32767 / 32768);
        // The highest tone tells the bilinear form from an analogue one: at 15000 Hz the sections
        // give about -13.1 dB, where an analogue 5000 Hz low-pass gives about -10.0.
        EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(SectionsGain(hz, 100.0, 5000.0)), 0.1) << hz;
    }
}

// The crosstalk term: the left channel alone driven, the right one carries the leak, read
// at whole periods of the measured frames (multiples of 23.4375 Hz) against the straight
// line of the model's level and slope up to 2 kHz, and everywhere against the leak filter's
// own response (the line bends near the top of its grid).
TEST(LoopbackSoundCard, CrosstalkLeaksAlongItsSlope) {
    struct Leak {
        double db;
        double slope;
    };
    for (const Leak leak : {Leak{-40.0, 0.0}, Leak{-40.0, 20.0}, Leak{-30.0, 10.0}, Leak{-50.0, -6.0}}) {
        SCOPED_TRACE(::testing::Message() << leak.db << " dB, " << leak.slope << " dB/decade");
        LoopbackModel model{0.0, -400.0, -400.0, -400.0, 0.0, 0.0, 0.0};
        model.crosstalkDb = leak.db;
        model.crosstalkSlopeDb = leak.slope;
        // Designed from the same model and rate as the card under test, so its response can serve
        // as the reference below.
        const CrosstalkFilter filter = DesignCrosstalk(model, 48000);
        for (const double hz : {46.875, 93.75, 257.8125, 1007.8125, 1992.1875, 3000.0, 9984.375}) {
            const std::vector<std::int16_t> frames = PlayThrough(model, hz, 0.5, true);
            std::vector<std::int16_t> right(frames.size());
            for (std::size_t k = 0; k + 1 < frames.size(); k += 2) {
                right[k] = frames[k + 1];  // the right channel where Amplitude reads the left
            }
            const double measured = 20 * std::log10(Amplitude(right, hz, 48000) / (0.5 * 32767 / 32768));
            if (hz <= 2000.0) {  // where the leak's filter holds the straight line
                // The level holds at 1 kHz and the slope turns around it: -40 dB with 20 dB/decade
                // gives -40 + 20 log10(0.09375) = -60.6 dB at 93.75 Hz.
                EXPECT_NEAR(measured, leak.db + leak.slope * std::log10(hz / 1000.0), 0.1) << hz;
            }
            EXPECT_NEAR(measured, CrosstalkResponseDb(filter, hz, 48000), 0.05) << hz;
            // The driven channel keeps its level.
            EXPECT_NEAR(20 * std::log10(Amplitude(frames, hz, 48000) / (0.5 * 32767 / 32768)), 0.0, 0.01);
        }
    }
    // Without the two fields there is no leak, and the perfect model stays a digital loop.
    EXPECT_FALSE(DesignCrosstalk(ParseLoopbackModel("0,-400,-400,-400,0,0,0"), 48000).active);
}

TEST(LoopbackSoundCard, ClipsAtTheClipLevel) {
    const LoopbackModel model{0.0, -400.0, -400.0, -400.0, 0.0, 0.0, -10.0};
    const std::vector<std::int16_t> frames = PlayThrough(model, 1007.8125, 0.5);
    const auto [low, high] = std::minmax_element(frames.begin(), frames.end());
    // The sine peaks near 16384, so it is over this level for about 28 % of each period, counting
    // both halves...
    const double clip = 32768 * std::pow(10.0, -10.0 / 20.0);  // 10362 of a full-scale sine's peak
    EXPECT_NEAR(*high, clip, 1.0);
    EXPECT_NEAR(*low, -clip, 1.0);
    // A flat top repeats the highest value many times; a sine merely scaled down to the same peak
    // would reach it in far fewer frames.
    EXPECT_GT(std::count(frames.begin(), frames.end(), *high), 100);
}

TEST(LoopbackSoundCard, InputConverterDithersSoAHarmonicBelowOneStepStillReads) {
    // A third harmonic at -90 dBc of a half-scale sine is half a 16-bit step: rounded plain
    // it is lost in the rounding of the tone; the converter's dither keeps it, on average,
    // where the model puts it. The tone plays unrounded and dithered, from the play buffer.
    const LoopbackModel model{0.0, -400.0, -90.0, -400.0, 0.0, 0.0, 0.0};
    Loop loop(model);
    std::vector<double> ring(32768);
    for (std::size_t k = 0; k < ring.size() / 2; ++k) {
        // The ring holds 352 whole periods, so the tone runs on without a jump when the play
        // cursor wraps during the six rounds.
        ring[2 * k] = ring[2 * k + 1] = 16384.0 * std::sin(2 * std::numbers::pi * 1031.25 * k / 48000);
    }
    // The length counts bytes of the card's 16-bit buffer, not of the array of doubles: 32768
    // samples * 2 = 65536.
    ASSERT_EQ(loop.play->WriteSamples(0, 65536, ring.data(), true), kOk);
    loop.capture->Start(1);
    loop.play->Play(1);
    double power = 0.0;
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        // Exactly one lap of the capture ring, so each round reads 8192 new frames and misses
        // none.
        loop.system.Card().Advance(2048 * 4);
        std::vector<std::int16_t> captured(4096 * 4);
        qm::testing::ReadInt16(*loop.capture, 0, 32768, captured.data());
        for (int block = 0; block < 4; ++block) {
            const std::vector<std::int16_t> frames(captured.begin() + 4096 * block,
                                                   captured.begin() + 4096 * (block + 1));
            const double ratio = Amplitude(frames, 3093.75, 48000) / Amplitude(frames, 1031.25, 48000);
            // Powers are averaged, not dB values, over 6 * 4 = 24 blocks: one block's reading of
            // so weak a harmonic moves with the dither noise.
            power += ratio * ratio / (4 * kRounds);
        }
    }
    EXPECT_NEAR(10 * std::log10(power), -90.0, 1.0);
}

TEST(LoopbackSoundCard, ModelTextKeepsDefaultsForMissingFields) {
    // Fields go by position. Spaces around a number are accepted, while an empty field, one that
    // is no number and those left off the end keep their defaults.
    const LoopbackModel model = ParseLoopbackModel(" -1.5, -70,,x");
    EXPECT_DOUBLE_EQ(model.gainDb, -1.5);
    EXPECT_DOUBLE_EQ(model.secondHarmonicDb, -70.0);
    EXPECT_DOUBLE_EQ(model.thirdHarmonicDb, -90.0);
    EXPECT_DOUBLE_EQ(model.noiseFloorDbfs, -100.0);
    EXPECT_DOUBLE_EQ(model.highpassHz, 10.0);
    EXPECT_DOUBLE_EQ(model.lowpassHz, 30000.0);
    EXPECT_DOUBLE_EQ(model.clipDbfs, 0.0);

    const LoopbackModel full = ParseLoopbackModel("0,-70,-80,-110, 100 ,5000,-10");
    EXPECT_DOUBLE_EQ(full.highpassHz, 100.0);
    EXPECT_DOUBLE_EQ(full.lowpassHz, 5000.0);
    EXPECT_DOUBLE_EQ(full.clipDbfs, -10.0);
    const LoopbackModel partial = ParseLoopbackModel("0,-70,-80,-110,,low");
    EXPECT_DOUBLE_EQ(partial.highpassHz, 10.0);
    EXPECT_DOUBLE_EQ(partial.lowpassHz, 30000.0);
    EXPECT_DOUBLE_EQ(full.crosstalkDb, -400.0);
    EXPECT_DOUBLE_EQ(full.crosstalkSlopeDb, 0.0);

    const LoopbackModel leaking = ParseLoopbackModel("0,-70,-80,-110,100,5000,-10, -60 ,20");
    EXPECT_DOUBLE_EQ(leaking.clipDbfs, -10.0);
    EXPECT_DOUBLE_EQ(leaking.crosstalkDb, -60.0);
    EXPECT_DOUBLE_EQ(leaking.crosstalkSlopeDb, 20.0);
    // A leak level without a slope is the same at every frequency, as the slope's default is 0.
    const LoopbackModel levelOnly = ParseLoopbackModel("0,-70,-80,-110,100,5000,-10,-75");
    EXPECT_DOUBLE_EQ(levelOnly.crosstalkDb, -75.0);
    EXPECT_DOUBLE_EQ(levelOnly.crosstalkSlopeDb, 0.0);
}

TEST(LoopbackSoundCard, RefusesWrongFormatsAndASecondBuffer) {
    Loop loop;
    BufferDesc mono = MakeBufferDesc(0, 32768, 48000);
    // The input already has its capture buffer, yet the error expected is the one for the format.
    mono.format.channels = 1;
    try {
        loop.input->CreateCaptureBuffer(mono);
        FAIL();
    } catch (const SoundError& e) {
        EXPECT_EQ(e.number(), DSERR_BADFORMAT);
    }
    try {
        // The format is good here; the request fails because Loop already holds the output's play
        // buffer.
        loop.output->CreateSoundBuffer(MakeBufferDesc(0, 65536, 48000));
        FAIL();
    } catch (const SoundError& e) {
        EXPECT_EQ(e.number(), DSERR_ALLOCATED);
    }
}

TEST(LoopbackSoundCard, RealTimeClockRunsByItself) {
    NotificationHub hub;
    LoopbackSoundSystem system(hub, LoopbackClock::kRealTime);
    Recorder recorder;
    auto input = system.DirectSoundCaptureCreate(DeviceGuid(kDefaultInputName));
    auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 48000));
    const NotifyPosition position{8191, system.CreateEvent(recorder)};
    capture->SetNotificationPositions(1, &position);
    capture->Start(1);
    // The first position is due after 2048 frames, about 43 ms; polling for up to 2 s leaves room
    // for a busy machine. The loop ends at the first event, well before the next lap would bring a
    // second, 171 ms later.
    for (int i = 0; i < 200 && recorder.events.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hub.DispatchPending();
    }
    EXPECT_EQ(recorder.events.size(), 1u);
}

}  // namespace
}  // namespace qm::audio

namespace qm::audio {
namespace {

TEST(NotificationHub, FailureReportedOnceUntilRearmed) {
    NotificationHub hub;
    std::vector<std::int32_t> failures;
    hub.SetFailureListener([&](std::int32_t number, const std::string&) { failures.push_back(number); });
    hub.PostFailure(DSERR_BUFFERLOST, "play stream");
    hub.DispatchPending();
    // Posted while the first report still holds the latch, so it is discarded, not kept: if
    // rearming released it, DSERR_NODRIVER would appear twice in the final list.
    hub.PostFailure(DSERR_NODRIVER, "capture stream");
    hub.DispatchPending();
    EXPECT_EQ(failures, std::vector<std::int32_t>{DSERR_BUFFERLOST});
    hub.RearmFailure();
    hub.PostFailure(DSERR_NODRIVER, "new stream");
    hub.DispatchPending();
    EXPECT_EQ(failures, (std::vector<std::int32_t>{DSERR_BUFFERLOST, DSERR_NODRIVER}));
}

}  // namespace
}  // namespace qm::audio
