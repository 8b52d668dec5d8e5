// The intermodulation readings at every rate and sample format, against signals whose tones
// and products are synthesised at known amplitudes, so that the true figures follow from the
// definitions alone:
//   SMPTE, DIN: IMD = sqrt(sum over n = 1..4 of (A(f2 - n f1) + A(f2 + n f1))^2) / A(f2)
//   CCIF:       d2 = A(f2 - f1) / (A(f1) + A(f2)),  d3 = (A(2 f1 - f2) + A(2 f2 - f1)) / (A(f1) + A(f2))
// with A(f) the amplitude of the sine synthesised at f. And the signals that are no pair of
// the kind read (one tone, another kind's pair, a tone's harmonics where the pair would lie),
// which have no reading.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "engine/ImdAnalysis.h"
#include "engine/StandardAnalysis.h"

namespace qm::engine {
namespace {

using generator::ImdKind;
using generator::ImdTonesFor;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFullScale = 32768.0;  // sample units of a full-scale sine's peak
constexpr std::int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// The signals' clock runs 13 ppm fast against the rate, as a real generator's does, so that
// whole-hertz tones share no short period with the samples.
constexpr double kClock = 1.0 + 13e-6;

enum class Format { k16, k24, k32f };

std::string FormatName(Format f) {
    return f == Format::k16 ? "16-bit" : f == Format::k24 ? "24-bit" : "32-bit float";
}

// A sample in 16-bit units as the format holds it: rounded to a step of 1 (16-bit) or 1/256
// (24-bit), or to the nearest float of the full-scale value.
double Quantise(double units, Format f) {
    switch (f) {
        case Format::k16:
            return std::nearbyint(units);
        case Format::k24:
            return std::nearbyint(units * 256.0) / 256.0;
        case Format::k32f:
            break;
    }
    return static_cast<double>(static_cast<float>(units / kFullScale)) * kFullScale;
}

// The format's rounding step in 16-bit units; for float, the step of the values up to full
// scale (2^-23 of it), which bounds the rounding of every sample below it.
double Step(Format f) {
    return f == Format::k16 ? 1.0 : 1.0 / 256.0;
}

struct Sine {
    double hz;
    double amplitude;  // sample units
    double phase;
};

// One reading cycle at the rate (StandardAnalysis::readingBlocks() blocks), both channels
// the same, quantised by the format.
void Feed(StandardAnalysis& analysis, const std::vector<Sine>& sines, std::int32_t rate, Format format) {
    analysis.SetSampleRate(rate);
    std::vector<double> block(kBlockSamples);
    for (std::int32_t b = 0; b < analysis.readingBlocks(); ++b) {
        for (std::int32_t k = 0; k < kBlockFrames; ++k) {
            const double t = static_cast<double>(b * kBlockFrames + k) / rate;
            long double v = 0.0L;
            for (const Sine& s : sines) {
                v += static_cast<long double>(s.amplitude) *
                     std::cos(static_cast<long double>(kTwoPi) * kClock * s.hz * t + s.phase);
            }
            const double q = Quantise(static_cast<double>(v), format);
            block[static_cast<std::size_t>(2 * k)] = q;
            block[static_cast<std::size_t>(2 * k + 1)] = q;
        }
        analysis.AddBlock(block.data());
    }
    analysis.Analyse();
}

// The mean square (sample units^2) of the format's rounding noise within one bin's noise
// band: the noise of a step q (q^2 / 12) spread evenly to half the rate, taken in over a band
// of B x rate / L Hz, L the window's length in samples and B its equivalent noise bandwidth in
// bins of its length (at most 3 for a window whose side lobes lie below -180 dB; 2.63 for the
// usual 7-term one). That is, q^2 / 12 x 2 B / L.
double NoisePerBin(Format f, std::int32_t windowLength) {
    const double q = Step(f);
    return q * q / 12.0 * 2.0 * 3.0 / windowLength;
}

// The scatter that noise of mean square `noise` in a product's bin gives the reading of a
// sine of amplitude `amplitude`: in-phase noise of RMS sqrt(noise) on the amplitude, so
// 8.69 x sqrt(noise) / amplitude dB; four times that, and 0.05 dB for the method's own error
// (the tones' frequencies refined below a bin, the window's response taken at the distance).
double ToleranceDb(double noise, double amplitude) {
    return 0.05 + 4.0 * 8.686 * std::sqrt(noise) / amplitude;
}

// The products of one case, dB re the tone f2 (SMPTE, DIN: f2 - f1, f2 + f1, ..., f2 + 4 f1;
// CCIF: f2 - f1, 2 f1 - f2, 2 f2 - f1); NaN: not synthesised. A 16-bit signal holds products
// down to about -90 dBc; the wider formats down to -130 dBc.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<double, kMaxImdProducts> kSidebands16 = {-60, -63, -70, -68, -80, -84, -90, kAbsent};
constexpr std::array<double, kMaxImdProducts> kSidebandsWide = {-100, -103, -110, -108,
                                                                -120, -124, -130, kAbsent};
constexpr std::array<double, kMaxImdProducts> kTwinTone16 = {-70, -76, -80};
constexpr std::array<double, kMaxImdProducts> kTwinToneWide = {-110, -116, -120};

struct Truth {
    std::vector<Sine> sines;
    std::array<double, kMaxImdProducts> hz{};
    std::array<double, kMaxImdProducts> amplitude{};  // 0: absent
    std::int32_t count = 0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The kind's pair at the rate as the presets give it (SMPTE and DIN 4:1, f1's peak at 0.8 of
// full scale less the room for the products; CCIF 1:1 at 0.45 of full scale each) with the
// products at their levels.
Truth Synthesise(ImdKind kind, std::int32_t rate, const std::array<double, kMaxImdProducts>& dbc) {
    const auto tones = ImdTonesFor(kind, rate);
    Truth t;
    const bool twin = kind == ImdKind::kCcif;
    t.a1 = (twin ? 0.45 : 0.76) * kFullScale;
    t.a2 = twin ? t.a1 : t.a1 / 4.0;
    t.sines = {{tones.f1Hz, t.a1, 0.3}, {tones.f2Hz, t.a2, 1.1}};
    const double f1 = tones.f1Hz;
    const double f2 = tones.f2Hz;
    if (twin) {
        t.hz = {f2 - f1, 2.0 * f1 - f2, 2.0 * f2 - f1};
        t.count = 3;
    } else {
        for (std::int32_t n = 1; n <= kImdOrders; ++n) {
            t.hz[static_cast<std::size_t>(2 * n - 2)] = f2 - n * f1;
            t.hz[static_cast<std::size_t>(2 * n - 1)] = f2 + n * f1;
        }
        t.count = kMaxImdProducts;
    }
    for (std::int32_t i = 0; i < t.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        t.amplitude[k] = std::isnan(dbc[k]) ? 0.0 : t.a2 * std::pow(10.0, dbc[k] / 20.0);
        if (t.amplitude[k] > 0.0) {
            t.sines.push_back({t.hz[k], t.amplitude[k], 0.7 + 1.9 * i});
        }
    }
    return t;
}

struct MatrixCase {
    ImdKind kind;
    std::int32_t rate;
    Format format;
};

std::string CaseName(const MatrixCase& c) {
    return std::string(generator::ImdKindName(c.kind)) + " at " + std::to_string(c.rate) + " Hz, " +
           FormatName(c.format);
}

class ImdAtEveryRate : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ImdAtEveryRate, ReadsTheFiguresOfTheDefinition) {
    const MatrixCase c = GetParam();
    SCOPED_TRACE(CaseName(c));
    const bool twin = c.kind == ImdKind::kCcif;
    const bool narrow = c.format == Format::k16;
    const auto& dbc =
        twin ? (narrow ? kTwinTone16 : kTwinToneWide) : (narrow ? kSidebands16 : kSidebandsWide);
    const Truth truth = Synthesise(c.kind, c.rate, dbc);
    StandardAnalysis analysis;
    Feed(analysis, truth.sines, c.rate, c.format);
    const ImdReadings r = ReadImd(analysis, StandardAnalysis::kLeft, ImdTonesFor(c.kind, c.rate));
    ASSERT_TRUE(r.hasReading());
    const double noise = NoisePerBin(c.format, analysis.windowLength());

