// The standard readings' band, weighting and THD+N reference through --analyze, on float files
// made of parts whose levels are known: each weighting's response at its standard's table
// frequencies, computed here from the standards' own formulas; white noise of known density;
// tones just inside and outside each band's edges; THD+N re the whole signal.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Part {
    double hz;
    double dbfs;
};

// IEC 61672-1 Annex E: the A weighting from its four pole frequencies, referred to 1 kHz.
double ADb(double f) {
    const auto r = [](double x) {
        const double x2 = x * x;
        return 12194.217 * 12194.217 * x2 * x2 /
               ((x2 + 20.598997 * 20.598997) *
                std::sqrt((x2 + 107.65265 * 107.65265) * (x2 + 737.86223 * 737.86223)) *
                (x2 + 12194.217 * 12194.217));
    };
    return 20.0 * std::log10(r(f) / r(1000.0));
}

// ITU-R BS.468-4: the weighting's formula, referred to 1 kHz.
double CcirDb(double f) {
    const auto r = [](double x) {
        const double h1 = -4.737338981378384e-24 * std::pow(x, 6) + 2.043828333606125e-15 * std::pow(x, 4) -
                          1.363894795463638e-7 * x * x + 1.0;
        const double h2 = 1.306612257412824e-19 * std::pow(x, 5) - 2.118150887518656e-11 * std::pow(x, 3) +
                          5.559488023498642e-4 * x;
        return 1.246332637532143e-4 * x / std::hypot(h1, h2);
    };
    return 20.0 * std::log10(r(f) / r(1000.0));
}

class ReadingConventionsCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-conventions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        program_.workingDirectory = QString::fromStdString(dir_.string());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A stereo 32-bit float file (full scale 1): the sum of the parts and white Gaussian noise
    // of `noiseDbfs` (its mean square re a full-scale sine's) on both channels.
    std::string Write(int rate, int blocks, const std::vector<Part>& parts, double noiseDbfs = -400.0) {
        const std::string name = "f" + std::to_string(files_++) + ".wav";
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((dir_ / name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::mt19937_64 random(17);
        std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * std::pow(10.0, noiseDbfs / 10.0)));
        const std::int64_t frames = static_cast<std::int64_t>(blocks) * 2048;
        std::vector<double> samples(static_cast<std::size_t>(2 * frames));
        for (std::int64_t n = 0; n < frames; ++n) {
            double x = gauss(random);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                x += std::pow(10.0, parts[i].dbfs / 20.0) *
                     std::sin(2.0 * std::numbers::pi * parts[i].hz * static_cast<double>(n) / rate + 0.5 * i);
            }
            samples[static_cast<std::size_t>(2 * n)] = x;
            samples[static_cast<std::size_t>(2 * n + 1)] = x;
        }
        EXPECT_EQ(sf_writef_double(file, samples.data(), frames), frames);
        sf_close(file);
        return name;
    }

    // The lines of --analyze FILE with `options`, each held to the schema; exit code 0 expected.
    std::vector<json> Analyze(const std::string& file, const QStringList& options) {
        const qm::test::ProgramRun::Result ran =
            program_.Run(QStringList{"--analyze", QString::fromStdString(file)} + options);
        EXPECT_TRUE(ran.finished && ran.exitCode == 0) << ran.err.toStdString();
        std::vector<json> lines;
        for (const QByteArray& line : ran.out.split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(qm::test::ParseFaceJson(line.toStdString(), "readings-line"));
            }
        }
        return lines;
    }

    fs::path dir_;
    int files_ = 0;
    qm::test::ProgramRun program_;
};

// A tone at each frequency of each weighting's table, read as the noise beside a fundamental
// that lies above the band (42 kHz at 96000 Hz, over the 40k band): the weighted noise reads the
// tone's level plus the weighting's response there, the weighted SNR the fundamental over it.
TEST_F(ReadingConventionsCommandTest, EachWeightingsResponseAtItsTablesFrequencies) {
    struct Table {
        const char* name;
        double (*db)(double);
        std::vector<double> hz;
    };
    std::vector<double> aTable;  // IEC 61672-1 Table 3: 1000 x 10^(n / 10) Hz, 31.5 Hz to 20 kHz
    for (int n = -15; n <= 13; ++n) {
        aTable.push_back(1000.0 * std::pow(10.0, n / 10.0));
    }
    const Table tables[] = {
        {"a", ADb, aTable},
        {"ccir468",  // ITU-R BS.468-4 Table 1
         CcirDb,
         {31.5, 63,   100,  200,  400,   800,   1000,  2000,  3150,  4000, 5000,
          6300, 7100, 8000, 9000, 10000, 12500, 14000, 16000, 20000, 31500}},
    };
    constexpr double kToneDbfs = -40.0;
    for (const Table& t : tables) {
        for (const double hz : t.hz) {
            SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(hz) + " Hz");
            const std::string file = Write(96000, 57, {{42000.0, -6.0}, {hz, kToneDbfs}});
            const std::vector<json> lines = Analyze(file, {"--bandwidth", "40k", "--weighting", t.name});
            ASSERT_FALSE(lines.empty());
            const json& line = lines.back();  // a whole span of 38 blocks
            EXPECT_EQ(line["weighting"], t.name);
            EXPECT_EQ(line["bandwidth_hz"], json::parse("[20, 40000]"));
            const json& left = line["left"];
            const double expected = kToneDbfs + t.db(hz);
            EXPECT_NEAR(left["noise_dbfs"].get<double>(), expected, 0.1);
            EXPECT_NEAR(left["snr_db"].get<double>(), left["fundamental_dbfs"].get<double>() - expected, 0.1);
            EXPECT_NEAR(left["thdn_db"].get<double>(), kToneDbfs + 6.0, 0.01);  // unweighted
        }
    }
}

