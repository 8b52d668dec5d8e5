// The swept sine: its settings, its deconvolution of a response of known gain, phase and
// harmonics computed here from the sweep alone, and whole measurements through the program's
// block path and the built-in card's device under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>

#include "SweepLoop.h"
#include "common/SampleRounding.h"
#include "measure/SweepCsv.h"
#include "measure/SweptSine.h"
#include "measure/SweptSineRun.h"

namespace qm::measure {
namespace {

// The sweep CSV's header as stored files and scripts read it.
constexpr const char* kStoredSweepHeader =
    "frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent,thdn_percent,snr_db,"
    "h2_dbc,h3_dbc,h4_dbc,h5_dbc,h6_dbc,h7_dbc,h8_dbc,h9_dbc,"
    "fundamental_vrms,fundamental_dbv,fundamental_dbu,power_w,"
    "imd_kind,imd_f1_hz,imd_f2_hz,imd_percent,imd_db,d2_percent,d2_db,d3_percent,d3_db";

constexpr double kPi = std::numbers::pi;

TEST(SweptSineSettings, SettingsOutsideTheMethodsLimitsAreRefused) {
    struct Case {
        const char* what;
        SweptSineSettings settings;
        const char* message;
    };
    const Case cases[] = {
        {"below 1 Hz",
         {0.5, 1000, 2, -12},
         "start frequency lies outside the swept sine's range of 1 Hz to 21600 Hz"},
        {"above 0.45 x the rate", {20, 21700, 2, -12}, "end frequency lies outside"},
        {"start above the end", {2000, 1000, 2, -12}, "must lie below the end frequency"},
        {"start at the end", {1000, 1000, 2, -12}, "must lie below the end frequency"},
        {"too short", {20, 20000, 0.49, -12}, "between 0.5 s and 60 s"},
        {"too long", {20, 20000, 60.5, -12}, "between 0.5 s and 60 s"},
        {"length not a number", {20, 20000, std::nan(""), -12}, "between 0.5 s and 60 s"},
        {"frequency not a number", {std::nan(""), 20000, 2, -12}, "start frequency lies outside"},
        {"level too high", {20, 20000, 2, -6}, "above the generator's maximum"},
    };
    for (const Case& c : cases) {
        try {
            ExponentialSweep sweep(c.settings, 48000);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const SweepSettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // The edges themselves are accepted.
    EXPECT_NO_THROW(ExponentialSweep({1, 21600, 0.5, -12}, 48000));
    EXPECT_NO_THROW(ExponentialSweep({20, 20000, 60, -12}, 8000 * 6));
}

// A device computed here: a memoryless polynomial u = x + c2 x^2 + c3 x^3, then a two-tap
// filter 0.7 u[n] + 0.3 u[n-1], a DC block (1 - z^-1) / (1 - r z^-1) and a gain, a delay of whole samples,
// white noise, rounding. For a sine of amplitude A the polynomial gives a fundamental of A + 3/4 c3 A^3, a
// 2nd harmonic of c2 A^2 / 2 and a 3rd of c3 A^3 / 4.
struct KnownDevice {
    double gain = 0.5;
    double c2 = 0.02;
    double c3 = 0.05;
    std::int64_t delay = 3001;
    double noiseRms = 1e-5;  // full scale 1: -97 dBFS

    static constexpr double r = 0.999;

    std::complex<double> Filter(double hz, std::int32_t rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate);
        return gain * (0.7 + 0.3 * z1) * (1.0 - z1) / (1.0 - r * z1);
    }

    static constexpr std::int32_t rate = 48000;

    // The sweep from its definition: the whole cycles f1 L, and the half-Hann fades from its
    // start up to the start frequency and from the end frequency up to its end.
    static double Cycles(const ExponentialSweep& sweep) {
        return std::round(sweep.startHz() * sweep.rateSeconds());
    }
    static double Envelope(const ExponentialSweep& sweep, double t) {
        const double l = sweep.rateSeconds();
        const double fadeIn = l * std::log(sweep.settings().fromHz / sweep.startHz());
        const double fadeOut = l * std::log(sweep.settings().toHz / sweep.startHz());
        const double end = l * std::log(sweep.endHz() / sweep.startHz());
        if (t < fadeIn) {
            return 0.5 - 0.5 * std::cos(kPi * t / fadeIn);
        }
        if (t > fadeOut) {
            return 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (t - fadeOut) / (end - fadeOut)));
        }
        return 1.0;
    }
    // 1 below 0.42 x the rate, falling to 0 at 0.47 x the rate.
    static double BelowHalfRate(double hz) {
        const double share = std::clamp((hz / rate - 0.42) / 0.05, 0.0, 1.0);
        return 0.5 + 0.5 * std::cos(kPi * share);
    }

