#pragma once
// The standard readings' reference, written from their definitions: signals made of known
// parts (a tone, harmonics at known levels, white noise of known RMS, 16-bit rounding), the
// readings that follow from those parts alone, and the check of a channel's readings
// against them to the accuracy each reading promises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"

namespace qm::engine::test {

inline constexpr double kFullScale = 32768.0;  // peak of a 0 dBFS sine
inline constexpr int kCycle = 19;

struct Harmonic {
    int order = 2;
    double dbc = -60.0;
};

// One channel's signal: a sine, its harmonics below half the rate and white Gaussian noise,
// rounded to 16 bits.
// The rounding adds its own white noise of 1/12 LSB^2 once the signal carries some noise.
struct Signal {
    double hz = 0.0;  // 0: no tone
    double dbfs = -6.0;
    std::vector<Harmonic> harmonics;
    double noiseRms = 0.5;  // LSB, before rounding
    double phase = 0.3;     // radians
    double dc = 0.0;        // LSB, a constant offset
};

// The sample n of the signal (before rounding), and its Gaussian noise from `noise`.
inline double SampleAt(const Signal& s, std::int64_t n, int rate, std::mt19937_64& random) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    double value = 0.0;
    if (s.hz > 0.0) {
        const double amplitude = kFullScale * std::pow(10.0, s.dbfs / 20.0);
        const double t = static_cast<double>(n) / rate;
        value = amplitude * std::sin(2.0 * std::numbers::pi * s.hz * t + s.phase);
        for (const Harmonic& h : s.harmonics) {
            if (h.order * s.hz >= rate / 2.0) {
                continue;  // a converter's filter keeps what lies above half the rate out
            }
            value += amplitude * std::pow(10.0, h.dbc / 20.0) *
                     std::sin(2.0 * std::numbers::pi * h.order * s.hz * t + 0.7 * h.order);
        }
    }
    return value + s.dc + s.noiseRms * gauss(random);
}

inline std::vector<std::int16_t> Blocks(const Signal& left, const Signal& right, int rate, int blocks,
                                        unsigned seed = 7) {
    std::mt19937_64 leftNoise(seed);
    std::mt19937_64 rightNoise(seed + 1000);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(blocks) * kBlockSamples);
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(blocks) * kBlockFrames; ++n) {
        const double l = SampleAt(left, n, rate, leftNoise);
        const double r = SampleAt(right, n, rate, rightNoise);
        samples[static_cast<std::size_t>(2 * n)] =
            static_cast<std::int16_t>(std::clamp(std::nearbyint(l), -32768.0, 32767.0));
        samples[static_cast<std::size_t>(2 * n + 1)] =
            static_cast<std::int16_t>(std::clamp(std::nearbyint(r), -32768.0, 32767.0));
    }
    return samples;
}

// The readings that follow from the definitions, for a signal of known parts.
struct Expected {
    double hz = 0.0;
    double dbfs = 0.0;
    std::vector<std::optional<double>> harmonicsDbc;  // orders 2..9, nullopt outside the band
    std::vector<double> harmonicMarginDb;             // over the noise in 25 Hz around each
    double thdPercent = 0.0;
    double noiseDbfs = 0.0;
    double thdnDb = 0.0;
    double sinadDb = 0.0;
    double snrDb = 0.0;
    double enob = 0.0;
};

// The default band's top: 20000 Hz where it lies at most 0.46 x the rate (44.1 kHz on), else
// 0.45 x the rate.
inline double BandHigh(int rate) {
    return 20000.0 <= 0.46 * rate ? 20000.0 : 0.45 * rate;
}

// The bits of an ideal quantizer of full scale +-32768 whose noise (a step q squared over 12,
// white up to half the rate) puts `bandPower` (LSB^2) into the band.
inline double Enob(double bandPower, int rate) {
    const double stepSquared = 12.0 * bandPower * (rate / 2.0) / (BandHigh(rate) - 20.0);
    return std::log2(65536.0 / std::sqrt(stepSquared));
}