// White noise of known density beside a 997 Hz tone: the weighted noise is the density times
// the weighting's power response integrated over 20 Hz to 20 kHz (by the trapezoid rule on a
// 1 Hz grid here), the mean over the file's eight spans; the SNR the fundamental over it.
TEST_F(ReadingConventionsCommandTest, WeightedWhiteNoiseIsItsDensityIntegratedThroughTheWeighting) {
    constexpr int kRate = 48000;
    constexpr double kNoiseDbfs = -70.0;  // over 0 Hz to half the rate
    const std::string file = Write(kRate, 19 * 8 + 1, {{997.0, -20.0}}, kNoiseDbfs);
    struct Case {
        const char* name;
        double (*db)(double);
    };
    for (const Case& c :
         {Case{"none", [](double) { return 0.0; }}, Case{"a", ADb}, Case{"ccir468", CcirDb}}) {
        SCOPED_TRACE(c.name);
        double integral = 0.0;
        for (double hz = 20.0; hz < 20000.0; hz += 1.0) {
            integral += 0.5 * (std::pow(10.0, c.db(hz) / 10.0) + std::pow(10.0, c.db(hz + 1.0) / 10.0));
        }
        const double expected = kNoiseDbfs + 10.0 * std::log10(integral / (kRate / 2.0));
        const std::vector<json> lines = Analyze(file, {"--weighting", c.name});
        ASSERT_EQ(lines.size(), 8u);
        double sum = 0.0;
        for (const json& line : lines) {
            const json& left = line["left"];
            sum += std::pow(10.0, left["noise_dbfs"].get<double>() / 10.0);
            EXPECT_NEAR(left["snr_db"].get<double>(),
                        left["fundamental_dbfs"].get<double>() - left["noise_dbfs"].get<double>(), 0.0015);
        }
        EXPECT_NEAR(10.0 * std::log10(sum / lines.size()), expected, 0.1);
    }
}

