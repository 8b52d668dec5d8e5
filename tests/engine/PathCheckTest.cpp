// The sound-path check's analysis on synthetic captures made from the played sequence with
// known changes: a delay, a gain, swapped or summed channels, an inverted channel, a silent
// channel, a fractional delay, a fractional-rate resampled copy, a leak of one channel into
// the other and a DC offset; and on the 24-bit grid of the wider formats, a path that cuts the
// low bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/PathCheck.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kRate = 8000;
// The delay is a count of frames, not a time, so the same number is expected back at each tested
// rate.
constexpr std::int64_t kDelay = 14643;  // frames
constexpr std::int64_t kTail = 3000;    // frames captured after the sequence

// Rounds to the nearest 16-bit value. The clamp comes before the cast because a path may add DC or
// a harmonic to the played sample, and a value past 32767 would otherwise wrap to the negative
// side.
std::int16_t Round16(double x) {
    return static_cast<std::int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
}

// A capture of `sequence` after kDelay frames of silence: captured(n, channel) gives each
// captured sample from the played samples (played(frame, channel), zero outside).
using Path = std::function<double(const PathSequence&, std::int64_t frame, int channel)>;

// Each captured sample is rounded as the stream of the sequence's format stores it.
std::vector<double> Capture(const PathSequence& sequence, const Path& path, std::int64_t delay = kDelay) {
    const std::int64_t frames = delay + sequence.frames() + kTail;
    std::vector<double> out(static_cast<std::size_t>(2 * frames), 0.0);
    for (std::int64_t n = delay; n < frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            const double x = path(sequence, n - delay, c);
            double& sample = out[static_cast<std::size_t>(2 * n + c)];
            if (sequence.format() == SampleFormat::kInt16) {
                sample = Round16(x);
            } else {
                std::uint32_t stored = 0;
                StoreSample(sequence.format(), x, &stored);
                sample = LoadSample(sequence.format(), &stored);
            }
        }
    }
    return out;
}

PathFindings Analyse(const PathSequence& sequence, const std::vector<double>& captured) {
    return AnalysePath(sequence, captured.data(), static_cast<std::int64_t>(captured.size() / 2));
}

double Played(const PathSequence& s, std::int64_t n, int c) {
    return s.Sample(n, c);
}

// Band-limited value of the played channel at a fractional frame (Hann-windowed sinc, 64 taps).
double PlayedAt(const PathSequence& s, double t, int c) {
    const auto centre = static_cast<std::int64_t>(std::floor(t));
    double sum = 0.0;
    // With t between centre and centre + 1, the 64 taps reach at most 32 frames to either side.
    // Near the ends of the sequence some k fall outside it and add nothing.
    for (std::int64_t k = centre - 31; k <= centre + 32; ++k) {
        const double x = t - k;
        // The limit of sin(pi x) / (pi x) at 0 is 1; computing it there would give 0 / 0. At a
        // whole-numbered t this tap alone counts, up to rounding, and the played sample comes
        // back.
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        // The window's half-width of 33 is one more than the farthest tap, so the weight falls
        // close to zero at the ends without reaching it.
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / 33.0);
        sum += s.Sample(k, c) * sinc * window;
    }
    return sum;
}

TEST(PathCheck, ABitExactLoopAtAnyRateGivesItsDelayAndNothingElse) {
    for (const std::int32_t rate : {4000, 8000, 48000}) {
        SCOPED_TRACE(rate);
        const PathSequence sequence(rate, SampleFormat::kInt16);
        const PathFindings f = Analyse(sequence, Capture(sequence, Played));
        ASSERT_EQ(f.status, PathFindings::Status::kDone);
        EXPECT_EQ(f.latencyFrames, kDelay);
        EXPECT_TRUE(f.bitExact);
        EXPECT_FALSE(f.resampled);
        EXPECT_EQ(f.channels, "straight");
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(f.gainDb[c], 0.0, 1e-9);
            EXPECT_EQ(f.polarity[c], 1);
            EXPECT_TRUE(std::isnan(f.crosstalkDb[c])) << "no leak at all";
            EXPECT_TRUE(std::isnan(f.dcDbfs[c])) << "no DC at all";
            EXPECT_TRUE(std::isnan(f.residualDb[c])) << "nothing added";
        }
        EXPECT_NEAR(f.driftPpm, 0.0, 1e-6);
        EXPECT_EQ(PathVerdict(f, rate), "The path is bit-exact: readings measure the device alone.");
    }
}

