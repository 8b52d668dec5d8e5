// The standard readings of --analyze held to the reference analyser (support/ReferenceAnalyser.h)
// over a table of signals whose parts are known: every format (16, 24, 32f), every rate from
// 44100 to 192000 Hz, tones from 20 Hz to the band's top, levels from -1 to -60 dBFS,
// harmonics from -60 to -150 dBc (some absent, some above the band), white noise from none
// to -140 dBFS, with and without TPDF dither. Each case's signal is made here in long double
// and written with libsndfile; the program analyses the file (--every-block: one JSON line
// per block, each over the latest blocks of one reading's span); the reference reads the
// samples back from the file and analyses the very samples each checked line spans.
//
// Checked lines: block 18 (the first reading the meter publishes, over 18 blocks) and the
// first published reading whose span is whole (readingBlocks blocks); a line is held to the
// reference when its span resolves the tone (its frequency at least 16 bins of the span: the
// DC's, the fundamental's and the harmonics' main lobes of +-7 bins apart); every line of
// every case is held to the invariants (support/ReadingInvariants.h, by the strict reader)
// and to the consistency of its figures (FigureFaults, AnalyzeReferenceFigures.h). Every signal is steady, so
// every line held to the reference must also say that it is settled.
//
// Tolerances: those the reference derives from the noise it measures (see its header: z = 5
// standard deviations, the tapered window's loss of degrees of freedom xi = 3.67, the noise's
// chi-square spread over the band's independent bins, the window's own leakage ceiling),
// widened only by the printed figures' rounding (half of the last decimal printed). For
// example over a whole span at 48000 Hz the band holds K = 16197 independent bins, so the
// noise is held within 5 sqrt(3.67 / 16197) = 7.5 % (0.32 dB) of the reference's; a
// harmonic of power P in a noise of u per bin within 5 (sqrt 2 + 2 sqrt 3.67) sqrt(P u)
// below and that plus the noise of its lobe's 15 bins above (about 1 dB for a harmonic 40 dB
// above u, 0.01 dB for one 80 dB above); a steady tone's frequency within 5 x 2 sqrt(3.67)
// times the Cramer-Rao bound.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "AnalyzeReferenceFigures.h"
#include "AnalyzeReferenceSignal.h"
#include "support/ReferenceAnalyser.h"
#include "support/StrictJson.h"