inline Expected Reference(const Signal& s, int rate) {
    Expected e;
    const double fullScalePower = kFullScale * kFullScale / 2.0;
    // White noise spreads evenly from 0 Hz to half the rate; the band holds its share.
    const double noisePower = s.noiseRms * s.noiseRms + 1.0 / 12.0;  // LSB^2, rounding included
    const double perHz = noisePower / (rate / 2.0);
    const double bandNoise = perHz * (BandHigh(rate) - 20.0);
    const double fundamental = fullScalePower * std::pow(10.0, s.dbfs / 10.0);
    e.hz = s.hz;
    e.dbfs = s.dbfs;
    double harmonicPower = 0.0;
    for (int order = 2; order <= 9; ++order) {
        std::optional<double> dbc;
        double margin = 0.0;
        if (order * s.hz <= BandHigh(rate)) {
            double power = 0.0;
            for (const Harmonic& h : s.harmonics) {
                if (h.order == order) {
                    power += fundamental * std::pow(10.0, h.dbc / 10.0);
                }
            }
            harmonicPower += power;
            if (power > 0.0) {
                dbc = 10.0 * std::log10(power / fundamental);
                margin = 10.0 * std::log10(power / (perHz * 25.0));
            }
        }
        e.harmonicsDbc.push_back(dbc);
        e.harmonicMarginDb.push_back(margin);
    }
    e.thdPercent = 100.0 * std::sqrt(harmonicPower / fundamental);
    e.noiseDbfs = 10.0 * std::log10(bandNoise / fullScalePower);
    const double residual = bandNoise + harmonicPower;
    e.thdnDb = 10.0 * std::log10(residual / fundamental);
    e.sinadDb = 10.0 * std::log10(fundamental / residual);
    e.snrDb = 10.0 * std::log10(fundamental / bandNoise);
    e.enob = Enob(residual, rate);
    return e;
}

inline void ExpectReadings(const ChannelReadings& got, const Signal& s, int rate, const std::string& where) {
    SCOPED_TRACE(where);
    const Expected e = Reference(s, rate);
    ASSERT_TRUE(got.hasTone());
    EXPECT_NEAR(got.fundamentalHz, e.hz, std::max(0.01, 1e-5 * e.hz));
    EXPECT_NEAR(got.fundamentalDbfs, e.dbfs, 0.02);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("harmonic " + std::to_string(i + 2));
        if (!e.harmonicsDbc[i]) {
            if (i + 2 > 0 && (i + 2) * s.hz > BandHigh(rate)) {
                EXPECT_TRUE(std::isnan(got.harmonicsDbc[i]));
            }
            continue;
        }
        const double margin = e.harmonicMarginDb[i];
        if (margin >= 35.0) {
            EXPECT_NEAR(got.harmonicsDbc[i], *e.harmonicsDbc[i], 0.2);
        } else if (margin >= 20.0) {
            EXPECT_NEAR(got.harmonicsDbc[i], *e.harmonicsDbc[i], 1.0);
        }
    }
    EXPECT_NEAR(got.noiseDbfs, e.noiseDbfs, 0.3);
    EXPECT_NEAR(got.thdnDb, e.thdnDb, 0.3);
    EXPECT_NEAR(20.0 * std::log10(got.thdnPercent / 100.0), e.thdnDb, 0.3);
    EXPECT_NEAR(got.sinadDb, e.sinadDb, 0.3);
    EXPECT_NEAR(got.snrDb, e.snrDb, 0.3);
    EXPECT_NEAR(got.enob, e.enob, 0.05);
    // THD is held to 2 % of its value where the harmonics stand clear of the noise.
    bool clear = !s.harmonics.empty();
    for (std::size_t i = 0; i < 8; ++i) {
        clear = clear && (!e.harmonicsDbc[i] || e.harmonicMarginDb[i] >= 35.0);
    }
    if (clear && e.thdPercent > 0.0) {
        EXPECT_NEAR(got.thdPercent, e.thdPercent, 0.02 * e.thdPercent);
    }
    EXPECT_TRUE(got.settled);
}

}  // namespace qm::engine::test