// One way of routing the channels and what the analysis must say of it. The polarity and gain are
// indexed by the played channel: in "left on both" the captured right channel carries a signal,
// yet entry 1 has polarity 0 and no gain, because the played right channel is lost.
struct RoutingCase {
    const char* name;
    Path path;
    const char* channels;
    std::array<int, 2> polarity;
    std::array<double, 2> gainDb;  // NaN: the channel does not come back
};

TEST(PathCheck, FindsHowTheChannelsAreRoutedWithTheirGainAndPolarity) {
    const double none = std::nan("");
    const double half = 20.0 * std::log10(0.5);
    const std::vector<RoutingCase> cases = {
        {"half level",
         [](const PathSequence& s, std::int64_t n, int c) { return 0.5 * s.Sample(n, c); },
         "straight",
         {1, 1},
         {half, half}},
        {"swapped",
         [](const PathSequence& s, std::int64_t n, int c) { return Played(s, n, 1 - c); },
         "swapped",
         {1, 1},
         {0.0, 0.0}},
        {"mono sum",
         [](const PathSequence& s, std::int64_t n, int) { return 0.5 * (s.Sample(n, 0) + s.Sample(n, 1)); },
         "mono",
         {1, 1},
         {half, half}},
        {"right inverted",
         [](const PathSequence& s, std::int64_t n, int c) { return (c == 1 ? -1.0 : 1.0) * s.Sample(n, c); },
         "straight",
         {1, -1},
         {0.0, 0.0}},
        {"right silent",
         [](const PathSequence& s, std::int64_t n, int c) { return c == 0 ? Played(s, n, 0) : 0.0; },
         "one-sided",
         {1, 0},
         {0.0, none}},
        {"left on both",
         [](const PathSequence& s, std::int64_t n, int) { return Played(s, n, 0); },
         "one-sided",
         {1, 0},
         {0.0, none}},
    };
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    for (const RoutingCase& t : cases) {
        SCOPED_TRACE(t.name);
        const PathFindings f = Analyse(sequence, Capture(sequence, t.path));
        ASSERT_EQ(f.status, PathFindings::Status::kDone);
        EXPECT_EQ(f.latencyFrames, kDelay);
        EXPECT_FALSE(f.bitExact);
        EXPECT_FALSE(f.resampled);
        EXPECT_EQ(f.channels, t.channels);
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(f.polarity[p], t.polarity[p]) << p;
            if (std::isnan(t.gainDb[p])) {
                EXPECT_TRUE(std::isnan(f.gainDb[p])) << p;
            } else {
                EXPECT_NEAR(f.gainDb[p], t.gainDb[p], 0.01) << p;
            }
        }
        EXPECT_NE(PathVerdict(f, kRate).find(t.channels == std::string("straight") ? "" : "channel"),
                  std::string::npos)
            << PathVerdict(f, kRate);
    }
}