namespace {

using qm::test::ExpectedReading;
using qm::test::ExpectedReadings;
using qm::test::analyze::Case;
using qm::test::analyze::CompareChannel;
using qm::test::analyze::Container;
using qm::test::analyze::Figure;
using qm::test::analyze::FigureFaults;
using qm::test::analyze::Format;
using qm::test::analyze::FormatText;
using qm::test::analyze::Harmonic;
using qm::test::analyze::kNone;
using qm::test::analyze::ReadFile;
using qm::test::analyze::Synthesize;
using qm::test::analyze::WriteFile;

constexpr int kBlockFrames = 2048;
constexpr int kFirstPublishedBlock = 18;
constexpr int kCycleBlocks = 19;
constexpr double kResolvedBins = 16.0;

struct ProgramOutput {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The built program in a home and runtime folder of its own, pointed at no sound server.
ProgramOutput RunProgram(const QStringList& args, const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("PULSE_SERVER", "unix:" + home.filePath("no-server"));
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QM_PROGRAM_PATH, args);
    ProgramOutput result;
    result.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

const std::vector<Harmonic> kNoHarmonics;

// name, format, rate, {hz, dBFS, harmonics, noise dBFS, dither, DC dBFS}, container, right silent
const Case kCases[] = {
    {"16-bit 44.1 kHz 997 Hz, no dither", Format::k16, 44100, {997.0, -1.0, {{2, -70.0}, {3, -80.0}}}},
    {"16-bit 44.1 kHz at the band's top, FLAC",
     Format::k16,
     44100,
     {19800.0, -6.0, kNoHarmonics, -100.0, true},
     Container::kFlac},
    {"16-bit 48 kHz 1000 Hz, a whole period of samples, no dither", Format::k16, 48000, {1000.0, -1.0}},
    {"16-bit 48 kHz 20 Hz", Format::k16, 48000, {20.0, -20.0, {{2, -60.0}, {5, -75.0}}, kNone, true}},
    {"16-bit 48 kHz H2 on the band's top", Format::k16, 48000, {10000.0, -3.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 88.2 kHz -40 dBFS in noise", Format::k16, 88200, {3000.5, -40.0, {{2, -60.0}}, -110.0, true}},
    {"16-bit 96 kHz H2 above the band", Format::k16, 96000, {15000.0, -6.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 176.4 kHz 440 Hz, FLAC",
     Format::k16,
     176400,
     {440.0, -12.0, {{3, -65.0}, {7, -80.0}}, kNone, true},
     Container::kFlac},
    {"16-bit 176.4 kHz undithered, 16 bits", Format::k16, 176400, {1234.0, -1.0}},
    {"16-bit 192 kHz -60 dBFS", Format::k16, 192000, {1000.0, -60.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 48 kHz DC offset", Format::k16, 48000, {50.0, -6.0, {{3, -70.0}}, kNone, true, -30.0}},
    {"16-bit 48 kHz right channel silent",
     Format::k16,
     48000,
     {1000.7, -6.0, {{3, -70.0}}, kNone, true},
     Container::kWav,
     true},
    {"24-bit 44.1 kHz harmonics to -140 dBc",
     Format::k24,
     44100,
     {1000.3, -1.0, {{2, -120.0}, {3, -130.0}, {9, -140.0}}, kNone, true}},
    {"24-bit 48 kHz -150 dBc, no dither", Format::k24, 48000, {997.0, -1.0, {{2, -150.0}, {3, -100.0}}}},
    {"24-bit 48 kHz 20 Hz, harmonics -90 to -150 dBc",
     Format::k24,
     48000,
     {20.0,
      -1.0,
      {{2, -90.0}, {3, -100.0}, {4, -110.0}, {5, -120.0}, {6, -130.0}, {7, -140.0}, {8, -150.0}},
      kNone,
      true}},
    {"24-bit 48 kHz -60 dBFS in -140 dBFS noise",
     Format::k24,
     48000,
     {1000.0, -60.0, {{2, -60.0}, {3, -80.0}}, -140.0, true}},
    {"24-bit 48 kHz H2 0.3 Hz below the band's top",
     Format::k24,
     48000,
     {9999.85, -6.0, {{2, -80.0}}, kNone, true}},
    {"24-bit 48 kHz H2 0.3 Hz above the band's top",
     Format::k24,
     48000,
     {10000.15, -6.0, {{2, -80.0}}, kNone, true}},
    {"24-bit 48 kHz noise alone", Format::k24, 48000, {0.0, -1.0, kNoHarmonics, -80.0, true}},
    {"24-bit 88.2 kHz near the band's top, H2 above it, FLAC",
     Format::k24,
     88200,
     {19000.0, -20.0, {{2, -80.0}}, -140.0, true},
     Container::kFlac},
    {"24-bit 96 kHz 1 kHz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {1000.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 96 kHz 100 Hz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {100.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 96 kHz 10 kHz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {10000.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 176.4 kHz -6 dBFS in -140 dBFS noise",
     Format::k24,
     176400,
     {1010.0, -6.0, {{2, -110.0}, {4, -130.0}}, -140.0}},
    {"24-bit 192 kHz undithered, 24 bits", Format::k24, 192000, {1001.0, -1.0, {{3, -130.0}}}},
    {"24-bit 192 kHz 440 Hz", Format::k24, 192000, {440.0, -1.0, {{2, -100.0}, {3, -110.0}}, kNone, true}},
    {"24-bit 192 kHz H3 just above the band",
     Format::k24,
     192000,
     {6667.0, -6.0, {{2, -90.0}, {3, -70.0}}, kNone, true}},
    {"32f 44.1 kHz harmonics to -150 dBc, H4 above the band",
     Format::k32f,
     44100,
     // H4 at 20400 Hz, above the 20 kHz band (which, at 44.1 kHz too, runs to 20 kHz).
     {5100.0, -1.0, {{2, -130.0}, {3, -140.0}, {4, -150.0}}}},
    {"32f 48 kHz 997 Hz in white noise", Format::k32f, 48000, {997.0, -1.0, kNoHarmonics, -126.0}},
    {"24-bit 192 kHz full band, H2 to H8 of 10 kHz read, H9 above it",
     Format::k24,
     192000,
     {10000.0, -3.0, {{2, -90.0}, {3, -100.0}, {5, -110.0}, {8, -120.0}, {9, -100.0}}, kNone, true},
     Container::kWav,
     false,
     {"--bandwidth", "full"},
     {20.0, 86400.0}},
    {"24-bit 96 kHz 40k band, H3 of 12 kHz inside it",
     Format::k24,
     96000,
     {12000.0, -6.0, {{2, -80.0}, {3, -90.0}}, -130.0, true},
     Container::kWav,
     false,
     {"--bandwidth", "40k"},
     {20.0, 40000.0}},
    {"16-bit 48 kHz 400 Hz high-pass, a 100 Hz tone below it",
     Format::k16,
     48000,
     {100.0, -6.0, {{2, -60.0}, {5, -70.0}}, kNone, true},
     Container::kWav,
     false,
     {"--highpass", "400"},
     {400.0, 20000.0}},
    {"32f 48 kHz 22k band, H3 of 7 kHz inside it",
     Format::k32f,
     48000,
     {7000.0, -1.0, {{3, -120.0}}, -140.0},
     Container::kWav,
     false,
     {"--bandwidth", "22k"},
     {22.0, 22000.0}},
    {"32f 48 kHz -60 dBFS", Format::k32f, 48000, {3001.0, -60.0, {{2, -120.0}}}},
    {"32f 88.2 kHz 20 Hz in noise", Format::k32f, 88200, {20.0, -30.0, {{2, -60.0}, {3, -100.0}}, -120.0}},
    {"32f 96 kHz H2 above the band", Format::k32f, 96000, {12345.6, -1.0, {{2, -140.0}}}},
    {"32f 176.4 kHz harmonics -100 to -150 dBc",
     Format::k32f,
     176400,
     {2000.0, -1.0, {{2, -100.0}, {3, -110.0}, {5, -130.0}, {7, -140.0}, {9, -150.0}}}},
    {"32f 192 kHz 1 kHz", Format::k32f, 192000, {1000.0, -1.0, {{2, -150.0}}}},
    {"32f 192 kHz at the band's top in noise", Format::k32f, 192000, {19990.0, -10.0, {{2, -80.0}}, -130.0}},
};

// The first published reading whose span is whole: published at blocks 18, 37, 56, ...
int FirstWholeReading(int rate) {
    int block = kFirstPublishedBlock;
    while (block < qm::test::ReadingBlocks(rate)) {
        block += kCycleBlocks;
    }
    return block;
}

class AnalyzeReferenceTest : public ::testing::TestWithParam<int> {};

TEST_P(AnalyzeReferenceTest, ReadingsAgreeWithTheReferenceAndKeepTheInvariants) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int lastBlock = FirstWholeReading(c.rate);
    const std::int64_t frames = static_cast<std::int64_t>(lastBlock) * kBlockFrames;
    const auto seed = static_cast<std::uint64_t>(GetParam()) * 2 + 1;
    const std::vector<double> left = Synthesize(c.signal, c.format, c.rate, frames, seed);
    const std::vector<double> right = c.silentRight
                                          ? std::vector<double>(static_cast<std::size_t>(frames), 0.0)
                                          : Synthesize(c.signal, c.format, c.rate, frames, seed + 1);
    const std::string path =
        dir.filePath(c.container == Container::kFlac ? "signal.flac" : "signal.wav").toStdString();
    ASSERT_TRUE(WriteFile(path, c.format, c.container, c.rate, left, right)) << sf_strerror(nullptr);
    std::vector<std::vector<double>> channels(2);
    ASSERT_TRUE(ReadFile(path, channels[0], channels[1]));
    ASSERT_EQ(channels[0], left) << "the file does not hold the samples written";
    ASSERT_EQ(channels[1], right) << "the file does not hold the samples written";

    const ProgramOutput run =
        RunProgram(QStringList{"--analyze", QString::fromStdString(path), "--every-block"} + c.options, dir);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const int readingBlocks = qm::test::ReadingBlocks(c.rate);
    std::istringstream lines(run.out);
    std::string text;
    int count = 0;
    int compared = 0;
    while (std::getline(lines, text)) {
        ++count;
        nlohmann::json line;
        {
            // The strict reader holds every channel's readings to their invariants.
            SCOPED_TRACE("line " + std::to_string(count));
            ASSERT_NO_THROW(line = qm::test::ParseStrictJson(text)) << text;
        }
        ASSERT_TRUE(line.contains("block") && line.at("block").is_number_integer()) << text;
        const int block = line.at("block").get<int>();
        EXPECT_EQ(block, count) << "one line per block, in order";
        EXPECT_EQ(line.value("format", std::string()), FormatText(c.format));
        const int spanBlocks = std::min(block, readingBlocks);
        const bool checked = block == kFirstPublishedBlock || block == lastBlock;
        for (int channel = 0; channel < 2; ++channel) {
            const char* side = channel == 0 ? "left" : "right";
            ASSERT_TRUE(line.contains(side)) << text;
            const nlohmann::json& readings = line.at(side);
            for (const std::string& fault : FigureFaults(readings, c.format)) {
                ADD_FAILURE() << "block " << block << " " << side << ": " << fault;
            }
            const bool silent = channel == 1 && c.silentRight;
            const double hz = silent ? 0.0 : c.signal.hz;
            const double binHz = static_cast<double>(c.rate) / (spanBlocks * kBlockFrames);
            if (!checked || (hz > 0.0 && hz < kResolvedBins * binHz)) {
                continue;
            }
            ++compared;
            const std::vector<double>& samples = channels[static_cast<std::size_t>(channel)];
            const std::span<const double> span(
                samples.data() + static_cast<std::ptrdiff_t>(block - spanBlocks) * kBlockFrames,
                static_cast<std::size_t>(spanBlocks) * kBlockFrames);
            const ExpectedReadings expected = qm::test::ReferenceReadings(span, c.rate, hz, c.band);
            EXPECT_EQ(readings.value("settled", false), true) << "block " << block << " " << side;
            std::cout << "[reference] " << c.name << " | block " << block << " (" << spanBlocks << " blocks) "
                      << side << " | per-bin noise " << Figure(10.0 * std::log10(expected.perBin))
                      << " dBFS over " << expected.bandBins << " bins\n";
            const auto show = [&](const char* key, const nlohmann::json& printed, const ExpectedReading& e) {
                if (e.measured && printed.is_number()) {
                    std::cout << "    " << key << " " << Figure(printed.get<double>()) << " ref "
                              << Figure(e.value) << " [" << Figure(e.low) << ", " << Figure(e.high) << "]\n";
                }
            };
            show("fundamental_hz", readings.at("fundamental_hz"), expected.fundamentalHz);
            show("fundamental_dbfs", readings.at("fundamental_dbfs"), expected.fundamentalDbfs);
            show("thd_percent", readings.at("thd_percent"), expected.thdPercent);
            show("noise_dbfs", readings.at("noise_dbfs"), expected.noiseDbfs);
            show("thdn_db", readings.at("thdn_db"), expected.thdnDb);
            show("snr_db", readings.at("snr_db"), expected.snrDb);
            show("enob", readings.at("enob"), expected.enob);
            for (const std::string& fault : CompareChannel(readings, expected)) {
                ADD_FAILURE() << "block " << block << " (" << spanBlocks << " blocks) " << side << ": "
                              << fault;
            }
        }
    }
    EXPECT_EQ(count, lastBlock) << "one line per block of the file";
    EXPECT_GE(compared, 2) << "no line of the case was held to the reference";
}

std::string CaseName(const ::testing::TestParamInfo<int>& info) {
    std::string name = std::to_string(info.param) + "_";
    for (const char ch : std::string(kCases[info.param].name)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, AnalyzeReferenceTest,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))), CaseName);

}  // namespace