    std::vector<std::int16_t> Respond(const ExponentialSweep& sweep, std::int64_t frames) const {
        std::vector<std::int16_t> out(static_cast<std::size_t>(2 * frames));
        std::uint32_t seed = 12345;
        const auto uniform = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed / 4294967296.0 - 0.5;
        };
        double previous = 0.0;
        double blockedIn = 0.0;
        double blockedOut = 0.0;
        for (std::int64_t n = 0; n < frames; ++n) {
            const std::int64_t k = n - delay;
            double u = 0.0;
            if (k >= 0 && k < sweep.sweepFrames()) {
                // The powers of the sweep written out as harmonics, so that a harmonic that
                // would pass half the rate fades out before it (a device whose harmonics are
                // made in continuous time and filtered before its converter) instead of
                // folding back.
                const double t = static_cast<double>(k) / rate;
                const double a = sweep.amplitude() * Envelope(sweep, t);
                const double phase = 2 * kPi * Cycles(sweep) * std::expm1(t / sweep.rateSeconds());
                const double hz = sweep.startHz() * std::exp(t / sweep.rateSeconds());
                u = a * std::sin(phase) + c2 * a * a / 2 * (1 - BelowHalfRate(2 * hz) * std::cos(2 * phase)) +
                    c3 * a * a * a / 4 * (3 * std::sin(phase) - BelowHalfRate(3 * hz) * std::sin(3 * phase));
            }
            const double v = 0.7 * u + 0.3 * previous;
            previous = u;
            blockedOut = v - blockedIn + r * blockedOut;
            blockedIn = v;
            const double y = gain * blockedOut;
            for (int ch = 0; ch < 2; ++ch) {
                // Uniform noise of peak a has an RMS of a / sqrt(3).
                const double noise = noiseRms * std::sqrt(12.0) * uniform();
                out[static_cast<std::size_t>(2 * n + ch)] = RoundToSample((y + noise) * 32768.0);
            }
        }
        return out;
    }
};

TEST(SweptSineSettings, TheSweepIsSynchronizedAndNearTheAskedLength) {
    for (const double seconds : {0.5, 2.0, 4.0, 10.0}) {
        const ExponentialSweep sweep({20, 20000, seconds, -12}, 48000);
        SCOPED_TRACE(seconds);
        const double cycles = sweep.startHz() * sweep.rateSeconds();
        EXPECT_NEAR(cycles, std::round(cycles), 1e-9);
        if (seconds >= 2) {
            EXPECT_NEAR(sweep.seconds(), seconds, 1e-3);
        } else {
            // Below one cycle at the start: the shortest synchronized sweep is longer.
            EXPECT_GE(sweep.seconds(), seconds);
            EXPECT_LT(sweep.seconds(), seconds + 0.3);
        }
        EXPECT_LT(sweep.startHz(), 20.0);
        EXPECT_GT(sweep.endHz(), 20000.0);
        // Full level inside the range, silence at both ends.
        const std::vector<double> samples = sweep.Samples();
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), sweep.sweepFrames());
        double peak = 0.0;
        for (const double v : samples) {
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_NEAR(peak, std::pow(10.0, kMaxToneDbfs / 20.0), 1e-3);
        // The samples are the definition, A w(t) sin(2 pi f1 L (e^(t/L) - 1)).
        for (std::size_t n = 0; n < samples.size(); n += 997) {
            const double t = static_cast<double>(n) / 48000;
            const double x =
                sweep.amplitude() * KnownDevice::Envelope(sweep, t) *
                std::sin(2 * kPi * KnownDevice::Cycles(sweep) * std::expm1(t / sweep.rateSeconds()));
            ASSERT_NEAR(samples[n], x, 1e-9) << n;
            ASSERT_EQ(sweep.Sample(static_cast<std::int64_t>(n)), samples[n]) << n;
        }
        EXPECT_NEAR(samples.front(), 0.0, 1e-12);
        EXPECT_NEAR(samples.back(), 0.0, 1e-4);
    }
}

