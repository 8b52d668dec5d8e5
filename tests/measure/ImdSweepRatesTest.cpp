// The intermodulation level sweep at the fast rates: through the built-in card, whose device
// under test is the same memoryless non-linearity at every rate, a sweep reads the same
// figures at 96000 and 192000 Hz as at 48000 Hz, and the figures the non-linearity gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "SweepLoop.h"
#include "measure/SweepPlan.h"
#include "measure/SweepRun.h"

namespace qm::measure {
namespace {

using generator::ImdKind;

// The card's model: no gain, second harmonic -80 dBc, third -90 dBc, noise at -140 dBFS, no
// filters and no clip, so that nothing in it but the samples' times depends on the rate. Its
// non-linearity is y = x + L (h2 T2(x / L) + h3 T3(x / L)), with T2 and T3 the Chebyshev
// polynomials and L the peak of the samples as they arrive, that is a2 = 2 h2 / L and
// a3 = 4 h3 / L^2 on x. On a pair A1 sin w1 t + A2 sin w2 t it gives, re the tone f2:
//   SMPTE, DIN: f2 +- f1 at a2 A1 each, f2 +- 2 f1 at 3/4 a3 A1^2 each, so
//               IMD = sqrt((2 a2 A1)^2 + (3/2 a3 A1^2)^2)
//   CCIF (A1 = A2 = A): f2 - f1 at a2 A^2, 2 f1 - f2 and 2 f2 - f1 at 3/4 a3 A^3 each, so
//               d2 = a2 A / 2, d3 = 3/2 a3 A^2 / 2
// L is the largest sample of the pair, which at some rates lies a fraction of a dB below the
// pair's true peak A1 + A2 (DIN at 48000 Hz: 0.24 dB; CCIF at 48000 and 96000 Hz: 0.34 dB):
// the model is then a little more non-linear there, and the figures move with it.
constexpr const char* kModel = "0,-80,-90,-140,0,0,0";
const double kH2 = std::pow(10.0, -80.0 / 20.0);
const double kH3 = std::pow(10.0, -90.0 / 20.0);

// The largest sample of the pair as the generator plays it (both sines from phase 0), over
// one second, relative to A1 + A2.
double SampledPeak(const generator::ImdTones& tones, std::int32_t rate) {
    const long double twoPi = 2.0L * std::numbers::pi_v<long double>;
    long double peak = 0.0L;
    for (std::int32_t n = 0; n < rate; ++n) {
        const long double t = static_cast<long double>(n) / rate;
        const long double x = tones.relative1 * std::sin(twoPi * tones.f1Hz * t) +
                              tones.relative2 * std::sin(twoPi * tones.f2Hz * t);
        peak = std::max(peak, std::abs(x));
    }
    return static_cast<double>(peak / (tones.relative1 + tones.relative2));
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The figure a row shows: IMD for SMPTE and DIN, d2 and d3 for CCIF.
struct Figures {
    double first = 0.0;   // imd_db or d2_db
    double second = 0.0;  // d3_db (CCIF)
};

Figures Read(const engine::ImdReadings& r) {
    return r.kind == ImdKind::kCcif ? Figures{r.d2Db, r.d3Db} : Figures{r.imdDb, 0.0};
}

// The model's figures for the pair at the rate, with A1, A2 and L in units of A1 + A2.
Figures Model(ImdKind kind, std::int32_t rate) {
    const auto tones = generator::ImdTonesFor(kind, rate);
    const double sum = tones.relative1 + tones.relative2;
    const double a1 = tones.relative1 / sum;
    const double peak = SampledPeak(tones, rate);
    const double a2 = 2.0 * kH2 / peak;
    const double a3 = 4.0 * kH3 / (peak * peak);
    if (kind == ImdKind::kCcif) {
        return {Db(a2 * a1 / 2.0), Db(1.5 * a3 * a1 * a1 / 2.0)};
    }
    return {Db(std::hypot(2.0 * a2 * a1, 1.5 * a3 * a1 * a1)), 0.0};
}

// The rows of one sweep by level (left channel), every row settled and read.
std::map<double, Figures> Sweep(ImdKind kind, std::int32_t rate) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kModel), rate, SampleFormat::kInt24);
    SweepRun sweep(LevelSweepPoints({1000, -30, kMaxToneDbfs, 6}, rate), rate, loop,
                   generator::ImdTonesFor(kind, rate));
    loop.Run(sweep);
    EXPECT_TRUE(sweep.completed());
    std::map<double, Figures> rows;
    for (const SweepRow& row : sweep.rows()) {
        if (row.channel != 0) {
            continue;
        }
        SCOPED_TRACE(std::to_string(row.point.levelDbfs) + " dBFS");
        EXPECT_TRUE(row.settled);
        EXPECT_TRUE(row.imd.hasReading());
        rows[row.point.levelDbfs] = Read(row.imd);
    }
    return rows;
}

// Every rate reads the model's figures within 0.15 dB: the products stand 50 dB and more over
// the 24-bit floor, where its noise moves them by less than 0.02 dB, and L follows the
// signal's envelope, which droops between the pair's peaks (it falls by 1/e in 0.5 s; the
// peaks recur 120 times a second for SMPTE) and so makes the products a little larger, the
// same at every rate. Where the pair's largest sample is the same at two rates, so that the
// model's distortion is, the two read within 0.05 dB of each other; d3 within 0.2 dB, since
// the card's envelope scatters it by up to 0.1 dB from point to point at every rate.
TEST(ImdSweepRates, ALevelSweepReadsTheModelsFiguresAtEveryRate) {
    constexpr std::int32_t kSweepRates[] = {48000, 96000, 192000};
    for (const ImdKind kind : {ImdKind::kSmpte, ImdKind::kDin, ImdKind::kCcif}) {
        SCOPED_TRACE(generator::ImdKindName(kind));
        std::map<std::int32_t, std::map<double, Figures>> sweeps;
        for (const std::int32_t rate : kSweepRates) {
            SCOPED_TRACE(rate);
            sweeps[rate] = Sweep(kind, rate);
            ASSERT_EQ(sweeps[rate].size(), 4u);  // -30, -24, -18, the maximum
            const Figures model = Model(kind, rate);
            for (const auto& [level, figures] : sweeps[rate]) {
                EXPECT_NEAR(figures.first, model.first, 0.15) << level;
                EXPECT_NEAR(figures.second, model.second, 0.15) << level;
            }
        }
        for (const std::int32_t a : kSweepRates) {
            for (const std::int32_t b : kSweepRates) {
                const auto tones = generator::ImdTonesFor(kind, a);
                if (a >= b || std::abs(Db(SampledPeak(tones, a) / SampledPeak(tones, b))) > 0.01) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(a) + " Hz against " + std::to_string(b) + " Hz");
                for (const auto& [level, figures] : sweeps[a]) {
                    EXPECT_NEAR(figures.first, sweeps[b].at(level).first, 0.05) << level;
                    EXPECT_NEAR(figures.second, sweeps[b].at(level).second, 0.2) << level;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qm::measure
