// Calibrated and intermodulation readings as --analyze prints them, through the built program
// on sound files of known levels and products written here.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/StrictJson.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The file's clock runs 13 ppm fast against its rate, as a real generator's does, so that the
// rounding to 16 bits spreads as noise instead of landing on the products.
constexpr double kClock = 1.0 + 13e-6;

using Signal = std::function<double(double seconds)>;  // full scale 1

// Outcome of one run, with each line of standard output already parsed. The exit code stays -1
// when the shell did not end normally.
struct AnalyzeRun {
    int exitCode = -1;
    std::string err;
    std::vector<Json> lines;
};

class ImdCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-imd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error goes to ignored, so a failed clean-up does not fail the test.
        fs::remove_all(dir_, ignored);
    }

    // At 16 bits, or at 24 with `wide`.
    void Write(const std::string& name, int rate, int blocks, const Signal& signal, bool wide = false) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | (wide ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        SNDFILE* file = sf_open((dir_ / name).c_str(), SFM_WRITE, &info);
        // A fatal failure leaves Write alone, not the test that called it; the run on the file
        // then fails by itself.
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        const std::int64_t frames = static_cast<std::int64_t>(blocks) * 2048;
        if (wide) {
            // 24-bit samples in the upper bits of libsndfile's 32-bit integers.
            std::vector<int> samples(static_cast<std::size_t>(2 * frames));
            for (std::int64_t n = 0; n < frames; ++n) {
                // Full scale is 2^23 steps, and the factor 256 moves the sample to the top of the
                // integer: 0.5 becomes 4194304 and then 2^30. The signal must stay below 1, since
                // exactly 1 would give 2^31 and overflow the int.
                const double v = std::nearbyint(8388608.0 * signal(kClock * static_cast<double>(n) / rate));
                samples[static_cast<std::size_t>(2 * n)] = static_cast<int>(v) * 256;
                // The right channel is the left at half its size, 20 log10(0.5) = -6.02 dB. It is
                // rounded again before the shift so that it too lies on a 24-bit step.
                samples[static_cast<std::size_t>(2 * n + 1)] =
                    static_cast<int>(std::nearbyint(v / 2.0)) * 256;
            }
            sf_writef_int(file, samples.data(), frames);
            sf_close(file);
            return;
        }
        std::vector<short> samples(static_cast<std::size_t>(2 * frames));
        for (std::int64_t n = 0; n < frames; ++n) {
            // The same precondition at 16 bits: a signal of exactly 1 would be 32768, one more
            // than a short can hold.
            const double v = std::nearbyint(32768.0 * signal(kClock * static_cast<double>(n) / rate));
            samples[static_cast<std::size_t>(2 * n)] = static_cast<short>(v);
            samples[static_cast<std::size_t>(2 * n + 1)] = static_cast<short>(v / 2.0);
        }
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }

    AnalyzeRun Analyze(const std::string& arguments) {
        const fs::path out = dir_ / "stdout.txt";
        const fs::path err = dir_ / "stderr.txt";
        const std::string command = "cd '" + dir_.string() + "' && '" QM_PROGRAM_PATH "' --analyze " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        AnalyzeRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream errIn(err);
        std::stringstream errText;
        errText << errIn.rdbuf();
        run.err = errText.str();
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            run.lines.push_back(qm::test::ParseFaceJson(line, "readings-line"));
        }
        return run;
    }

    fs::path dir_;
};

// One partial at time t in seconds; the amplitude is the peak, with full scale at 1. Tests add
// several of these to build a signal with known products.
double Cos(double amplitude, double hz, double phase, double t) {
    return amplitude * std::cos(kTwoPi * hz * t + phase);
}