// A reading m dB above the noise beside it: the noise adds up to twice its own amplitude, and
// the cut's leakage a little.
double Tolerance(double aboveNoiseDb) {
    return 0.2 + 20 * std::log10(1 + 2 * std::pow(10.0, -aboveNoiseDb / 20));
}

TEST(SweptSineResponse, KnownGainPhaseAndHarmonicsComeBack) {
    const std::int32_t rate = 48000;
    const ExponentialSweep sweep({20, 20000, 2, -12}, rate);
    const KnownDevice device;
    const std::int64_t frames = device.delay + sweep.sweepFrames() + sweep.tailFrames();
    const std::vector<std::int16_t> capture = device.Respond(sweep, frames);
    const SweptSineResponse response(sweep, capture.data(), frames);
    EXPECT_EQ(response.latencyFrames(), device.delay);

    const double a = sweep.amplitude();
    const double fundamental = a + 0.75 * device.c3 * a * a * a;
    const double h2 = device.c2 * a * a / 2;
    const double h3 = device.c3 * a * a * a / 4;
    const auto rows = response.DenseRows();
    ASSERT_EQ(rows.size(), 2u * 240);  // 20 Hz to 20 kHz at 1/24 octave: 239 steps
    int h2Read = 0;
    int h3Read = 0;
    for (const ResponsePoint& p : rows) {
        const double f = p.frequencyHz;
        SCOPED_TRACE(std::to_string(f) + " Hz, channel " + std::to_string(p.channel));
        const std::complex<double> g = device.Filter(f, rate) * (fundamental / a);
        EXPECT_NEAR(p.gainDb, 20 * std::log10(std::abs(g)), 0.02);
        EXPECT_NEAR(p.phaseDeg, std::arg(g) * 180 / kPi, 0.2);
        const double expected2 = 20 * std::log10(h2 * std::abs(device.Filter(2 * f, rate)) /
                                                 (fundamental * std::abs(device.Filter(f, rate))));
        const double expected3 = 20 * std::log10(h3 * std::abs(device.Filter(3 * f, rate)) /
                                                 (fundamental * std::abs(device.Filter(f, rate))));
        // Read wherever they stand 20 dB above the noise beside them. Within an octave of the
        // start a harmonic's short cut holds only part of the band edge's ringing: such readings
        // stray by up to 1.5 dB (2nd and 3rd harmonic of 20 Hz: 0.9 and 1.4 dB low).
        const double edge = f < 2 * 20.0 ? 1.5 : 0.0;
        if (2 * f > 20000) {
            EXPECT_TRUE(std::isnan(p.harmonicsDbc[0]));  // beyond the sweep's end
        } else if (expected2 - p.harmonicFloorsDbc[0] >= 20) {
            ASSERT_FALSE(std::isnan(p.harmonicsDbc[0]));
            EXPECT_NEAR(p.harmonicsDbc[0], expected2, Tolerance(expected2 - p.harmonicFloorsDbc[0]) + edge);
            ++h2Read;
        }
        if (3 * f <= 20000 && expected3 - p.harmonicFloorsDbc[1] >= 20) {
            ASSERT_FALSE(std::isnan(p.harmonicsDbc[1]));
            EXPECT_NEAR(p.harmonicsDbc[1], expected3, Tolerance(expected3 - p.harmonicFloorsDbc[1]) + edge);
            ++h3Read;
        }
        // The polynomial makes no 4th or 5th harmonic: they stay below the noise.
        EXPECT_TRUE(std::isnan(p.harmonicsDbc[2])) << p.harmonicsDbc[2];
        EXPECT_TRUE(std::isnan(p.harmonicsDbc[3])) << p.harmonicsDbc[3];
    }
    // Most of the frequencies whose harmonic lies in the range stand that far above the noise
    // of -97 dBFS (200 of them for H2, 180 for H3).
    EXPECT_GT(h2Read, 2 * 140);
    EXPECT_GT(h3Read, 2 * 120);
}

