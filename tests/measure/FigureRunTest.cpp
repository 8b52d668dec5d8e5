// The converter figures measured through the program's block path, closed through the
// built-in card on its virtual clock, against what the card's model and the formats' dither
// give by arithmetic done here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "SweepLoop.h"
#include "audio/LoopbackSoundCard.h"
#include "engine/SharedStandardAnalysis.h"
#include "measure/FigureCsv.h"
#include "measure/FigureJson.h"
#include "measure/FigureRun.h"
#include "support/StrictJson.h"

namespace qm::measure {
namespace {

constexpr const char* kPerfect = "0,-400,-400,-400,0,0,0";
constexpr double kFullScaleSquare = 32768.0 * 32768.0 / 2.0;  // a full-scale sine's mean square, LSB^2

// Runs the figure on the card until it finishes.
void Measure(testing::SweepLoop& loop, FigureRun& run, std::int32_t maxBlocks = 100000) {
    loop.handler.SetBlockListener(&run);
    loop.handler.SetPlaySource(&run);
    for (std::int32_t blocks = 0; !run.finished() && blocks < maxBlocks; ++blocks) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    loop.handler.SetPlaySource(nullptr);
    loop.handler.SetBlockListener(nullptr);
    ASSERT_TRUE(run.completed()) << run.error();
}

// What hands the run its blocks when the analysis is shared: each block into the shared
// analysis first, then to the run, as the block bus does.
class SharedFeed : public engine::BlockListener {
  public:
    SharedFeed(engine::SharedStandardAnalysis& shared, FigureRun& run) : shared_(shared), run_(run) {}
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override {
        shared_.AddBlock(block, sampleRate);
        run_.BlockProcessed(block, blockCounter, sampleRate);
    }
    void StreamGap() override { run_.StreamGap(); }

  private:
    engine::SharedStandardAnalysis& shared_;
    FigureRun& run_;
};

// The A weighting's power gain written out from IEC 61672-1's pole frequencies, referred to
// 1000 Hz; shares nothing with the program's.
double APower(double f) {
    const auto r = [](double hz) {
        const double f2 = hz * hz;
        const double a = 12194.0 * 12194.0 * f2 * f2 /
                         ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                          (f2 + 12194.0 * 12194.0));
        return a * a;
    };
    return r(f) / r(1000.0);
}

// White noise of `power` (LSB^2 over 0 Hz to half the rate) as read in the band from 20 Hz
// to `top`, unweighted or A-weighted, in dBFS: the band's share of the power, by a sum over
// 0.1 Hz strips for the weighted one.
double BandNoiseDbfs(double power, double rate, double top, bool aWeighted) {
    double share = (top - 20.0) / (rate / 2.0);
    if (aWeighted) {
        double integral = 0.0;
        constexpr double kStrip = 0.1;
        for (double f = 20.0 + kStrip / 2; f < top; f += kStrip) {
            integral += APower(f) * kStrip;
        }
        share = integral / (rate / 2.0);
    }
    return 10.0 * std::log10(power * share / kFullScaleSquare);
}

// What one LSB of TPDF dither leaves on a stream, LSB^2 in 16-bit units: the dither (two
// uniform values of one step, 2 x step^2 / 12) and, on an integer grid, the rounding after
// it (step^2 / 12): 3 x step^2 / 12 = step^2 / 4, whatever the signal. A float stream holds
// the dithered value as it is (its own rounding lies 2^-24 below the value, some 60 dB under
// the dither at -60 dBFS), so only the dither's 2 x step^2 / 12 remains.
double DitherPower(SampleFormat format) {
    const double step = SampleStep(format);  // 1, 1/256, 1/512 (2^-24 of full scale)
    return format == SampleFormat::kFloat32 ? 2.0 * step * step / 12.0 : 3.0 * step * step / 12.0;
}

struct FormatCase {
    SampleFormat format;
    std::int32_t rate;
};

// The perfect model at levels of 100 % changes no sample and is passed as it stands, without
// the card's converter dither: what comes back is what the run played, so dynamic range and
// idle noise are those of the play side's one dithered rounding alone. Dynamic range: the
// tone lies at -60 dBFS, so THD+N(A) re it is noise(A) + 60 dB and the dynamic range
// 60 - THD+N(A) = -noise(A) in dBFS. At 16 bits and 48000 Hz: 1/4 LSB^2 is -93.32 dBFS over
// 0 to 24 kHz, the band takes 19980 / 24000 of it (-94.11 dBFS) and the A weighting's share
// leaves -96.3 dB(A)FS: a dynamic range of 96.3 dB(A).
TEST(FigureRun, PerfectModelReadsTheFormatsDitherFloor) {
    for (const FormatCase c :
         {FormatCase{SampleFormat::kInt16, 48000}, FormatCase{SampleFormat::kInt16, 44100},
          FormatCase{SampleFormat::kInt24, 48000}, FormatCase{SampleFormat::kInt24, 96000},
          FormatCase{SampleFormat::kFloat32, 48000}, FormatCase{SampleFormat::kFloat32, 192000}}) {
        SCOPED_TRACE(::testing::Message() << SampleFormatText(c.format) << " at " << c.rate);
        const double top = std::min(20000.0, 0.45 * c.rate);
        const double plain = BandNoiseDbfs(DitherPower(c.format), c.rate, top, false);
        const double weighted = BandNoiseDbfs(DitherPower(c.format), c.rate, top, true);

        testing::SweepLoop idleLoop(audio::ParseLoopbackModel(kPerfect), c.rate, c.format);
        FigureRun idle(Figure::kIdleNoise, {}, c.rate, c.format);
        Measure(idleLoop, idle);
        testing::SweepLoop rangeLoop(audio::ParseLoopbackModel(kPerfect), c.rate, c.format);
        FigureRun range(Figure::kDynamicRange, {}, c.rate, c.format);
        Measure(rangeLoop, range);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(idle.channels()[ch].noiseDbfs, plain, 0.15) << ch;
            EXPECT_NEAR(idle.channels()[ch].noiseADbfs, weighted, 0.15) << ch;
            const FigureChannel& r = range.channels()[ch];
            EXPECT_DOUBLE_EQ(r.toneHz, 997.0);
            EXPECT_NEAR(r.toneDbfs, -60.0, 0.01);
            EXPECT_NEAR(r.dynamicRangeDb, -weighted, 0.15) << ch;
            EXPECT_NEAR(r.dynamicRangeUnweightedDb, -plain, 0.15) << ch;
            EXPECT_NEAR(r.thdnADb, weighted + 60.0, 0.15) << ch;
        }
    }
}