// A -6.02 dBFS sine on an input whose full-scale sine is 2 V RMS: 1.000 V, 0.00 dBV, +2.22 dBu;
// across 8 ohms 0.125 W. The right channel at half of it: -6.02 dB lower.
TEST_F(ImdCommandTest, InputVoltsTurnTheFundamentalIntoVoltsAndWatts) {
    Write("sine.wav", 48000, 40, [](double t) { return Cos(std::pow(10.0, -6.02 / 20.0), 1000.0, 0.3, t); });
    const AnalyzeRun run = Analyze("sine.wav --input-volts 2 --load 8");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Forty blocks hold two published cycles.
    ASSERT_EQ(run.lines.size(), 2u);
    for (const Json& line : run.lines) {
        const Json& left = line.at("left");
        // Compared in decibels so that the tolerance is the same 0.01 dB as for the readings
        // below.
        EXPECT_NEAR(20.0 * std::log10(left.at("fundamental_vrms").get<double>()), 0.0, 0.01);
        EXPECT_NEAR(left.at("fundamental_dbv").get<double>(), 0.0, 0.01);
        EXPECT_NEAR(left.at("fundamental_dbu").get<double>(), 2.22, 0.01);
        // 1 V squared over 8 ohms. The tolerance is 0.01 dB again, taken as a power ratio:
        // 10^0.001 = 1.0023.
        EXPECT_NEAR(left.at("power_w").get<double>(), 0.125, 0.125 * 0.0023);
        EXPECT_NEAR(line.at("right").at("fundamental_dbv").get<double>(), -6.02, 0.02);
        // The imd object appears when --imd asks for it, and this run did not.
        EXPECT_FALSE(left.contains("imd"));
    }
    // Without a load: volts but no watts; without calibration: neither.
    const AnalyzeRun volts = Analyze("sine.wav --input-volts 2");
    ASSERT_EQ(volts.exitCode, 0) << volts.err;
    EXPECT_TRUE(volts.lines.at(0).at("left").contains("fundamental_vrms"));
    EXPECT_FALSE(volts.lines.at(0).at("left").contains("power_w"));
    const AnalyzeRun plain = Analyze("sine.wav");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const char* key : {"fundamental_vrms", "fundamental_dbv", "fundamental_dbu", "power_w"}) {
        EXPECT_FALSE(plain.lines.at(0).at("left").contains(key)) << key;
    }
}

TEST_F(ImdCommandTest, SmpteReadsTheModulationDepthOfTheHighTone) {
    // 7000 Hz at 0.15 of full scale, amplitude-modulated by 60 Hz at 4 times it, depth 1 %.
    Write("smpte.wav", 48000, 40, [](double t) {
        return Cos(0.6, 60.0, 0.0, t) +
               0.15 * (1.0 + 0.01 * std::cos(kTwoPi * 60.0 * t)) * Cos(1.0, 7000.0, 0.4, t);
    });
    const AnalyzeRun run = Analyze("smpte.wav --imd smpte");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 2u);
    for (const Json& line : run.lines) {
        // The right channel has half the level, but these readings are ratios within one channel,
        // so both must agree.
        for (const char* channel : {"left", "right"}) {
            SCOPED_TRACE(channel);
            const Json& imd = line.at(channel).at("imd");
            EXPECT_EQ(imd.at("kind"), "smpte");
            EXPECT_NEAR(imd.at("f1_hz").get<double>(), 60.0, 0.01);
            // The fast clock moves 7000 Hz up by 0.09 Hz, which the tolerance of 0.1 just covers.
            EXPECT_NEAR(imd.at("f2_hz").get<double>(), 7000.0, 0.1);
            // A depth of 1 % puts a sideband of half that, 0.005, on each side of the high tone.
            // Together they make the 1 %, which is -40 dB.
            EXPECT_NEAR(imd.at("imd_percent").get<double>(), 1.0, 0.02);
            EXPECT_NEAR(imd.at("imd_db").get<double>(), -40.0, 0.2);
            EXPECT_FALSE(imd.contains("d2_percent"));
            ASSERT_EQ(imd.at("products").size(), 8u);
            // Products are 60 Hz either side of the high tone. One sideband alone is 20
            // log10(0.005) = -46.02 dB relative to it.
            EXPECT_NEAR(imd.at("products")[0].at("hz").get<double>(), 6940.0, 0.1);
            EXPECT_NEAR(imd.at("products")[0].at("dbc").get<double>(), -46.02, 0.2);
            EXPECT_NEAR(imd.at("products")[1].at("hz").get<double>(), 7060.0, 0.1);
        }
    }
    // Block by block: the first blocks cannot part products 60 Hz apart yet; the object is
    // there, its readings null and no products.
    const AnalyzeRun every = Analyze("smpte.wav --imd smpte --every-block");
    ASSERT_EQ(every.exitCode, 0) << every.err;
    ASSERT_EQ(every.lines.size(), 40u);
    const Json& first = every.lines.front().at("left").at("imd");
    EXPECT_EQ(first.at("kind"), "smpte");
    EXPECT_TRUE(first.at("imd_percent").is_null());
    EXPECT_TRUE(first.at("f2_hz").is_null());
    EXPECT_TRUE(first.at("products").empty());
    // The last block shows that the same run does arrive at the reading once enough blocks have
    // gone by.
    EXPECT_NEAR(every.lines.back().at("left").at("imd").at("imd_percent").get<double>(), 1.0, 0.02);
}