TEST(SweptSineResponse, SteppedRowsCarryTheStepSweepsColumns) {
    const std::int32_t rate = 48000;
    const ExponentialSweep sweep({20, 20000, 1, -20}, rate);
    KnownDevice device;
    device.c3 = 0.0;
    const std::int64_t frames = device.delay + sweep.sweepFrames() + sweep.tailFrames();
    const std::vector<std::int16_t> capture = device.Respond(sweep, frames);
    const SweptSineResponse response(sweep, capture.data(), frames);
    const auto rows = response.SteppedRows();
    ASSERT_EQ(rows.size(), 2u * 31);
    EXPECT_DOUBLE_EQ(rows.front().point.frequencyHz, 20.0);
    EXPECT_DOUBLE_EQ(rows.back().point.frequencyHz, 20000.0);
    // White noise of -97 dBFS RMS over the whole band: its share from 20 Hz to 20 kHz.
    const double noiseDbfs =
        20 * std::log10(device.noiseRms / std::sqrt(0.5)) + 10 * std::log10(19980.0 / 24000);
    for (const SweepRow& row : rows) {
        SCOPED_TRACE(row.point.frequencyHz);
        EXPECT_TRUE(row.settled);
        EXPECT_EQ(row.point.levelDbfs, -20);
        const double gain = 20 * std::log10(std::abs(device.Filter(row.point.frequencyHz, rate)));
        EXPECT_NEAR(row.readings.fundamentalDbfs, -20 + gain, 0.02);
        EXPECT_NEAR(row.readings.snrDb, -20 + gain - noiseDbfs, 1.0);
        EXPECT_TRUE(std::isnan(row.readings.thdnPercent));
        for (std::size_t h = 4; h < row.readings.harmonicsDbc.size(); ++h) {
            EXPECT_TRUE(std::isnan(row.readings.harmonicsDbc[h]));
        }
        if (std::isfinite(row.readings.harmonicsDbc[0])) {
            EXPECT_NEAR(row.readings.thdPercent, 100 * std::pow(10.0, row.readings.harmonicsDbc[0] / 20),
                        1e-9);
        }
    }
    const std::string csv = SweepCsv(rows);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), kStoredSweepHeader);
    const std::string dense = ResponseCsv(response.DenseRows());
    EXPECT_EQ(dense.substr(0, dense.find('\n') + 1), std::string(kResponseCsvHeader) + "\n");
    EXPECT_EQ(dense.substr(dense.find('\n') + 1, 9), "20,left,-");
}

TEST(SweptSineResponse, NothingBackIsAnError) {
    const ExponentialSweep sweep({100, 10000, 0.5, -12}, 48000);
    const std::int64_t frames = sweep.sweepFrames() + sweep.tailFrames() + 20000;
    std::vector<std::int16_t> silence(static_cast<std::size_t>(2 * frames), 0);
    EXPECT_THROW(SweptSineResponse(sweep, silence.data(), frames), SweptSineError);
    std::vector<std::int16_t> noise(silence.size());
    std::uint32_t seed = 7;
    for (auto& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768) / 8;
    }
    EXPECT_THROW(SweptSineResponse(sweep, noise.data(), frames), SweptSineError);
    EXPECT_THROW(SweptSineResponse(sweep, noise.data(), sweep.sweepFrames() - 1), SweptSineError);
    // One channel back is a measurement; the other has no values.
    for (std::int64_t n = 0; n + 100 < frames && n < sweep.sweepFrames(); ++n) {
        silence[static_cast<std::size_t>(2 * (n + 100))] = RoundToSample(sweep.Sample(n) * 32768);
    }
    const SweptSineResponse left(sweep, silence.data(), frames);
    EXPECT_TRUE(left.channelReturned(0));
    EXPECT_FALSE(left.channelReturned(1));
    EXPECT_NEAR(left.At(1000, 0).gainDb, 0.0, 0.01);
    EXPECT_TRUE(std::isnan(left.At(1000, 1).gainDb));
}

// The first-order bilinear sections of the built-in card's device under test, pre-warped.
std::complex<double> CardSections(double hz, double highpassHz, double lowpassHz, std::int32_t rate) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate);
    const double kh = std::tan(kPi * highpassHz / rate);
    const double kl = std::tan(kPi * lowpassHz / rate);
    return (1.0 - z1) / ((1.0 + kh) + (kh - 1.0) * z1) * kl * (1.0 + z1) / ((1.0 + kl) + (kl - 1.0) * z1);
}

void CheckFlatAndClean(const SweptSineResponse& response, std::int32_t rate);