// A model with white noise of a known level: its uniform noise of RMS 10^(dB / 20) of the
// full-scale peak (3.01 dB more re a full-scale sine), beside the play side's dither and now
// also the card's converter dither (the model is no longer a pure loop), each what
// DitherPower says.
TEST(FigureRun, ModelNoiseReadsAtItsLevel) {
    struct NoiseCase {
        SampleFormat format;
        std::int32_t rate;
        double noiseDbfs;
    };
    for (const NoiseCase c :
         {NoiseCase{SampleFormat::kInt16, 48000, -90.0}, NoiseCase{SampleFormat::kInt24, 48000, -110.0},
          NoiseCase{SampleFormat::kInt24, 96000, -130.0}, NoiseCase{SampleFormat::kFloat32, 44100, -120.0}}) {
        SCOPED_TRACE(::testing::Message()
                     << SampleFormatText(c.format) << " at " << c.rate << ", " << c.noiseDbfs);
        const double model = std::pow(32768.0 * std::pow(10.0, c.noiseDbfs / 20.0), 2.0);
        const double power = model + 2.0 * DitherPower(c.format);  // the play side's and the converter's
        const double top = std::min(20000.0, 0.45 * c.rate);
        testing::SweepLoop loop(
            audio::ParseLoopbackModel("0,-400,-400," + std::to_string(c.noiseDbfs) + ",0,0,0"), c.rate,
            c.format);
        FigureRun idle(Figure::kIdleNoise, {}, c.rate, c.format);
        Measure(loop, idle);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(idle.channels()[ch].noiseDbfs, BandNoiseDbfs(power, c.rate, top, false), 0.2);
            EXPECT_NEAR(idle.channels()[ch].noiseADbfs, BandNoiseDbfs(power, c.rate, top, true), 0.2);
        }
    }
}