TEST(PathCheck, AFractionalDelayIsNotInStepButDoesNotDrift) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    const PathFindings f =
        Analyse(sequence, Capture(sequence, [](const PathSequence& s, std::int64_t n, int c) {
                    return PlayedAt(s, n - 0.4, c);
                }));
    ASSERT_EQ(f.status, PathFindings::Status::kDone);
    EXPECT_TRUE(f.resampled);
    EXPECT_FALSE(f.bitExact);
    EXPECT_EQ(f.channels, "straight");
    EXPECT_NEAR(f.driftPpm, 0.0, 1.0);
    EXPECT_NEAR(f.fractionalDelay, 0.4, 0.05);  // the short fit of a long sinc reads it a little early
    EXPECT_NEAR(f.gainDb[0], 0.0, 0.05);
    EXPECT_EQ(PathVerdict(f, 48000).rfind("The sound server resamples from 48000 Hz", 0), 0u)
        << PathVerdict(f, 48000);
}

TEST(PathCheck, AResampledCopyAtAFractionalRateShowsItsDrift) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    for (const double ppm : {-80.0, 40.0}) {
        SCOPED_TRACE(ppm);
        // Captured frame n holds the played signal at n (1 + ppm / 1e6): the capture's clock
        // runs slower by ppm, so the delay shrinks by ppm frames per million.
        const PathFindings f =
            Analyse(sequence, Capture(sequence, [ppm](const PathSequence& s, std::int64_t n, int c) {
                        return PlayedAt(s, n * (1.0 + ppm * 1e-6), c);
                    }));
        ASSERT_EQ(f.status, PathFindings::Status::kDone);
        EXPECT_TRUE(f.resampled);
        EXPECT_NEAR(f.driftPpm, -ppm, 2.0);
        EXPECT_EQ(f.channels, "straight");
    }
}

TEST(PathCheck, MeasuresTheLeakOfEachChannelIntoTheOtherAndTheDc) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    // -60 dB of right into left, -80 dB of left into right; +100 LSB of DC on the left.
    const PathFindings f =
        Analyse(sequence, Capture(sequence, [](const PathSequence& s, std::int64_t n, int c) {
                    return c == 0 ? s.Sample(n, 0) + 1e-3 * s.Sample(n, 1) + 100.0
                                  : s.Sample(n, 1) + 1e-4 * s.Sample(n, 0);
                }));
    ASSERT_EQ(f.status, PathFindings::Status::kDone);
    EXPECT_EQ(f.channels, "straight");
    EXPECT_FALSE(f.resampled);
    EXPECT_NEAR(f.crosstalkDb[0], -60.0, 0.2);
    EXPECT_NEAR(f.crosstalkDb[1], -80.0, 0.5);
    EXPECT_NEAR(f.dcDbfs[0], 20.0 * std::log10(100.0 / 32768.0), 0.01);
    EXPECT_TRUE(std::isnan(f.dcDbfs[1]));
}

// A path that blocks DC (an RC high-pass, y[n] = a (y[n-1] + x[n] - x[n-1]) with a = RC / (RC +
// 1 / rate)) followed by an offset of `dc` samples, each sample rounded to 16 bits.
std::vector<double> HighPassed(const PathSequence& sequence, double cornerHz, double dc) {
    const std::int64_t frames = kDelay + sequence.frames() + kTail;
    const double rc = 1.0 / (2.0 * std::numbers::pi * cornerHz);
    const double a = rc / (rc + 1.0 / sequence.sampleRate());
    std::vector<double> out(static_cast<std::size_t>(2 * frames), 0.0);
    for (int c = 0; c < 2; ++c) {
        double x1 = 0.0;
        double y = 0.0;
        for (std::int64_t n = 0; n < frames; ++n) {
            const double x = sequence.Sample(n - kDelay, c);
            y = a * (y + x - x1);
            x1 = x;
            out[static_cast<std::size_t>(2 * n + c)] = Round16(y + dc);
        }
    }
    return out;
}

