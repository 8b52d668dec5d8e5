// The session's parts beyond the requests, without widgets: the person's edits on the page,
// the level in dBFS, the output's changes as the readings see them, and a measurement's own
// signal put back whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <vector>

#include "common/StrictJson.h"
#include "engine/MeterEngine.h"
#include "engine/SampleBlock.h"
#include "engine/StandardReadingsFeed.h"
#include "measure/SweepPlan.h"
#include "requests/GeneratorRequest.h"
#include "session/SessionRig.h"

namespace qm::session {
namespace {

using namespace test;
using measure::ToneRequest;

bool SameTable(const generator::ToneGenerator& a, const generator::ToneGenerator& b) {
    return std::memcmp(a.tones.data(), b.tones.data(), sizeof(a.tones)) == 0 && a.toneCount == b.toneCount &&
           a.generatorRunning == b.generatorRunning;
}

// RMS of samples, dB re a sine whose peak is full scale (32768).
double RmsDbfs(const std::vector<double>& samples) {
    double sum = 0.0;
    for (const double x : samples) {
        sum += x * x;
    }
    return 20.0 *
           std::log10(std::sqrt(sum / static_cast<double>(samples.size())) / (32768.0 / std::sqrt(2.0)));
}

TEST(GeneratorRequestReader, TakesTheLevelBelowTheMaximumOrInDbfsNeverBoth) {
    const auto read = [](const char* text) {
        return measure::ReadGeneratorRequest(nlohmann::json::parse(text), "");
    };
    struct Level {
        const char* body;
        double levelDb;
    };
    for (const Level& c : std::vector<Level>{
             {R"({"level": -6})", -6.0},
             {R"({"level_dbfs": -12.041824})", 0.0},
             {R"({"level_dbfs": -12})", 0.0},  // the round figure plays at the maximum
             {R"({"level_dbfs": -20})", -20.0 - measure::kMaxToneDbfs},
             {R"({"level_dbfs": -82.041824})", -70.0},
         }) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(read(c.body).levelDb);
        EXPECT_NEAR(*read(c.body).levelDb, c.levelDb, 1e-9);
    }
    EXPECT_FALSE(read(R"({"running": true})").levelDb);
    struct Refused {
        const char* body;
        const char* error;
    };
    for (const Refused& c : std::vector<Refused>{
             {R"({"level": -6, "level_dbfs": -18})",
              "level_dbfs: must not be given with level: give the level either below the maximum or in dBFS"},
             {R"({"level_dbfs": -11.9})", "level_dbfs: lies above the generator's maximum of -12.04 dBFS"},
             {R"({"level_dbfs": "-20"})", nullptr},
             {R"({"level_dbfs": -90})", nullptr},
         }) {
        SCOPED_TRACE(c.body);
        try {
            read(c.body);
            ADD_FAILURE() << "accepted";
        } catch (const JsonFieldError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("level_dbfs: ", 0), 0U) << what;
            if (c.error != nullptr) {
                EXPECT_EQ(what, c.error);
            }
        }
    }
}

// At the maximum the generator's own samples are the level; below it the play buffer scales
// them by the level in dB, so a sine's RMS at level L reads L plus the maximum's dBFS.
TEST(GeneratorSession, TheStatesDbfsIsTheRmsOfTheSineThatPlays) {
    for (const double levelDb : {0.0, -6.0, -33.33, -70.0}) {
        SCOPED_TRACE(levelDb);
        Rig rig;
        measure::GeneratorRequest request = Playing({Tone(997.0)});
        request.levelDb = levelDb;
        ASSERT_TRUE(rig.session.Apply(request, 48000, InstrumentUser::kRemoteRequest));
        std::vector<double> samples = rig.Render(48000);
        const double gain = std::pow(10.0, rig.view.level / 2000.0);  // the volume the page sets
        for (double& x : samples) {
            x *= gain;
        }
        EXPECT_NEAR(rig.session.state().levelDbfs(), RmsDbfs(samples), 0.002);
    }
}