// A figure read from the stream's shared analysis reads to the bit what one read from an
// analysis of its own does.
TEST(FigureRun, ASharedAnalysisReadsWhatAnAnalysisOfItsOwnRead) {
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Figure figure : {Figure::kIdleNoise, Figure::kDynamicRange}) {
        SCOPED_TRACE(static_cast<int>(figure));
        const std::string model = "0,-400,-400,-100,0,0,0";
        testing::SweepLoop ownLoop(audio::ParseLoopbackModel(model), 48000, SampleFormat::kInt24);
        FigureRun own(figure, {}, 48000, SampleFormat::kInt24);
        Measure(ownLoop, own);
        testing::SweepLoop sharedLoop(audio::ParseLoopbackModel(model), 48000, SampleFormat::kInt24);
        engine::SharedStandardAnalysis shared;
        FigureRun run(figure, {}, 48000, SampleFormat::kInt24, &shared);
        SharedFeed feed(shared, run);
        sharedLoop.handler.SetBlockListener(&feed);
        sharedLoop.handler.SetPlaySource(&run);
        for (std::int32_t blocks = 0; !run.finished() && blocks < 100000; ++blocks) {
            sharedLoop.system.Card().Advance(engine::kBlockFrames);
            sharedLoop.hub.DispatchPending();
        }
        sharedLoop.handler.SetPlaySource(nullptr);
        sharedLoop.handler.SetBlockListener(nullptr);
        ASSERT_TRUE(run.completed()) << run.error();
        EXPECT_GT(shared.analysesRun(), 0);
        for (std::size_t c = 0; c < 2; ++c) {
            const FigureChannel& a = own.channels()[c];
            const FigureChannel& b = run.channels()[c];
            EXPECT_TRUE(same(a.noiseDbfs, b.noiseDbfs) && same(a.noiseADbfs, b.noiseADbfs) &&
                        same(a.toneDbfs, b.toneDbfs) && same(a.thdnADb, b.thdnADb) &&
                        same(a.dynamicRangeDb, b.dynamicRangeDb))
                << "channel " << c << ": " << a.noiseDbfs << " " << b.noiseDbfs;
        }
    }
}

// The card's crosstalk term read back in both directions at every rate from 44100 Hz up,
// from -40 to -120 dB, flat and sloped, against the leak filter's own response at each
// frequency played (24-bit: the leak at -121 dBFS stands far above what the narrow read takes
// of the noise); and at 16 bits down to -100 dB, where the read's one-second span still keeps
// the noise 30 dB under the leak.
TEST(FigureRun, CrosstalkReadsTheModelsLeakAtEveryRate) {
    struct LeakCase {
        SampleFormat format;
        double db;
        double slope;
    };
    const LeakCase leaks[] = {{SampleFormat::kInt24, -40.0, 0.0},
                              {SampleFormat::kInt24, -80.0, 20.0},
                              {SampleFormat::kInt24, -120.0, 0.0},
                              {SampleFormat::kInt24, -100.0, -10.0},
                              {SampleFormat::kInt16, -100.0, 0.0}};
    for (const std::int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) {
        for (const LeakCase& leak : leaks) {
            if (leak.format == SampleFormat::kInt16 && rate != 48000 && rate != 192000) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << SampleFormatText(leak.format) << ", "
                                              << leak.db << " dB, " << leak.slope << " dB/decade");
            audio::LoopbackModel model = audio::ParseLoopbackModel(kPerfect);
            model.crosstalkDb = leak.db;
            model.crosstalkSlopeDb = leak.slope;
            const audio::CrosstalkFilter filter = audio::DesignCrosstalk(model, rate);
            testing::SweepLoop loop(model, rate, leak.format);
            FigureSettings settings;
            settings.pointsPerOctave = 1;
            settings.spanSeconds = leak.format == SampleFormat::kInt16 ? 1.0 : 0.25;
            FigureRun run(Figure::kCrosstalk, settings, rate, leak.format);
            Measure(loop, run);
            ASSERT_GE(run.rows().size(), 9u);
            const double grid = static_cast<double>(rate) / run.spanFrames();  // Hz
            EXPECT_GE(run.rows().front().frequencyHz, 20.0);
            EXPECT_LT(run.rows().front().frequencyHz, 20.0 + grid);
            EXPECT_LE(run.rows().back().frequencyHz, std::min(20000.0, 0.45 * rate));
            EXPECT_GT(run.rows().back().frequencyHz, std::min(20000.0, 0.45 * rate) - grid);
            for (const FigureRow& row : run.rows()) {
                const double expected = audio::CrosstalkResponseDb(filter, row.frequencyHz, rate);
                EXPECT_NEAR(row.leftToRightDb, expected, 0.5) << row.frequencyHz;
                EXPECT_NEAR(row.rightToLeftDb, expected, 0.5) << row.frequencyHz;
                EXPECT_NEAR(row.levelDbfs, -1.0, 1e-9);
            }
        }
    }
}