// A path that blocks DC has none of its own: what it takes of the played signal's low
// frequencies is not an offset of the capture. An offset after it is read as it is.
TEST(PathCheck, APathThatBlocksDcReadsNoneAndAnOffsetAfterItAsItIs) {
    for (const std::int32_t rate : {4000, 8000, 48000}) {
        for (const double corner : {10.0, 40.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, high-pass at " + std::to_string(corner) + " Hz");
            const PathSequence sequence(rate, SampleFormat::kInt16);
            const PathFindings none = Analyse(sequence, HighPassed(sequence, corner, 0.0));
            ASSERT_EQ(none.status, PathFindings::Status::kDone);
            EXPECT_EQ(none.channels, "straight");
            EXPECT_TRUE(std::isnan(none.dcDbfs[0])) << none.dcDbfs[0];
            EXPECT_TRUE(std::isnan(none.dcDbfs[1])) << none.dcDbfs[1];
            const PathFindings offset = Analyse(sequence, HighPassed(sequence, corner, -40.0));
            ASSERT_EQ(offset.status, PathFindings::Status::kDone);
            // Within the wander of the high-pass's slow tail that the short fit cannot follow
            // (some 2 LSB).
            for (int c = 0; c < 2; ++c) {
                EXPECT_NEAR(offset.dcDbfs[c], 20.0 * std::log10(40.0 / 32768.0), 0.5) << c;
            }
        }
    }
}

TEST(PathCheck, MeasuresWhatThePathAddsToEachTone) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    // A second harmonic of 16 LSB (-60.2 dB) on each side's tone: at 8000 Hz its samples are
    // 0, 16, 0, -16, which the 16 bits carry exactly.
    const PathFindings f =
        Analyse(sequence, Capture(sequence, [](const PathSequence& s, std::int64_t n, int c) {
                    const double w = 2.0 * std::numbers::pi * PathSequence::kSineHz / kRate;
                    const std::int64_t start = c == 0 ? s.leftSineStart() : s.rightSineStart();
                    const bool tone = n >= start && n < start + s.sineFrames();
                    return s.Sample(n, c) + (tone ? 16.0 * std::sin(2.0 * w * n) : 0.0);
                }));
    ASSERT_EQ(f.status, PathFindings::Status::kDone);
    const double expected = 20.0 * std::log10(16.0 / PathSequence::kSineAmplitude);
    EXPECT_NEAR(f.residualDb[0], expected, 0.01);
    EXPECT_NEAR(f.residualDb[1], expected, 0.01);
    EXPECT_NE(PathVerdict(f, 0).find("-60 dB"), std::string::npos) << PathVerdict(f, 0);
}

TEST(PathCheck, SaysWhenNothingOrOnlyAPartCameBack) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    std::vector<double> silence(static_cast<std::size_t>(2 * (kDelay + sequence.frames())), 0.0);
    EXPECT_EQ(Analyse(sequence, silence).status, PathFindings::Status::kNoSignal);

    // Noise that is not the sequence.
    std::vector<double> other = silence;
    std::uint32_t state = 12345;
    for (auto& sample : other) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(state >> 16);
    }
    EXPECT_EQ(Analyse(sequence, other).status, PathFindings::Status::kNoSignal);

    std::vector<double> part = Capture(sequence, Played);
    part.resize(static_cast<std::size_t>(2 * (kDelay + sequence.noiseFrames() + 100)));
    const PathFindings f = Analyse(sequence, part);
    EXPECT_EQ(f.status, PathFindings::Status::kIncomplete);
    EXPECT_EQ(f.latencyFrames, kDelay);
}

struct WideCase {
    const char* name;
    Path path;
    bool bitExact;
    int truncatedToBits;  // 0: none
};

// The played value cut to a grid of `bits` bits: floor (a path that drops the low bits) or
// nearest (one that rounds them away).
double FloorToBits(double x, int bits) {
    const double step = std::ldexp(1.0, 16 - bits);
    return step * std::floor(x / step);
}
double RoundToBits(double x, int bits) {
    const double step = std::ldexp(1.0, 16 - bits);
    return std::min(step * std::round(x / step), 32768.0 - step);  // a k-bit path clips at its own top
}