// A whole measurement through the program's block path: the run plays in place of the
// engine's output and takes the captured blocks, on the card's virtual clock.
const SweptSineResponse* Measure(testing::SweepLoop& loop, SweptSineRun& run, std::int32_t maxBlocks = 4000) {
    loop.handler.SetBlockListener(&run);
    loop.handler.SetPlaySource(&run);
    for (std::int32_t blocks = 0; !run.finished() && blocks < maxBlocks; ++blocks) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    // The virtual clock runs as fast as the machine does: on a loaded one the blocks run out
    // while the run's worker still analyses the whole capture, whose outcome is then waited for.
    if (!run.finished()) {
        run.WaitForAnalysis();
    }
    loop.handler.SetPlaySource(nullptr);
    loop.handler.SetBlockListener(nullptr);
    return run.response();
}

TEST(SweptSineRun, BuiltInCardsDeviceUnderTestIsMeasured) {
    testing::SweepLoop loop(audio::ParseLoopbackModel("-3,-60,-70,-110,50,8000,0"));
    SweptSineRun run({20, 20000, 2, -12}, 48000, SampleFormat::kInt16);
    const SweptSineResponse* response = Measure(loop, run);
    ASSERT_NE(response, nullptr) << run.error();
    int h2Read = 0;
    int h3Read = 0;
    for (const ResponsePoint& p : response->DenseRows()) {
        const double f = p.frequencyHz;
        SCOPED_TRACE(std::to_string(f) + " Hz, channel " + std::to_string(p.channel));
        const std::complex<double> g = std::pow(10.0, -3 / 20.0) * CardSections(f, 50, 8000, 48000);
        EXPECT_NEAR(p.gainDb, 20 * std::log10(std::abs(g)), 0.1);
        EXPECT_NEAR(p.phaseDeg, std::arg(g) * 180 / kPi, 2.0);
        // The harmonics are made before the filters.
        const auto relative = [&](double harmonicHz) {
            return 20 * std::log10(std::abs(CardSections(harmonicHz, 50, 8000, 48000) /
                                            CardSections(f, 50, 8000, 48000)));
        };
        const double h2 = -60 + relative(2 * f);
        const double h3 = -70 + relative(3 * f);
        // Read wherever they stand 20 dB above the noise beside them. The card makes its
        // harmonics on the samples, so its 3rd harmonic of an excitation above 8 kHz folds back
        // below half the rate, a falling tone that the deconvolution puts into the 2nd
        // harmonic's response of the excitations from 7.7 to 9.6 kHz.
        // The card's converter dithers its 16-bit capture, as a real converter's noise does:
        // a harmonic 20 dB above that floor reads within 1 dB of what the model gives, the
        // floor's own estimate varying by a few tenths of a dB from point to point, so the
        // check takes the points a little above that line.
        const bool folded = f > 7600 && f < 9700;
        if (2 * f <= 20000 && !folded && h2 - p.harmonicFloorsDbc[0] >= 21) {
            EXPECT_NEAR(p.harmonicsDbc[0], h2, 1.0);
            ++h2Read;
        }
        if (3 * f <= 20000 && h3 - p.harmonicFloorsDbc[1] >= 21) {
            EXPECT_NEAR(p.harmonicsDbc[1], h3, 1.0);
            ++h3Read;
        }
    }
    EXPECT_GT(h2Read, 2 * 150);
    EXPECT_GT(h3Read, 2 * 120);
}