// Both channels pass the same path: the default model's high-pass and low-pass turn both
// alike, so left and right match in gain and phase at every frequency; a left that lags the
// right by one sample would show as a phase of -360 f / rate degrees, which 0.01 degree
// rules out down to a thousandth of a sample at 20 kHz.
TEST(FigureRun, ChannelMatchOfAlikeChannelsIsNil) {
    for (const char* model : {kPerfect, "-3,-80,-90,-110,10,30000,0", "0,-400,-400,-400,0,0,0,-60,20"}) {
        SCOPED_TRACE(model);
        testing::SweepLoop loop(audio::ParseLoopbackModel(model), 48000, SampleFormat::kInt24);
        FigureSettings settings;
        settings.spanSeconds = 0.25;
        FigureRun run(Figure::kChannelMatch, settings, 48000, SampleFormat::kInt24);
        Measure(loop, run);
        ASSERT_GE(run.rows().size(), 27u);
        for (const FigureRow& row : run.rows()) {
            EXPECT_NEAR(row.gainDifferenceDb, 0.0, 1e-3) << row.frequencyHz;
            EXPECT_NEAR(row.phaseDifferenceDeg, 0.0, 1e-2) << row.frequencyHz;
        }
    }
}

// A sine of peak A clipped at C < A keeps a fundamental of (2 A / pi) (asin r + r sqrt(1 -
// r^2)), r = C / A: the linearity of a path that clips at -6 dBFS falls at the top by what
// that gives, and is flat below the clip; a path of -3 dB gain has its gain, and no deviation.
TEST(FigureRun, LinearityShowsTheClipAndHoldsFlatBelowIt) {
    const auto clipped = [](double dbfs, double clipDbfs) {
        const double a = std::pow(10.0, dbfs / 20.0);
        const double r = std::pow(10.0, clipDbfs / 20.0) / a;
        if (r >= 1.0) {
            return 0.0;
        }
        return 20.0 * std::log10(2.0 / std::numbers::pi * (std::asin(r) + r * std::sqrt(1.0 - r * r)));
    };
    struct LinearityCase {
        const char* model;
        SampleFormat format;
        double gainDb;
        double clipDbfs;
        double bottomDbfs;  // held to 0.02 dB down to here
    };
    for (const LinearityCase c :
         {LinearityCase{kPerfect, SampleFormat::kInt24, 0.0, 0.0, -120.0},
          LinearityCase{"0,-400,-400,-400,0,0,-6", SampleFormat::kInt24, 0.0, -6.0, -120.0},
          LinearityCase{"-3,-400,-400,-400,0,0,0", SampleFormat::kFloat32, -3.0, 0.0, -120.0},
          LinearityCase{kPerfect, SampleFormat::kInt16, 0.0, 0.0, -80.0}}) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << SampleFormatText(c.format));
        testing::SweepLoop loop(audio::ParseLoopbackModel(c.model), 48000, c.format);
        FigureRun run(Figure::kLinearity, {}, 48000, c.format);
        Measure(loop, run);
        ASSERT_EQ(run.rows().size(), 25u);  // 0 to -120 dBFS in 5 dB steps
        for (const FigureRow& row : run.rows()) {
            SCOPED_TRACE(row.levelDbfs);
            EXPECT_NEAR(row.frequencyHz, 997.0, 0.5 * 48000.0 / run.spanFrames());
            const double expected = clipped(row.levelDbfs, c.clipDbfs);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                if (row.levelDbfs >= c.bottomDbfs - 1e-9) {
                    EXPECT_NEAR(row.deviationDb[ch], expected, 0.02);
                    EXPECT_NEAR(row.readDbfs[ch] - row.levelDbfs, c.gainDb + expected, 0.02);
                } else {
                    // 16 bits below -80 dBFS: the tone sinks into the dither; the narrow read
                    // keeps it within a few tenths of a dB to -100 dBFS.
                    EXPECT_NEAR(row.deviationDb[ch], expected, row.levelDbfs >= -100.0 ? 0.3 : 3.0);
                }
            }
        }
        EXPECT_NEAR(run.rows().front().levelDbfs, 0.0, 0.001);
        EXPECT_NEAR(run.rows().back().levelDbfs, -120.0, 1e-9);
    }
}

TEST(FigureRun, CsvHoldsARowAPointOrAChannel) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfect), 48000, SampleFormat::kInt24);
    FigureRun idle(Figure::kIdleNoise, {}, 48000, SampleFormat::kInt24);
    Measure(loop, idle);
    const std::string text = FigureCsv(idle);
    ASSERT_EQ(text.substr(0, text.find('\n')), "channel,noise_dbfs,noise_dbfs_a");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("\nleft,-"), std::string::npos);
    EXPECT_NE(text.find("\nright,-"), std::string::npos);
    for (const Figure figure : kFigures) {
        EXPECT_EQ(ParseFigure(FigureName(figure)), figure);
    }
    EXPECT_FALSE(ParseFigure("snr"));
    EXPECT_THROW(FigureRun(Figure::kCrosstalk, FigureSettings{0, 5.0, 1.0}, 48000, SampleFormat::kInt16),
                 std::invalid_argument);
    EXPECT_THROW(FigureRun(Figure::kLinearity, FigureSettings{3, 0.0, 1.0}, 48000, SampleFormat::kInt16),
                 std::invalid_argument);
}