TEST(PathCheck, OnTheWiderFormatsFindsAPathThatCutsTheLowBits) {
    const std::vector<WideCase> cases = {
        {"clean", Played, true, 0},
        {"low 8 bits dropped",
         [](const PathSequence& s, std::int64_t n, int c) { return FloorToBits(s.Sample(n, c), 16); }, false,
         16},
        {"rounded to 16 bits",
         [](const PathSequence& s, std::int64_t n, int c) { return RoundToBits(s.Sample(n, c), 16); }, false,
         16},
        {"low 4 bits dropped",
         [](const PathSequence& s, std::int64_t n, int c) { return FloorToBits(s.Sample(n, c), 20); }, false,
         20},
        {"a gain of -0.5 dB",
         [](const PathSequence& s, std::int64_t n, int c) { return 0.944 * s.Sample(n, c); }, false, 0},
        {"half level", [](const PathSequence& s, std::int64_t n, int c) { return 0.5 * s.Sample(n, c); },
         false, 0},
        // Every sample on the 23-bit grid, yet nothing lost.
        {"double level, clipped",
         [](const PathSequence& s, std::int64_t n, int c) {
             return std::clamp(2.0 * s.Sample(n, c), -32767.0, 32767.0);
         },
         false, 0},
    };
    for (const SampleFormat format : {SampleFormat::kInt24, SampleFormat::kFloat32}) {
        const PathSequence sequence(kRate, format);
        for (const WideCase& t : cases) {
            SCOPED_TRACE(std::string(SampleFormatText(format)) + ": " + t.name);
            const PathFindings f = Analyse(sequence, Capture(sequence, t.path));
            ASSERT_EQ(f.status, PathFindings::Status::kDone);
            EXPECT_EQ(f.latencyFrames, kDelay);
            EXPECT_EQ(f.bitExact, t.bitExact);
            EXPECT_EQ(f.truncatedToBits, t.truncatedToBits);
            EXPECT_FALSE(f.resampled);
            EXPECT_EQ(f.channels, "straight");
            const std::string verdict = PathVerdict(f, kRate);
            if (t.bitExact) {
                EXPECT_EQ(verdict, "The path is bit-exact: readings measure the device alone.");
                EXPECT_TRUE(std::isnan(f.residualDb[0]) && std::isnan(f.residualDb[1])) << "nothing added";
                EXPECT_TRUE(std::isnan(f.dcDbfs[0]) && std::isnan(f.dcDbfs[1])) << "no DC";
            } else if (t.truncatedToBits > 0) {
                const std::string bits = std::to_string(t.truncatedToBits);
                EXPECT_EQ(verdict.rfind("The path carries only " + bits + " of the ", 0), 0u) << verdict;
                EXPECT_NE(verdict.find("24 bits"), std::string::npos) << verdict;
                EXPECT_NE(verdict.find(bits + "-bit floor"), std::string::npos) << verdict;
            } else {
                EXPECT_NE(verdict.find("changes the level"), std::string::npos) << verdict;
            }
        }
    }
}

TEST(PathCheck, ASixteenBitSequenceNeverReportsCutBits) {
    const PathSequence sequence(kRate, SampleFormat::kInt16);
    // Every 16-bit sample doubled and halved again loses its lowest bit.
    const PathFindings f =
        Analyse(sequence, Capture(sequence, [](const PathSequence& s, std::int64_t n, int c) {
                    return 2.0 * std::floor(s.Sample(n, c) / 2.0);
                }));
    ASSERT_EQ(f.status, PathFindings::Status::kDone);
    EXPECT_FALSE(f.bitExact);
    EXPECT_EQ(f.truncatedToBits, 0);
    EXPECT_EQ(PathVerdict(f, kRate).find("carries only"), std::string::npos) << PathVerdict(f, kRate);
}