TEST(SweptSineRun, PerfectCardIsFlatAndCleanAtEveryRate) {
    // Above 48000 Hz a 20 kHz band's pulse rings high on both sides of its peak: the latency
    // stays the path's, so the phase of a perfect path stays flat.
    for (const std::int32_t rate : {192000, 96000, 48000, 44100, 32000, 22050, 16000, 8000}) {
        testing::SweepLoop loop(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"), rate);
        SweptSineRun run({20, std::min(20000.0, 0.45 * rate), 1, -12}, rate, SampleFormat::kInt16);
        const SweptSineResponse* response = Measure(loop, run);
        ASSERT_NE(response, nullptr) << rate << ": " << run.error();
        CheckFlatAndClean(*response, rate);
    }
}

// The phase of a path with a low-pass well inside the band, where its pulse's peak comes
// samples after the sound does: at every rate the onset is the path's own delay (that of a
// perfect path at the rate), and the phase is the model's, computed here from its sections'
// definition, within 1 degree up to 20 kHz.
TEST(SweptSineRun, PhaseBehindALowPassIsTheModelsAtEveryRate) {
    struct Model {
        const char* text;
        double highpassHz;  // 0: none
        double lowpassHz;
    };
    const Model models[] = {
        {"0,-400,-400,-400,0,3000,0", 0, 3000},
        {"0,-400,-400,-400,20,10000,0", 20, 10000},
        {"-6,-400,-400,-400,10,30000,0", 10, 30000},  // the corner above the band at most rates
    };
    // y = b0 x + b1 x1 - a1 y1 with K = tan(pi fc / fs): K (1 + z^-1) / ((1 + K) + (K - 1) z^-1)
    // and (1 - z^-1) / ((1 + K) + (K - 1) z^-1).
    const auto sections = [](const Model& m, double hz, std::int32_t rate) {
        const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate);
        std::complex<double> h = 1.0;
        if (m.highpassHz > 0) {
            const double k = std::tan(kPi * m.highpassHz / rate);
            h *= (1.0 - z1) / ((1.0 + k) + (k - 1.0) * z1);
        }
        const double k = std::tan(kPi * std::min(m.lowpassHz, 0.45 * rate) / rate);
        return h * k * (1.0 + z1) / ((1.0 + k) + (k - 1.0) * z1);
    };
    for (const std::int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) {
        const double top = std::min(20000.0, 0.45 * rate);
        testing::SweepLoop perfectLoop(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"), rate);
        SweptSineRun perfectRun({20, top, 1, -12}, rate, SampleFormat::kInt16);
        const SweptSineResponse* perfect = Measure(perfectLoop, perfectRun);
        ASSERT_NE(perfect, nullptr) << rate << ": " << perfectRun.error();
        for (const Model& m : models) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + m.text);
            testing::SweepLoop loop(audio::ParseLoopbackModel(m.text), rate);
            SweptSineRun run({20, top, 1, -12}, rate, SampleFormat::kInt16);
            const SweptSineResponse* response = Measure(loop, run);
            ASSERT_NE(response, nullptr) << run.error();
            EXPECT_EQ(response->latencyFrames(), perfect->latencyFrames());
            double worst = 0.0;
            for (const ResponsePoint& p : response->DenseRows()) {
                const double expected = std::arg(sections(m, p.frequencyHz, rate)) * 180 / kPi;
                const double error = std::remainder(p.phaseDeg - expected, 360.0);
                worst = std::max(worst, std::abs(error));
                EXPECT_LE(std::abs(error), 1.0) << p.frequencyHz << " Hz, channel " << p.channel;
            }
            RecordProperty(std::to_string(rate) + "_" + m.text, std::to_string(worst));
        }
    }
}

// A narrow band's pulse rings for many samples, its band edge's dispersion included, so its
// peak lies far from the onset: the onset and the phase are still the path's.
TEST(SweptSineRun, ANarrowBandsOnsetIsThePathsDelay) {
    struct Case {
        std::int32_t rate;
        double fromHz;
        double toHz;
        double lowpassHz;  // 0: a perfect path
    };
    const Case cases[] = {
        {192000, 1000, 5000, 0}, {192000, 1000, 5000, 3000}, {48000, 100, 400, 0},
        {96000, 100, 400, 3000}, {176400, 20, 2000, 3000},
    };
    testing::SweepLoop perfectLoop(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"), 48000);
    SweptSineRun perfectRun({20, 20000, 1, -12}, 48000, SampleFormat::kInt16);
    const SweptSineResponse* perfect = Measure(perfectLoop, perfectRun);
    ASSERT_NE(perfect, nullptr) << perfectRun.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.fromHz) + " to " +
                     std::to_string(c.toHz) + " Hz, low-pass " + std::to_string(c.lowpassHz));
        const std::string model = "0,-400,-400,-400,0," + std::to_string(c.lowpassHz) + ",0";
        testing::SweepLoop loop(audio::ParseLoopbackModel(model), c.rate);
        SweptSineRun run({c.fromHz, c.toHz, 1, -12}, c.rate, SampleFormat::kInt16);
        const SweptSineResponse* response = Measure(loop, run);
        ASSERT_NE(response, nullptr) << run.error();
        // The card's delay is whole blocks, the same at every rate.
        EXPECT_EQ(response->latencyFrames(), perfect->latencyFrames());
        for (const ResponsePoint& p : response->DenseRows()) {
            const std::complex<double> z1 = std::polar(1.0, -2 * kPi * p.frequencyHz / c.rate);
            const double k = std::tan(kPi * c.lowpassHz / c.rate);
            const double expected =
                c.lowpassHz > 0 ? std::arg(k * (1.0 + z1) / ((1.0 + k) + (k - 1.0) * z1)) * 180 / kPi : 0.0;
            EXPECT_NEAR(std::remainder(p.phaseDeg - expected, 360.0), 0.0, 1.0) << p.frequencyHz;
        }
    }
}