// The person's edits of the page's current signal: while it plays, the first tone follows at
// once with its waveform going on; a frequency it cannot play changes nothing at all.
TEST(GeneratorSession, APersonsEditRetunesWhatPlaysOrIsRefusedWhole) {
    Rig rig;
    ASSERT_TRUE(rig.session.PlayCurrentSignal(Tone(1000.0), 48000, InstrumentUser::kPerson));
    EXPECT_EQ(rig.session.source(), SignalSource::kCurrent);
    EXPECT_EQ(rig.outputChanges, 1);
    std::vector<double> before = rig.Render(4096);
    ASSERT_TRUE(
        rig.session.EditCurrentSignal(Tone(1500.0), SignalEdit::kStart, 48000, InstrumentUser::kPerson));
    EXPECT_EQ(rig.outputChanges, 2);
    std::vector<double> after = rig.Render(48000);
    // No jump where the tone changes: the step between samples stays within a sine's at 1500 Hz.
    const double amplitude = 32767.0 / 4.0;
    const double largestStep = amplitude * 2.0 * std::numbers::pi * 1500.0 / 48000.0;
    EXPECT_LE(std::abs(after.front() - before.back()), largestStep * 1.01);
    EXPECT_NEAR(RisingCrossingFrequency(after, 48000.0), 1500.0, 1e-3);

    const generator::ToneGenerator playing = rig.generator;
    struct Case {
        ToneRequest tone;
        SignalEdit edit;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {Tone(10.0), SignalEdit::kStart,
              "tones[0].start: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
             {Tone(24000.0), SignalEdit::kStart,
              "tones[0].start: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
             {Tone(1500.0, 500, 24000.0), SignalEdit::kSweepTime,
              "tones[0].end: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
             {Tone(1500.0, 500, 5.0), SignalEdit::kEnd,
              "tones[0].end: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
         }) {
        const GeneratorAnswer answer =
            rig.session.EditCurrentSignal(c.tone, c.edit, 48000, InstrumentUser::kPerson);
        EXPECT_EQ(answer.error(), c.error);
        EXPECT_TRUE(SameTable(rig.generator, playing));
    }
    EXPECT_EQ(rig.outputChanges, 2);

    // A sweep time set while it plays sweeps to the end frequency the page shows.
    ASSERT_TRUE(rig.session.EditCurrentSignal(Tone(1500.0, 1000, 3000.0), SignalEdit::kSweepTime, 48000,
                                              InstrumentUser::kPerson));
    EXPECT_TRUE(rig.generator.tones[0].sweeping);
    EXPECT_EQ(rig.generator.tones[0].endFrequency, 3000.0);
    EXPECT_DOUBLE_EQ(rig.generator.tones[0].sweepStep, 1.5);
    ASSERT_TRUE(rig.generator.HiTimer1.Enabled());
    // Half a second of a one-second sweep from 1500 to 3000 Hz: the ticks of the frames before
    // the last block have run (22528 frames, 469 whole ms), each a step of 1.5 Hz.
    rig.Render(24000);
    EXPECT_DOUBLE_EQ(rig.generator.tones[0].sweepFrequency, 1500.0 + 469 * 1.5);

    // A measurement holds the instrument: the person's edit names it.
    ASSERT_TRUE(rig.arbiter.Claim(InstrumentUser::kMeasurementSweep));
    EXPECT_EQ(rig.session.EditCurrentSignal(Tone(2000.0), SignalEdit::kStart, 48000, InstrumentUser::kPerson)
                  .error(),
              "a measurement sweep uses the instrument now");
    rig.arbiter.Release(InstrumentUser::kMeasurementSweep);

    // Stopped, an edit only makes the state report the page's current signal.
    ASSERT_TRUE(rig.session.Apply(Running(false), 48000, InstrumentUser::kPerson));
    const generator::ToneGenerator stopped = rig.generator;
    rig.view.current = Tone(10.0);
    EXPECT_TRUE(
        rig.session.EditCurrentSignal(rig.view.current, SignalEdit::kStart, 48000, InstrumentUser::kPerson));
    EXPECT_TRUE(SameTable(rig.generator, stopped));
    EXPECT_EQ(rig.session.state().tones.at(0).startHz, 10.0);
}

TEST(GeneratorSession, ATwoToneTestPlaysItsPairOffTheBinsAndLeavesNoRatioBehind) {
    Rig rig;
    measure::GeneratorRequest bins;
    bins.meterBins = true;
    ASSERT_TRUE(rig.session.Apply(bins, 48000, InstrumentUser::kPerson));
    const generator::ImdTones pair = generator::ImdTonesFor(generator::ImdKind::kSmpte, 48000);
    ASSERT_TRUE(rig.session.PlayTwoTone(pair, 48000, InstrumentUser::kPerson));
    EXPECT_EQ(rig.session.source(), SignalSource::kTwoTone);
    ASSERT_TRUE(rig.view.shownPair);
    EXPECT_EQ(rig.view.shownPair->f2Hz, pair.f2Hz);
    EXPECT_EQ(rig.generator.toneCount, 2);
    EXPECT_EQ(rig.generator.tones[0].frequency, pair.f1Hz);
    EXPECT_EQ(rig.generator.tones[1].frequency, pair.f2Hz);
    EXPECT_EQ(rig.generator.tones[1].relativeAmplitude, pair.relative2);
    const std::vector<ToneRequest> reported = rig.session.state().tones;
    ASSERT_EQ(reported.size(), 2U);
    EXPECT_EQ(reported[1].startHz, pair.f2Hz);
    ASSERT_TRUE(rig.session.Apply(Running(false), 48000, InstrumentUser::kPerson));
    EXPECT_FALSE(rig.generator.generatorRunning);
    for (const generator::ToneRecord& record : rig.generator.tones) {
        EXPECT_EQ(record.relativeAmplitude, 1.0);
    }
}

// A sweep's points and its samples, then the generator back: the table, the count, the
// running state, the sweep timer and what the state reports, exactly as they were.
TEST(GeneratorSession, AMeasurementsSignalIsPutBackWhole) {
    Rig rig;
    measure::GeneratorRequest request = Playing({Tone(1000.4), Tone(300.0, 2000, 600.0)});
    request.meterBins = true;
    ASSERT_TRUE(rig.session.Apply(request, 48000, InstrumentUser::kRemoteRequest));
    rig.Render(10000);  // the sweep has moved on
    const generator::ToneGenerator before = rig.generator;
    const GeneratorState state = rig.session.state();
    const std::int32_t changes = rig.outputChanges;

    const KeptGenerator kept = rig.session.Keep();
    rig.session.PlayMeasurementTone(1234.5);
    EXPECT_EQ(rig.generator.toneCount, 1);
    EXPECT_EQ(rig.generator.tones[0].frequency, 1234.5);  // never moved to the meter's bins
    EXPECT_FALSE(rig.generator.HiTimer1.Enabled());
    EXPECT_NEAR(RisingCrossingFrequency(rig.Render(48000), 48000.0), 1234.5, 1e-3);
    // The meter's bins are chosen, but a new rate moves none of a measurement's tones.
    for (const std::int32_t rate : {44100, 48000}) {
        rig.session.SetSampleRate(rate);
        EXPECT_EQ(rig.generator.tones[0].frequency, 1234.5);
    }
    rig.session.PlayMeasurementPair(generator::ImdTonesFor(generator::ImdKind::kCcif, 48000));
    EXPECT_EQ(rig.generator.toneCount, 2);
    rig.session.SilenceForMeasurement();
    EXPECT_FALSE(rig.generator.generatorRunning);
    rig.session.Restore(kept);
    EXPECT_EQ(rig.outputChanges, changes + 4);  // each a change of the output

    EXPECT_TRUE(SameTable(rig.generator, before));
    EXPECT_EQ(rig.generator.HiTimer1.Enabled(), before.HiTimer1.Enabled());
    EXPECT_EQ(rig.session.source(), SignalSource::kTones);
    EXPECT_EQ(rig.session.state().tones.size(), state.tones.size());
    EXPECT_EQ(rig.session.state().tones.at(0).startHz, 1000.4);
    // The view was never shown the measurement's tones.
    EXPECT_EQ(rig.view.shownTones.at(0).startHz, 1000.4);
}

// Each accepted change of what plays marks the readings' output change at the moment it is
// made, whoever made it; a reading is then settled only when all of its span came after the
// change came back. The old tone (3000 Hz) is the new one's third harmonic: a span that held
// it would read it as distortion.
TEST(GeneratorSession, AReadingIsSettledOnlyWhenItsSpanFollowsAPersonsChange) {
    Rig rig;
    engine::StandardReadingsFeed feed;
    rig.session.SetOutputChanged([&feed] { feed.OutputChanged(feed.lastBlockFed()); });
    ASSERT_TRUE(rig.session.PlayCurrentSignal(Tone(3000.0), 48000, InstrumentUser::kPerson));
    // What was played comes back kOutputDelayBlocks blocks later.
    std::deque<std::vector<double>> path(static_cast<std::size_t>(engine::kOutputDelayBlocks),
                                         std::vector<double>(engine::kBlockSamples, 0.0));
    std::int64_t changedAfter = 0;
    int settledAfterChange = 0;
    for (std::int64_t number = 1; number <= 300; ++number) {
        if (number == 100) {
            ASSERT_TRUE(rig.session.EditCurrentSignal(Tone(1000.0), SignalEdit::kStart, 48000,
                                                      InstrumentUser::kPerson));
            changedAfter = feed.lastBlockFed();
            EXPECT_EQ(feed.firstClearBlock(), changedAfter + engine::kOutputDelayBlocks + 1);
        }
        const std::vector<double> left = rig.Render(engine::kBlockFrames);
        std::vector<double> block(engine::kBlockSamples);
        for (int k = 0; k < engine::kBlockFrames; ++k) {
            block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] =
                left[static_cast<std::size_t>(k)];
        }
        path.push_back(block);
        feed.NumberNextBlock(number);
        feed.BlockProcessed(path.front().data(),
                            static_cast<std::int32_t>((number - 1) % engine::kCycleBlocks), 48000);
        path.pop_front();
        if (changedAfter == 0 || (number - 1) % engine::kCycleBlocks != engine::kCycleBlocks - 1 ||
            !feed.left().hasTone() || feed.left().fundamentalHz > 2000.0) {
            continue;
        }
        const bool clear = feed.firstBlock() > changedAfter + engine::kOutputDelayBlocks;
        EXPECT_EQ(feed.lastReadingSettled(), clear) << "block " << number;
        if (feed.lastReadingSettled()) {
            ++settledAfterChange;
            EXPECT_LT(feed.left().thdPercent, 0.001) << "block " << number;  // a pure sine: no third
        }
    }
    EXPECT_GT(settledAfterChange, 0);
}

}  // namespace
}  // namespace qm::session