// A float stream can bring back what no integer stream can: a sample that is not a number,
// values beyond full scale. The analysis finishes with a verdict and claims no cut bits.
TEST(PathCheck, AFloatCaptureWithNaNOrBeyondFullScaleGetsASoundVerdict) {
    const PathSequence sequence(kRate, SampleFormat::kFloat32);
    std::vector<double> nan = Capture(sequence, Played);
    nan[static_cast<std::size_t>(2 * (kDelay + 100))] = std::nan("");
    nan[static_cast<std::size_t>(2 * (kDelay + sequence.leftSineStart() + 7))] =
        std::numeric_limits<double>::infinity();
    std::vector<double> loud(nan.size());
    const std::vector<double> clean = Capture(sequence, Played);
    std::transform(clean.begin(), clean.end(), loud.begin(), [](double x) { return 4.0 * x; });
    for (const auto& [name, captured] : {std::pair{"NaN and infinity", nan}, std::pair{"12 dB over", loud}}) {
        SCOPED_TRACE(name);
        const PathFindings f = Analyse(sequence, captured);
        ASSERT_EQ(f.status, PathFindings::Status::kDone);
        EXPECT_EQ(f.latencyFrames, kDelay);
        EXPECT_FALSE(f.bitExact);
        EXPECT_EQ(f.truncatedToBits, 0);
        EXPECT_EQ(f.channels, "straight");
        const std::string verdict = PathVerdict(f, kRate);
        EXPECT_NE(verdict.rfind("The path is bit-exact", 0), 0u) << verdict;
        EXPECT_EQ(verdict.find("nan"), std::string::npos) << verdict;
    }
}

TEST(PathCheck, TheWideSequenceIsTheSixteenBitOneWithEightBitsMore) {
    const PathSequence narrow(8000, SampleFormat::kInt16);
    const PathSequence wide(8000, SampleFormat::kInt24);
    ASSERT_EQ(wide.frames(), narrow.frames());
    int finer = 0;
    int moved = 0;
    for (std::int64_t n = 0; n < wide.noiseFrames(); ++n) {
        for (int c = 0; c < 2; ++c) {
            const double x = wide.Sample(n, c);
            ASSERT_EQ(x * 256.0, std::round(x * 256.0)) << n;
            ASSERT_GT(x, -32768.0);
            // The 16-bit sequence is the wide one rounded to 16 bits, but for the few samples
            // that either grid moved by one of its steps so that each channel sums to zero.
            ASSERT_LE(std::abs(narrow.Sample(n, c) - x), 1.5 + 1.0 / 256.0) << n;
            moved += narrow.Sample(n, c) != std::round(x);
            finer += x != std::floor(x);
        }
    }
    EXPECT_GT(finer, wide.noiseFrames());  // most samples use the low bits
    EXPECT_LT(moved, wide.noiseFrames() / 50);
    const PathSequence floatSequence(8000, SampleFormat::kFloat32);
    EXPECT_EQ(floatSequence.Sample(123, 1), wide.Sample(123, 1));
}

TEST(PathCheck, TheSequenceIsDifferentPerChannelAndEndsInSilence) {
    const PathSequence sequence(48000, SampleFormat::kInt16);
    double cross = 0.0;
    double energy = 0.0;
    for (std::int64_t n = 0; n < sequence.noiseFrames(); ++n) {
        cross += double(sequence.Sample(n, 0)) * sequence.Sample(n, 1);
        energy += double(sequence.Sample(n, 0)) * sequence.Sample(n, 0);
    }
    EXPECT_LT(std::abs(cross) / energy, 0.02);
    EXPECT_EQ(sequence.Sample(sequence.leftSineStart() + 3, 1), 0);
    EXPECT_EQ(sequence.Sample(sequence.rightSineStart() + 3, 0), 0);
    EXPECT_EQ(sequence.Sample(sequence.frames() - 1, 0), 0);
    EXPECT_EQ(sequence.Sample(sequence.frames(), 0), 0);
    EXPECT_THROW(PathSequence(2000, SampleFormat::kInt16), std::invalid_argument);
}

}  // namespace
}  // namespace qm::engine