// On the wider formats the sweep is rounded to the stream's own grid and deconvolved by what
// was played: the perfect card is as flat and clean as on 16 bits.
TEST(SweptSineRun, PerfectCardIsFlatAndCleanInTheWiderFormats) {
    constexpr std::int32_t kRate = 48000;
    for (const SampleFormat format : {SampleFormat::kInt24, SampleFormat::kFloat32}) {
        SCOPED_TRACE(std::string(SampleFormatText(format)));
        testing::SweepLoop loop(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"), kRate, format);
        SweptSineRun run({20, 20000, 1, -12}, kRate, format);
        const SweptSineResponse* response = Measure(loop, run);
        ASSERT_NE(response, nullptr) << run.error();
        CheckFlatAndClean(*response, kRate);
    }
}

void CheckFlatAndClean(const SweptSineResponse& response, std::int32_t rate) {
    for (const ResponsePoint& p : response.DenseRows()) {
        SCOPED_TRACE(std::to_string(rate) + " Hz: " + std::to_string(p.frequencyHz));
        EXPECT_NEAR(p.gainDb, 0.0, 0.005);
        EXPECT_NEAR(p.phaseDeg, 0.0, 0.05);
        // The sweep's 16-bit path leaves nothing to read above -100 dBc.
        for (const double h : p.harmonicsDbc) {
            EXPECT_FALSE(h > -100) << h;
        }
    }
}

// The analysis runs on the run's own thread: the driving thread is told from there, the run
// stays unfinished until the driving thread takes the outcome, and the rows read on the worker
// are those the response gives when read again here.
TEST(SweptSineRun, AnalysesOnItsOwnThreadAndHandsTheOutcomeBackWhenTaken) {
    testing::SweepLoop loop(audio::ParseLoopbackModel("-3,-60,-70,-110,50,8000,0"));
    SweptSineRun run({20, 20000, 1, -12}, 48000, SampleFormat::kInt16);
    std::mutex mutex;
    std::condition_variable told;
    std::optional<std::thread::id> noticeThread;
    run.SetAnalysisNotice([&] {
        const std::lock_guard lock(mutex);
        noticeThread = std::this_thread::get_id();
        told.notify_all();
    });
    loop.handler.SetBlockListener(&run);
    loop.handler.SetPlaySource(&run);
    // Until the first try has started: the whole sweep and its tail captured.
    const auto expected =
        static_cast<std::int32_t>(std::ceil(run.expectedSeconds() * 48000 / engine::kBlockFrames));
    for (std::int32_t blocks = 0; blocks < expected; ++blocks) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(30), [&] { return noticeThread.has_value(); }));
    }
    EXPECT_NE(*noticeThread, std::this_thread::get_id());
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(run.response(), nullptr);
    ASSERT_TRUE(run.Collect());
    loop.handler.SetPlaySource(nullptr);
    loop.handler.SetBlockListener(nullptr);
    ASSERT_NE(run.response(), nullptr) << run.error();
    const std::vector<ResponsePoint> again = run.response()->DenseRows();
    ASSERT_EQ(run.denseRows().size(), again.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(run.denseRows()[i].gainDb, again[i].gainDb) << i;
        EXPECT_EQ(run.denseRows()[i].phaseDeg, again[i].phaseDeg) << i;
    }
    EXPECT_EQ(run.steppedRows().size(), run.response()->SteppedRows().size());
}

TEST(SweptSineRun, ASilentCardEndsWithAnErrorAfterTheWait) {
    testing::SweepLoop loop(audio::ParseLoopbackModel("-400,-400,-400,-400,0,0,0"));
    SweptSineRun run({20, 20000, 0.5, -12}, 48000, SampleFormat::kInt16);
    EXPECT_EQ(Measure(loop, run), nullptr);
    EXPECT_TRUE(run.finished());
    EXPECT_NE(run.error().find("did not come back"), std::string::npos) << run.error();
}

}  // namespace
}  // namespace qm::measure