    const auto tones = ImdTonesFor(c.kind, c.rate);
    EXPECT_NEAR(r.f1Hz, kClock * tones.f1Hz, 0.01);
    EXPECT_NEAR(r.f2Hz, kClock * tones.f2Hz, 0.01);
    EXPECT_NEAR(r.f1Dbfs, 20.0 * std::log10(truth.a1 / kFullScale), 0.01);
    EXPECT_NEAR(r.f2Dbfs, 20.0 * std::log10(truth.a2 / kFullScale), 0.01);
    ASSERT_EQ(r.productCount, truth.count);
    for (std::int32_t i = 0; i < truth.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        SCOPED_TRACE("product " + std::to_string(i));
        EXPECT_NEAR(r.products[k].hz, kClock * truth.hz[k], 0.01);
        if (truth.amplitude[k] > 0.0) {
            EXPECT_NEAR(r.products[k].dbc, dbc[k], ToleranceDb(noise, truth.amplitude[k]));
        } else {
            // Only the noise's remainder: below the bin's noise band at 3 times its RMS.
            EXPECT_TRUE(std::isnan(r.products[k].dbc) ||
                        r.products[k].dbc < 20.0 * std::log10(3.0 * std::sqrt(2.0 * noise) / truth.a2))
                << r.products[k].dbc;
        }
    }
    const auto amplitude = [&](std::size_t k) { return truth.amplitude[k]; };
    if (twin) {
        const double d2 = amplitude(0) / (truth.a1 + truth.a2);
        const double d3Sum = amplitude(1) + amplitude(2);
        const double d3 = d3Sum / (truth.a1 + truth.a2);
        EXPECT_NEAR(r.d2Db, 20.0 * std::log10(d2), ToleranceDb(noise, amplitude(0)));
        EXPECT_NEAR(r.d3Db, 20.0 * std::log10(d3), ToleranceDb(2.0 * noise, d3Sum));
        EXPECT_NEAR(r.d2Percent, 100.0 * std::pow(10.0, r.d2Db / 20.0), 1e-9 * r.d2Percent);
        EXPECT_TRUE(std::isnan(r.imdPercent));
    } else {
        double sum = 0.0;
        for (std::int32_t n = 0; n < kImdOrders; ++n) {
            const double pair =
                amplitude(static_cast<std::size_t>(2 * n)) + amplitude(static_cast<std::size_t>(2 * n + 1));
            sum += pair * pair;
        }
        const double imd = std::sqrt(sum) / truth.a2;
        // The noise of the eight products' bins, each pair's sum weighted by its share.
        EXPECT_NEAR(r.imdDb, 20.0 * std::log10(imd),
                    ToleranceDb(2.0 * kMaxImdProducts * noise, std::sqrt(sum)));
        EXPECT_NEAR(r.imdPercent, 100.0 * std::pow(10.0, r.imdDb / 20.0), 1e-9 * r.imdPercent);
        EXPECT_TRUE(std::isnan(r.d2Percent));
    }
}

std::vector<MatrixCase> Matrix() {
    std::vector<MatrixCase> cases;
    for (const ImdKind kind : {ImdKind::kSmpte, ImdKind::kDin, ImdKind::kCcif}) {
        for (const std::int32_t rate : kRates) {
            for (const Format format : {Format::k16, Format::k24, Format::k32f}) {
                cases.push_back({kind, rate, format});
            }
        }
    }
    return cases;
}

std::string ParamName(const ::testing::TestParamInfo<MatrixCase>& info) {
    const MatrixCase& c = info.param;
    return std::string(generator::ImdKindName(c.kind)) + "_" + std::to_string(c.rate) + "_" +
           (c.format == Format::k16   ? "16"
            : c.format == Format::k24 ? "24"
                                      : "32f");
}

INSTANTIATE_TEST_SUITE_P(KindsRatesFormats, ImdAtEveryRate, ::testing::ValuesIn(Matrix()), ParamName);

// Signals that hold no pair of the kind read: one tone, another kind's pair with its
// products, and a tone whose harmonics fall on the pair's frequencies (its fundamental then
// lies where f2 - f1 does). None of them has a reading, at any rate or format.
TEST(ImdNoPair, SignalsWithoutThePairOfTheKindHaveNoReading) {
    const double tone = std::pow(10.0, -1.0 / 20.0) * kFullScale;  // -1 dBFS
    struct Case {
        const char* what;
        std::vector<Sine> (*sines)(std::int32_t rate, double tone);
        std::vector<ImdKind> read;
    };
    const Case cases[] = {
        {"one 1 kHz tone",
         [](std::int32_t, double a) {
             return std::vector<Sine>{{1000.0, a, 0.4}};
         },
         {ImdKind::kSmpte, ImdKind::kDin, ImdKind::kCcif}},
        {"the SMPTE pair and its products",
         [](std::int32_t rate, double) { return Synthesise(ImdKind::kSmpte, rate, kSidebands16).sines; },
         {ImdKind::kDin, ImdKind::kCcif}},
        {"the DIN pair and its products",
         [](std::int32_t rate, double) { return Synthesise(ImdKind::kDin, rate, kSidebands16).sines; },
         {ImdKind::kSmpte, ImdKind::kCcif}},
        {"the CCIF pair and its products",
         [](std::int32_t rate, double) { return Synthesise(ImdKind::kCcif, rate, kTwinTone16).sines; },
         {ImdKind::kSmpte, ImdKind::kDin}},
        // 1 kHz with its harmonics 9, 10, 19 and 20 at -90 dBc: the CCIF pairs of every rate.
        {"a 1 kHz tone whose harmonics lie on the CCIF pair",
         [](std::int32_t, double a) {
             const double h = a * std::pow(10.0, -90.0 / 20.0);
             return std::vector<Sine>{
                 {1000.0, a, 0.4}, {9000.0, h, 1.0}, {10000.0, h, 2.0}, {19000.0, h, 0.1}, {20000.0, h, 2.5}};
         },
         {ImdKind::kCcif}},
    };
    for (const Case& c : cases) {
        for (const std::int32_t rate : kRates) {
            for (const Format format : {Format::k16, Format::k24, Format::k32f}) {
                StandardAnalysis analysis;
                Feed(analysis, c.sines(rate, tone), rate, format);
                for (const ImdKind kind : c.read) {
                    const ImdReadings r = ReadImd(analysis, StandardAnalysis::kLeft, ImdTonesFor(kind, rate));
                    EXPECT_FALSE(r.hasReading())
                        << c.what << " read as " << generator::ImdKindName(kind) << " at " << rate << " Hz, "
                        << FormatName(format) << ": IMD " << r.imdPercent << " %, d2 " << r.d2Percent << " %";
                    EXPECT_TRUE(std::isnan(r.imdPercent) && std::isnan(r.d2Percent) &&
                                std::isnan(r.d3Percent));
                }
            }
        }
    }
}

}  // namespace
}  // namespace qm::engine