TEST_F(ImdCommandTest, TwinToneReadsTheDifferenceFrequencyProducts) {
    // 19 and 20 kHz at 0.45 each; f2 - f1 at -80 dBc, 2 f1 - f2 and 2 f2 - f1 at -90 dBc.
    const double a = 0.45;
    const double d2 = a * 1e-4;
    // 0.45 x 10^-4.5 = 1.42e-5, less than half of a 16-bit step of 3.05e-5. Products this small
    // survive in the file because the larger tones carry the signal across the steps.
    const double d3 = a * std::pow(10.0, -90.0 / 20.0);
    Write("ccif.wav", 48000, 40, [=](double t) {
        return Cos(a, 19000.0, 0.0, t) + Cos(a, 20000.0, 1.0, t) + Cos(d2, 1000.0, 2.0, t) +
               Cos(d3, 18000.0, 0.5, t) + Cos(d3, 21000.0, -1.0, t);
    });
    // The kind is given in capitals here, and the output must name it in small letters.
    const AnalyzeRun run = Analyze("ccif.wav --imd CCIF --every-block");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 40u);
    const Json& imd = run.lines.back().at("left").at("imd");
    EXPECT_EQ(imd.at("kind"), "ccif");
    // The reference is the sum of the two tones, twice one of them, so a single product at -80
    // reads 6.02 dB lower.
    EXPECT_NEAR(imd.at("d2_db").get<double>(), -80.0 - 6.02, 0.5);
    // Two equal products stand against two equal tones here, so the ratio remains that of one to
    // one, -90 dB.
    EXPECT_NEAR(imd.at("d3_db").get<double>(), -90.0, 0.5);
    // Percent and decibels must state the same ratio: -86.02 dB is 0.005 %.
    EXPECT_NEAR(imd.at("d2_percent").get<double>(),
                100.0 * std::pow(10.0, imd.at("d2_db").get<double>() / 20.0), 1e-6);
    EXPECT_FALSE(imd.contains("imd_percent"));
    ASSERT_EQ(imd.at("products").size(), 3u);
    EXPECT_NEAR(imd.at("products")[0].at("dbc").get<double>(), -80.0, 0.5);
    // The products come in the order f2 - f1, 2 f1 - f2, 2 f2 - f1. The clock has to be counted
    // in, since it shifts 21000 Hz by 0.27 Hz and the tolerance is 0.01.
    EXPECT_NEAR(imd.at("products")[2].at("hz").get<double>(), 21000.0 * kClock, 0.01);
}

// Twin-tone products from -60 down to -110 dBc in a 24-bit file, where the rounding no longer
// hides the lowest: each within 0.5 dB.
TEST_F(ImdCommandTest, TwinToneProductsDownTo110DbcReadAt24Bits) {
    const double a = 0.45;
    for (const double dbc : {-60.0, -80.0, -100.0, -110.0}) {
        SCOPED_TRACE(dbc);
        // At -110 dB this is 1.42e-6 of full scale: about 12 steps at 24 bits, but a twentieth of
        // one step at 16.
        const double p = a * std::pow(10.0, dbc / 20.0);
        Write(
            "ccif24.wav", 48000, 40,
            [=](double t) {
                return Cos(a, 19000.0, 0.0, t) + Cos(a, 20000.0, 1.0, t) + Cos(p, 1000.0, 2.0, t) +
                       Cos(p, 18000.0, 0.5, t) + Cos(p, 21000.0, -1.0, t);
            },
            true);
        const AnalyzeRun run = Analyze("ccif24.wav --imd ccif");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_FALSE(run.lines.empty());
        // Confirms that the file was read as 24-bit samples; otherwise the lowest levels would
        // test something else.
        EXPECT_EQ(run.lines.back().at("format"), "24");
        const Json& imd = run.lines.back().at("left").at("imd");
        EXPECT_NEAR(imd.at("d2_db").get<double>(), dbc - 6.02, 0.5);  // re the two tones' sum
        EXPECT_NEAR(imd.at("d3_db").get<double>(), dbc, 0.5);
        for (const Json& product : imd.at("products")) {
            EXPECT_NEAR(product.at("dbc").get<double>(), dbc, 0.5) << product.at("hz");
        }
    }
}