// A tone of known level just inside and just outside each band's edges, read in the noise or
// not at all; a harmonic just inside and outside the top, read or null; at 192000 Hz with the
// full band the harmonics of 10 kHz to the 8th.
TEST_F(ReadingConventionsCommandTest, EachBandsEdgesAndTheHarmonicsItHolds) {
    struct Edge {
        int rate;
        QStringList options;
        double edgeHz;
        bool top;
        const char* band;
    };
    const Edge edges[] = {
        {44100, {}, 20000.0, true, "[20, 20000]"},
        {48000, {"--bandwidth", "22k"}, 22000.0, true, "[22, 22000]"},
        {96000, {"--bandwidth", "40k"}, 40000.0, true, "[20, 40000]"},
        {192000, {"--bandwidth", "80k"}, 80000.0, true, "[20, 80000]"},
        {192000, {"--bandwidth", "full"}, 86400.0, true, "[20, 86400]"},
        {48000, {"--highpass", "400"}, 400.0, false, "[400, 20000]"},
    };
    constexpr double kToneDbfs = -50.0;
    for (const Edge& e : edges) {
        for (const bool inside : {true, false}) {
            const double hz = e.edgeHz + (e.top == inside ? -12.0 : 12.0);
            SCOPED_TRACE(std::to_string(e.rate) + " Hz " + e.options.join(' ').toStdString() + ", tone at " +
                         std::to_string(hz) + " Hz");
            const std::vector<json> lines =
                Analyze(Write(e.rate, 80, {{1000.0, -6.0}, {hz, kToneDbfs}}), e.options);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back()["bandwidth_hz"], json::parse(e.band));
            const double noise = lines.back()["left"]["noise_dbfs"].get<double>();
            if (inside) {
                EXPECT_NEAR(noise, kToneDbfs, 0.05);  // the empty lobes filled at the density: +0.035 dB
            } else {
                EXPECT_LT(noise, kToneDbfs - 60.0);
            }
        }
    }

    // The second harmonic 5 Hz inside and outside the 20 kHz top at 44.1 kHz, -60 dBc.
    for (const double hz : {9997.5, 10002.5}) {
        SCOPED_TRACE(hz);
        const std::vector<json> lines = Analyze(Write(44100, 40, {{hz, -6.0}, {2.0 * hz, -66.0}}), {});
        const json& h2 = lines.back()["left"]["harmonics_dbc"][0];
        if (hz < 10000.0) {
            ASSERT_TRUE(h2.is_number());
            EXPECT_NEAR(h2.get<double>(), -60.0, 0.01);
            EXPECT_NEAR(lines.back()["left"]["thdn_db"].get<double>(), -60.0, 0.01);
        } else {
            EXPECT_TRUE(h2.is_null());
        }
    }

    std::vector<Part> parts{{10000.0, -3.0}};
    for (int h = 2; h <= 9; ++h) {
        parts.push_back({h * 10000.0, -3.0 - 50.0 - 5.0 * h});
    }
    const std::string file = Write(192000, 80, parts);
    const json full = Analyze(file, {"--bandwidth", "full"}).back()["left"]["harmonics_dbc"];
    const json narrow = Analyze(file, {}).back()["left"]["harmonics_dbc"];
    for (int h = 2; h <= 8; ++h) {
        SCOPED_TRACE(h);
        ASSERT_TRUE(full[h - 2].is_number());
        EXPECT_NEAR(full[h - 2].get<double>(), -50.0 - 5.0 * h, 0.01);
        EXPECT_EQ(narrow[h - 2].is_null(), h > 2);  // the default band holds the second, on its top
    }
    EXPECT_TRUE(full[7].is_null());  // 90 kHz, above the full band's 86.4 kHz
}

// THD+N re the whole signal at 10 %: 10 log10(0.01 / 1.01) = -20.043 dB, 9.9504 %; SINAD follows.
TEST_F(ReadingConventionsCommandTest, ThdnReTheWholeSignalAtTenPercent) {
    const std::string file = Write(48000, 40, {{1000.0, -3.0}, {2000.0, -23.0}});
    const json fundamental = Analyze(file, {"--thdn-reference", "fundamental"}).back();
    const json total = Analyze(file, {"--thdn-reference", "total"}).back();
    EXPECT_EQ(fundamental["thdn_reference"], "fundamental");
    EXPECT_EQ(total["thdn_reference"], "total");
    EXPECT_NEAR(fundamental["left"]["thdn_db"].get<double>(), -20.0, 0.002);
    EXPECT_NEAR(total["left"]["thdn_db"].get<double>(), 10.0 * std::log10(0.01 / 1.01), 0.002);
    EXPECT_NEAR(total["left"]["thdn_percent"].get<double>(), 100.0 * std::sqrt(0.01 / 1.01), 1e-4);
    EXPECT_NEAR(total["left"]["sinad_db"].get<double>(), -10.0 * std::log10(0.01 / 1.01), 0.002);
    EXPECT_EQ(total["left"]["thd_percent"], fundamental["left"]["thd_percent"]);
}

// Each option refused in one line with the pointer to --help: an unknown value, a value
// missing, one given twice; a band the file's rate does not allow, in one line naming the file.
TEST_F(ReadingConventionsCommandTest, RefusedOptionsSayWhyInOneLine) {
    const std::string file = Write(48000, 20, {{1000.0, -6.0}});
    struct Case {
        QStringList options;
        const char* says;
    };
    const Case cases[] = {
        {{"--weighting", "A"},
         "--weighting needs the weighting of the noise and SNR: none, a or ccir468, not 'A'"},
        {{"--bandwidth"}, "--bandwidth needs the band of the readings: 20k, 22k, 40k, 80k or full"},
        {{"--highpass", "300"}, "--highpass needs the high-pass's edge in Hz: 400, not '300'"},
        {{"--thdn-reference", "total", "--thdn-reference", "total"}, "--thdn-reference is given twice"},
        {{"--bandwidth", "40k"},
         ": the 40k band (20 Hz to 40000 Hz) needs a rate of at least 86957 Hz; the file's rate is 48000 "
         "Hz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const qm::test::ProgramRun::Result ran =
            program_.Run(QStringList{"--analyze", QString::fromStdString(file)} + c.options);
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_TRUE(ran.out.isEmpty());  // nothing on standard output
        const std::string err = ran.err.toStdString();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (c.options.front() != "--bandwidth" || c.options.size() == 1) {
            EXPECT_NE(err.find("; see QuillonMeter --help\n"), std::string::npos) << err;
        }
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

}  // namespace
