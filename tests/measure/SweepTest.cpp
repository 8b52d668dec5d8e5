// The sweeps' points, and whole sweeps through the built-in card's device under test.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "SweepLoop.h"
#include "measure/SweepCsv.h"
#include "measure/SweepPlan.h"
#include "settings/CalibrationSettings.h"

namespace qm::measure {
namespace {

// The sweep CSV's header as stored files and scripts read it.
constexpr const char* kStoredSweepHeader =
    "frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent,thdn_percent,snr_db,"
    "h2_dbc,h3_dbc,h4_dbc,h5_dbc,h6_dbc,h7_dbc,h8_dbc,h9_dbc,"
    "fundamental_vrms,fundamental_dbv,fundamental_dbu,power_w,"
    "imd_kind,imd_f1_hz,imd_f2_hz,imd_percent,imd_db,d2_percent,d2_db,d3_percent,d3_db";

constexpr double kQuantum48k = kFrequencyGridHz;  // 2.93 Hz

TEST(SweepPlan, FrequencyGridHasBothEndsAndWholePeriods) {
    const auto points = FrequencySweepPoints({20, 20000, 3, -12}, 48000);
    ASSERT_EQ(points.size(), 31u);
    EXPECT_NEAR(points.front().frequencyHz, 20, kQuantum48k);
    EXPECT_NEAR(points.back().frequencyHz, 20000, kQuantum48k);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double periods = points[i].frequencyHz / kQuantum48k;
        EXPECT_DOUBLE_EQ(periods, std::round(periods)) << i;
        EXPECT_GE(points[i].frequencyHz, 20.0);
        EXPECT_EQ(points[i].levelDbfs, kMaxToneDbfs);  // -12 plays at the maximum, 0.04 dB below
        if (i > 0) {
            // A third of an octave apart, give or take the move to whole periods.
            EXPECT_NEAR(std::log2(points[i].frequencyHz / points[i - 1].frequencyHz), 1.0 / 3, 0.2) << i;
        }
    }
}

TEST(SweepPlan, LevelStepsEndAtTheEndLevel) {
    const auto points = LevelSweepPoints({1000, -60, kMaxToneDbfs, 3}, 48000);
    ASSERT_EQ(points.size(), 17u);  // -60, -57, ..., -15, then the maximum
    EXPECT_EQ(points.front().levelDbfs, -60);
    EXPECT_EQ(points[15].levelDbfs, -15);
    EXPECT_EQ(points.back().levelDbfs, kMaxToneDbfs);
    EXPECT_NEAR(points.front().frequencyHz, 1000, kQuantum48k / 2);
}

TEST(SweepPlan, AtMostTenThousandPoints) {
    EXPECT_EQ(LevelSweepPoints({1000, -70, -20, 50.0 / 9999}, 48000).size(), 10000u);
    // Octave 20 to 40 Hz at 9999 a octave: whole steps, before neighbours fall on one bin.
    EXPECT_NO_THROW(FrequencySweepPoints({20, 40, 9999, -12}, 48000));
}

TEST(SweepPlan, SettingsThatCannotMakeASweepAreRefused) {
    struct Case {
        const char* what;
        bool frequencySweep;
        FrequencySweepSettings f;
        LevelSweepSettings l;
        const char* message;
    };
    const Case cases[] = {
        {"below the band", true, {10, 1000, 3, -12}, {}, "start frequency lies outside the sweep's range"},
        {"above the band at 8000 Hz",
         true,
         {20, 4000, 3, -12},
         {},
         "end frequency lies outside the sweep's range"},
        {"no points", true, {20, 20000, 0, -12}, {}, "at least one point"},
        {"level too high", true, {20, 20000, 3, -11.9}, {}, "above the generator's maximum"},
        {"step of 0", false, {}, {1000, -60, -20, 0}, "step other than 0"},
        {"frequency out of band",
         false,
         {},
         {30000, -60, -20, 3},
         "frequency lies outside the sweep's range"},
        {"end level too high", false, {}, {1000, -60, 0, 3}, "above the generator's maximum"},
        {"not a number", false, {}, {1000, std::nan(""), -20, 3}, "start level is not a number"},
        {"too low", false, {}, {1000, -90, -20, 3}, "below the generator's lowest level"},
        {"points without end", true, {20, 20000, 2147483647, -12}, {}, "too many points"},
        {"10001 points", true, {20, 40, 10000, -12}, {}, "too many points: the sweep would measure 10001"},
        {"steps without end", false, {}, {1000, -60, -20, 1e-7}, "too many points"},
        {"10001 levels",
         false,
         {},
         {1000, -70, -20, 0.005},
         "too many points: the sweep would measure 10001"},
    };
    for (const Case& c : cases) {
        const std::int32_t rate = std::string(c.what).find("8000") != std::string::npos ? 8000 : 48000;
        try {
            if (c.frequencySweep) {
                FrequencySweepPoints(c.f, rate);
            } else {
                LevelSweepPoints(c.l, rate);
            }
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const SweepSettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// |H| of first-order bilinear sections with pre-warped corners at fs = 48000.
double SectionsDb(double hz, double highpassHz, double lowpassHz) {
    const double fs = 48000;
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / fs);
    const double kh = std::tan(std::numbers::pi * highpassHz / fs);
    const double kl = std::tan(std::numbers::pi * lowpassHz / fs);
    const std::complex<double> h =
        (1.0 - z1) / ((1.0 + kh) + (kh - 1.0) * z1) * kl * (1.0 + z1) / ((1.0 + kl) + (kl - 1.0) * z1);
    return 20 * std::log10(std::abs(h));
}

TEST(SweepRun, FrequencySweepFollowsTheDevicesResponse) {
    testing::SweepLoop loop(audio::ParseLoopbackModel("0,-70,-400,-120,100,5000,0"));
    SweepRun sweep(FrequencySweepPoints({50, 15000, 3, -20}, 48000), 48000, loop);
    loop.Run(sweep);
    ASSERT_TRUE(sweep.completed());
    ASSERT_EQ(sweep.rows().size(), 2 * sweep.pointCount());
    EXPECT_EQ(loop.sweepsEnded, 1);
    for (const SweepRow& row : sweep.rows()) {
        const double f = row.point.frequencyHz;
        SCOPED_TRACE(std::to_string(f) + " Hz, channel " + std::to_string(row.channel));
        EXPECT_TRUE(row.settled);
        EXPECT_NEAR(row.readings.fundamentalDbfs, -20 + SectionsDb(f, 100, 5000), 0.1);
        // The card's input converter dithers (TPDF of one 16-bit step): behind the low-pass
        // the second harmonic falls to about -100 dBFS, where that noise moves it by up to 1 dB.
        if (2 * f < 20000) {
            const double expected = -70 + SectionsDb(2 * f, 100, 5000) - SectionsDb(f, 100, 5000);
            EXPECT_NEAR(row.readings.harmonicsDbc[0], expected, expected < -75 ? 1.0 : 0.5);
        }
    }
}

// On a perfect loop every point reads the level played, from 20 Hz to 0.45 x the rate at
// every rate and format: an analysis spans 16 periods of a low tone (at 192000 Hz the 20.5 Hz
// point takes 74 blocks), and a point is written settled only once such a span holds the
// new tone alone.
TEST(SweepRun, PerfectLoopReadsThePlayedLevelAtEveryPointAndRate) {
    struct Case {
        std::int32_t rate;
        SampleFormat format;
    };
    const Case cases[] = {
        {44100, SampleFormat::kInt16},   {48000, SampleFormat::kInt16},  {88200, SampleFormat::kInt24},
        {96000, SampleFormat::kFloat32}, {176400, SampleFormat::kInt24}, {192000, SampleFormat::kFloat32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::string(SampleFormatText(c.format)));
        testing::SweepLoop loop(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"), c.rate, c.format);
        SweepRun sweep(FrequencySweepPoints({20, 0.45 * c.rate, 2, -12}, c.rate), c.rate, loop);
        loop.Run(sweep, 20000);
        ASSERT_TRUE(sweep.completed());
        ASSERT_EQ(sweep.rows().size(), 2 * sweep.pointCount());
        EXPECT_NEAR(sweep.points().front().frequencyHz, 7 * kFrequencyGridHz, 1e-9);  // 20.51 Hz
        EXPECT_GT(sweep.points().back().frequencyHz, 0.45 * c.rate - kFrequencyGridHz);
        for (const SweepRow& row : sweep.rows()) {
            SCOPED_TRACE(std::to_string(row.point.frequencyHz) + " Hz, channel " +
                         std::to_string(row.channel));
            EXPECT_TRUE(row.settled);
            EXPECT_NEAR(row.readings.fundamentalDbfs, kMaxToneDbfs, 0.05);
            EXPECT_NEAR(row.readings.fundamentalHz, row.point.frequencyHz, 1e-3 * row.point.frequencyHz);
        }
    }
}

TEST(SweepRun, LevelSweepShowsTheClipPoint) {
    // A device with 6 dB of gain that clips at -10 dBFS: the generator's maximum reaches it
    // at -6 dBFS.
    testing::SweepLoop loop(audio::ParseLoopbackModel("6,-80,-90,-110,10,30000,-10"));
    SweepRun sweep(LevelSweepPoints({1000, -30, kMaxToneDbfs, 3}, 48000), 48000, loop);
    loop.Run(sweep);
    ASSERT_TRUE(sweep.completed());
    for (const SweepRow& row : sweep.rows()) {
        SCOPED_TRACE(std::to_string(row.point.levelDbfs) + " dBFS");
        EXPECT_TRUE(row.settled);
        if (row.point.levelDbfs + 6 < -10.5) {
            EXPECT_LT(row.readings.thdPercent, 0.1);
        }
    }
    EXPECT_GT(sweep.rows().back().readings.thdPercent, 1.0);
}

TEST(SweepRun, AnIntermodulationLevelSweepShowsTheProductsRiseAtTheClipPoint) {
    // A device with 6 dB of gain that clips at -6 dBFS. The SMPTE pair's peak lies 2.5 dB
    // above one sine's, so it clips from a level of -14.5 dBFS on. Below that, the model's
    // -80 dBc second and -90 dBc third harmonic give IMD = sqrt((3.2 h2)^2 + (3.84 h3)^2) =
    // -69.3 dB. From -21 dBFS on: lower, the products (a fifth of a step at -24 dBFS) sink
    // into the 16-bit floor of the 8 blocks a point analyses.
    testing::SweepLoop loop(audio::ParseLoopbackModel("6,-80,-90,-110,10,30000,-6"));
    const auto tones = generator::ImdTonesFor(generator::ImdKind::kSmpte, 48000);
    SweepRun sweep(LevelSweepPoints({1000, -21, kMaxToneDbfs, 3}, 48000), 48000, loop, tones);
    loop.Run(sweep);
    ASSERT_TRUE(sweep.completed());
    EXPECT_EQ(loop.tonesPlayed, 0);
    EXPECT_EQ(loop.pairsPlayed, static_cast<int>(sweep.pointCount()));
    for (const SweepRow& row : sweep.rows()) {
        SCOPED_TRACE(std::to_string(row.point.levelDbfs) + " dBFS");
        EXPECT_TRUE(row.settled);
        EXPECT_TRUE(row.imdMeasured);
        ASSERT_TRUE(row.imd.hasReading());
        EXPECT_NEAR(row.imd.f2Hz, 7000.0, 0.1);
        if (row.point.levelDbfs + 8.5 < -7.0) {
            EXPECT_NEAR(row.imd.imdDb, -69.3, 1.0);
        }
    }
    EXPECT_GT(sweep.rows().back().imd.imdPercent, 1.0);
}

TEST(SweepRun, StopEndsTheToneAndKeepsTheRowsSoFar) {
    testing::SweepLoop loop(audio::LoopbackModel{});
    SweepRun sweep(FrequencySweepPoints({100, 10000, 1, -12}, 48000), 48000, loop);
    sweep.Start();
    while (sweep.rows().size() < 4) {
        loop.system.Card().Advance(2048);
        loop.hub.DispatchPending();
        sweep.OnBlock(loop.handler.inSamples().data());
    }
    sweep.Stop();
    EXPECT_FALSE(sweep.running());
    EXPECT_FALSE(sweep.completed());
    EXPECT_EQ(loop.sweepsEnded, 1);
    EXPECT_FALSE(loop.generator.generatorRunning);
    EXPECT_EQ(sweep.rows().size(), 4u);
    EXPECT_EQ(sweep.pointIndex(), 2u);
}

TEST(SweepRun, APointThatNeverSettlesIsWrittenUnsettledAndTheSweepGoesOn) {
    // No signal comes back: the card's gain takes it 400 dB down.
    testing::SweepLoop loop(audio::ParseLoopbackModel("-400,-80,-90,-400"));
    SweepRun sweep({{1000, -12}, {2000, -12}}, 48000, loop);
    const std::int32_t blocks = loop.Run(sweep);
    ASSERT_TRUE(sweep.completed());
    ASSERT_EQ(sweep.rows().size(), 4u);
    for (const SweepRow& row : sweep.rows()) {
        EXPECT_FALSE(row.settled);
    }
    // Two seconds a point at most.
    EXPECT_LE(blocks, 2 * static_cast<std::int32_t>(std::ceil(2.0 * 48000 / 2048)));
}

TEST(SweepCsv, RowsWithEmptyFieldsForMissingReadings) {
    engine::ChannelReadings left;
    left.fundamentalDbfs = -12.5;
    left.thdPercent = 0.01;
    left.thdnPercent = 0.02;
    left.snrDb = 95.25;
    left.harmonicsDbc = {-80, -90, -120, -121, -122, -123, -124, engine::kNoReading};
    const std::string csv =
        SweepCsv({{{1000.5, -12}, 0, true, left, false, {}}, {{1000.5, -12}, 1, false, {}, false, {}}});
    EXPECT_EQ(
        csv,
        std::string(kStoredSweepHeader) +
            "\n1000.5,-12,left,true,-12.5,0.01,0.02,95.25,-80,-90,-120,-121,-122,-123,-124,,,,,,,,,,,,,,\n"
            "1000.5,-12,right,false,,,,,,,,,,,,,,,,,,,,,,,,,\n");
}

// The fields of line `line` (0: the header) of a CSV text.
std::vector<std::string> CsvFields(const std::string& csv, std::size_t line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < line; ++i) {
        start = csv.find('\n', start) + 1;
    }
    const std::string text = csv.substr(start, csv.find('\n', start) - start);
    std::vector<std::string> fields;
    for (std::size_t pos = 0;;) {
        const std::size_t comma = text.find(',', pos);
        fields.push_back(text.substr(pos, comma - pos));
        if (comma == std::string::npos) {
            return fields;
        }
        pos = comma + 1;
    }
}

TEST(SweepCsv, CalibratedAndIntermodulationColumnsComeLast) {
    engine::ChannelReadings left;
    left.fundamentalDbfs = -20.0 * std::log10(2.0);  // half of full scale
    engine::ImdReadings imd;
    imd.kind = generator::ImdKind::kCcif;
    imd.f1Hz = 19000;
    imd.f2Hz = 20000;
    imd.d2Percent = 0.5;
    imd.d2Db = -46;
    imd.d3Percent = 0.25;
    imd.d3Db = -52;
    const settings::InputCalibration calibration{{4.0, 0.0}, 8.0};  // the right channel not calibrated
    const std::string csv = SweepCsv(
        {{{1000, -12}, 0, true, left, true, imd}, {{1000, -12}, 1, true, left, false, {}}}, calibration);
    const std::vector<std::string> header = CsvFields(csv, 0);
    const std::vector<std::string> added(header.begin() + 16, header.end());
    EXPECT_EQ(added, (std::vector<std::string>{"fundamental_vrms", "fundamental_dbv", "fundamental_dbu",
                                               "power_w", "imd_kind", "imd_f1_hz", "imd_f2_hz", "imd_percent",
                                               "imd_db", "d2_percent", "d2_db", "d3_percent", "d3_db"}));
    const std::vector<std::string> row = CsvFields(csv, 1);
    ASSERT_EQ(row.size(), header.size());
    // 2 V: +6.02 dBV, +8.24 dBu; across 8 ohms 0.5 W.
    EXPECT_NEAR(std::stod(row[16]), 2.0, 1e-12);
    EXPECT_NEAR(std::stod(row[17]), 6.0206, 1e-4);
    EXPECT_NEAR(std::stod(row[18]), 8.2391, 1e-4);
    EXPECT_NEAR(std::stod(row[19]), 0.5, 1e-12);
    EXPECT_EQ(std::vector<std::string>(row.begin() + 20, row.end()),
              (std::vector<std::string>{"ccif", "19000", "20000", "", "", "0.5", "-46", "0.25", "-52"}));
    const std::vector<std::string> right = CsvFields(csv, 2);
    ASSERT_EQ(right.size(), header.size());
    for (std::size_t k = 16; k < right.size(); ++k) {
        EXPECT_EQ(right[k], "") << header[k];
    }
}

}  // namespace
}  // namespace qm::measure