// Every figure's line holds to its schema, read strictly, and says what the run read: its
// rate, format and band, each channel's readings or each point, and the curve's widest value.
TEST(FigureRun, JsonLineOfEveryFigureHoldsToItsSchema) {
    for (const Figure figure : kFigures) {
        SCOPED_TRACE(std::string(FigureName(figure)));
        testing::SweepLoop loop(audio::ParseLoopbackModel("0,-80,-90,-110,10,30000,0,-70,20"), 44100,
                                SampleFormat::kInt24);
        FigureSettings settings;
        settings.pointsPerOctave = 1;
        settings.levelStepDb = 20.0;
        settings.spanSeconds = 0.2;
        FigureRun run(figure, settings, 44100, SampleFormat::kInt24);
        Measure(loop, run);
        const nlohmann::json line = qm::test::ParseFaceJson(FigureJson(run), "figure");
        EXPECT_EQ(line["measure"], std::string(FigureName(figure)));
        EXPECT_EQ(line["sample_rate"], 44100);
        EXPECT_EQ(line["format"], "24");
        EXPECT_EQ(line["bandwidth_hz"], nlohmann::json::parse("[20, 19845]"));
        if (!FigureIsCurve(figure)) {
            EXPECT_EQ(line["weighting"], "a");
            const char* key = figure == Figure::kIdleNoise ? "noise_dbfs_a" : "dynamic_range_db_a";
            const double value = figure == Figure::kIdleNoise ? run.channels()[1].noiseADbfs
                                                              : run.channels()[1].dynamicRangeDb;
            EXPECT_NEAR(line["right"][key].get<double>(), value, 0.0005);
            continue;
        }
        EXPECT_EQ(line["weighting"], "none");
        ASSERT_EQ(line["points"].size(), run.rows().size());
        double widest = -1e9;
        for (std::size_t i = 0; i < run.rows().size(); ++i) {
            const FigureRow& row = run.rows()[i];
            const nlohmann::json& point = line["points"][i];
            EXPECT_NEAR(point["frequency_hz"].get<double>(), row.frequencyHz, 0.0005);
            if (figure == Figure::kCrosstalk) {
                EXPECT_NEAR(point["left_to_right_db"].get<double>(), row.leftToRightDb, 0.0005);
                widest = std::max({widest, row.leftToRightDb, row.rightToLeftDb});
            } else if (figure == Figure::kChannelMatch) {
                EXPECT_NEAR(point["phase_difference_deg"].get<double>(), row.phaseDifferenceDeg, 0.00005);
                widest = std::max(widest, std::abs(row.gainDifferenceDb));
            } else {
                EXPECT_NEAR(point["right_deviation_db"].get<double>(), row.deviationDb[1], 0.0005);
                widest = std::max({widest, std::abs(row.deviationDb[0]), std::abs(row.deviationDb[1])});
            }
        }
        const char* merit = figure == Figure::kCrosstalk      ? "worst_crosstalk_db"
                            : figure == Figure::kChannelMatch ? "max_gain_difference_db"
                                                              : "max_deviation_db";
        EXPECT_NEAR(line[merit].get<double>(), widest, 0.0005);
    }
}

// A dropout repeats the step it spoilt: the figure still reads what it reads without one.
TEST(FigureRun, ADropoutRepeatsTheStep) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfect), 48000, SampleFormat::kInt24);
    FigureSettings settings;
    settings.spanSeconds = 0.25;
    settings.pointsPerOctave = 1;
    FigureRun run(Figure::kChannelMatch, settings, 48000, SampleFormat::kInt24);
    loop.handler.SetBlockListener(&run);
    loop.handler.SetPlaySource(&run);
    for (std::int32_t blocks = 0; !run.finished() && blocks < 10000; ++blocks) {
        if (blocks == 40) {
            loop.system.Card().DropCapture(engine::kBlockFrames);
        }
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    loop.handler.SetPlaySource(nullptr);
    loop.handler.SetBlockListener(nullptr);
    ASSERT_TRUE(run.completed()) << run.error();
    for (const FigureRow& row : run.rows()) {
        EXPECT_NEAR(row.gainDifferenceDb, 0.0, 1e-3) << row.frequencyHz;
    }
}

}  // namespace
}  // namespace qm::measure