// At the fast rates, from 24-bit files: the SMPTE pair modulated 1 % deep reads its depth
// (IMD = depth, by the definition: the sidebands f2 +- f1 at depth / 2 each) on every line
// whose cycle spans enough to part the products, and one 1 kHz tone reads as no pair of any
// kind on every line.
TEST_F(ImdCommandTest, FastRatesReadTheDepthAndOneToneAsNoPair) {
    for (const int rate : {96000, 176400, 192000}) {
        SCOPED_TRACE(rate);
        Write(
            "smpte.wav", rate, 160,
            [](double t) {
                return Cos(0.6, 60.0, 0.0, t) +
                       0.15 * (1.0 + 0.01 * std::cos(kTwoPi * 60.0 * t)) * Cos(1.0, 7000.0, 0.4, t);
            },
            true);
        const AnalyzeRun pair = Analyze("smpte.wav --imd smpte");
        ASSERT_EQ(pair.exitCode, 0) << pair.err;
        ASSERT_FALSE(pair.lines.empty());
        for (const Json& line : pair.lines) {
            const Json& imd = line.at("left").at("imd");
            // The first line's 19 blocks span 0.22 s at 176400 Hz and 0.20 s at 192000 Hz, too
            // short to part products 60 Hz apart: no reading then.
            if (&line == &pair.lines.front() && rate > 96000) {
                EXPECT_TRUE(imd.at("imd_percent").is_null()) << line.dump();
                continue;
            }
            EXPECT_NEAR(imd.at("imd_percent").get<double>(), 1.0, 0.005) << line.dump();
            EXPECT_NEAR(imd.at("products")[1].at("dbc").get<double>(), -46.02, 0.05) << line.dump();
        }
        Write(
            "sine.wav", rate, 160, [](double t) { return Cos(0.5, 1000.0, 0.3, t); }, true);
        for (const char* kind : {"smpte", "din", "ccif"}) {
            SCOPED_TRACE(kind);
            const AnalyzeRun one = Analyze(std::string("sine.wav --imd ") + kind);
            ASSERT_EQ(one.exitCode, 0) << one.err;
            ASSERT_FALSE(one.lines.empty());
            for (const Json& line : one.lines) {
                for (const char* channel : {"left", "right"}) {
                    const Json& imd = line.at(channel).at("imd");
                    EXPECT_TRUE(imd.at("f2_hz").is_null()) << line.dump();
                    EXPECT_TRUE(imd.at(imd.contains("d2_percent") ? "d2_percent" : "imd_percent").is_null());
                    EXPECT_TRUE(imd.at("products").empty());
                }
            }
        }
    }
}

TEST_F(ImdCommandTest, BadCalibrationAndKindsAreRefused) {
    Write("sine.wav", 48000, 20, [](double t) { return Cos(0.5, 1000.0, 0.0, t); });
    struct Case {
        const char* arguments;
        const char* message;
    };
    for (const Case& c :
         {Case{"--input-volts 0", "--input-volts needs the volts RMS"},
          Case{"--input-volts -2", "a number above 0"}, Case{"--input-volts 2V", "not '2V'"},
          Case{"--input-volts 1e999", "not '1e999'"}, Case{"--input-volts", "--input-volts needs"},
          Case{"--input-volts 1e3", "not '1e3'"}, Case{"--input-volts +2", "not '+2'"},
          Case{"--input-volts .5", "not '.5'"}, Case{"--input-volts 2 --load 8e0", "not '8e0'"},
          Case{"--input-volts 2 --input-volts 3", "--input-volts is given twice"},
          Case{"--load 8", "--load goes with --input-volts"}, Case{"--input-volts 2 --load nan", "not 'nan'"},
          Case{"--imd", "smpte, din or ccif"}, Case{"--imd ccir", "not 'ccir'"},
          Case{"--imd din --imd din", "--imd is given twice"}}) {
        SCOPED_TRACE(c.arguments);
        const AnalyzeRun run = Analyze(std::string("sine.wav ") + c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.lines.empty());
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
