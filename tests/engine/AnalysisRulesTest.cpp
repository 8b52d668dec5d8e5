#include "engine/AnalysisRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qm::engine {
namespace {

TEST(AnalysisRulesTest, BandLimitDividesByTheRoundedBinWidth) {
    EXPECT_EQ(BandLimit(44100), 1913);  // round(10.77) = 11
    EXPECT_EQ(BandLimit(22050), 2005);  // round(5.38) = 5
    EXPECT_EQ(BandLimit(4000), 1000);   // round(0.98) = 1
    EXPECT_EQ(BandLimit(48000), 1916);  // round(11.72) = 12
    EXPECT_EQ(BandLimit(8000), 1500);   // round(1.95) = 2
    EXPECT_EQ(BandLimit(1000), 0);      // rounds to 0 bins: nothing is measurable
}

TEST(AnalysisRulesTest, FundamentalSearchComparesWithTheRoundedHeldMagnitude) {
    // 100.2 is held as 100, so an equal later bin is strictly greater and wins; 100.6 is held
    // as 101, so an equal later bin loses.
    const double lowTie[] = {0.0, 100.2, 3.0, 100.2, 7.0};
    EXPECT_EQ(FindPeakBin(lowTie, 5), 3);
    const double highTie[] = {0.0, 100.6, 3.0, 100.6, 7.0};
    EXPECT_EQ(FindPeakBin(highTie, 5), 1);
    const double halfToEven[] = {100.5, 100.4};  // 100.5 is held as 100: 100.4 wins
    EXPECT_EQ(FindPeakBin(halfToEven, 2), 1);
    const double nothing[] = {0.0, 0.0, 0.0};
    EXPECT_EQ(FindPeakBin(nothing, 3), 0);
}

// The search skips runs of bins that cannot change the held value; a tie across the edge of
// such a run, a held value rounded up or down before it, and long rising or noisy spectra
// must pick the same bin as a plain scan.
TEST(AnalysisRulesTest, FundamentalSearchOverLongSpectraMatchesAPlainScan) {
    const auto plainScan = [](const std::vector<double>& a) {
        double held = 0.0;
        int bin = 0;
        for (int k = 0; k < static_cast<int>(a.size()); ++k) {
            if (held < a[static_cast<std::size_t>(k)]) {
                held = std::nearbyint(a[static_cast<std::size_t>(k)]);
                bin = k;
            }
        }
        return bin;
    };
    struct Case {
        int first;
        int second;
        double value;
        int expected;
    };
    const Case cases[] = {
        {15, 16, 100.2, 16},    // held 100: the equal bin after the edge wins
        {15, 16, 100.6, 15},    // held 101: it loses
        {3, 40, 100.2, 40},     // far apart, several runs between them
        {31, 2048, 100.6, 31},  // the last bin of the search range
        {2047, 2048, 7.3, 2048},
    };
    for (const Case& c : cases) {
        std::vector<double> a(2049, 1.0);
        a[static_cast<std::size_t>(c.first)] = c.value;
        a[static_cast<std::size_t>(c.second)] = c.value;
        EXPECT_EQ(FindPeakBin(a.data(), 2049), c.expected) << c.first << " " << c.second << " " << c.value;
        EXPECT_EQ(plainScan(a), c.expected);
    }

    std::vector<double> rising(2049);
    for (std::size_t k = 0; k < rising.size(); ++k) {
        rising[k] = 0.3 * static_cast<double>(k);  // held values lag behind by rounding
    }
    EXPECT_EQ(FindPeakBin(rising.data(), 2049), plainScan(rising));

    std::uint32_t seed = 7;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> noise(static_cast<std::size_t>(1 + trial * 41));
        for (double& value : noise) {
            seed = seed * 1664525u + 1013904223u;
            value = static_cast<double>(seed >> 20) / 16.0;  // steps of 1/16, many ties
        }
        EXPECT_EQ(FindPeakBin(noise.data(), static_cast<std::int32_t>(noise.size())), plainScan(noise))
            << "trial " << trial;
    }
    std::vector<double> withNan(100, 2.0);
    withNan[16] = std::nan("");
    withNan[20] = 5.0;
    EXPECT_EQ(FindPeakBin(withNan.data(), 100), 20);
}

TEST(AnalysisRulesTest, LockWindowIsFourteenHertzExclusive) {
    EXPECT_FALSE(IsLocked(1000.0, 986));
    EXPECT_TRUE(IsLocked(1000.0, 987));
    EXPECT_TRUE(IsLocked(1000.0, 1013));
    EXPECT_FALSE(IsLocked(1000.0, 1014));
    EXPECT_TRUE(IsLocked(999.5, 1013));    // rounds to 1000 (half to even)
    EXPECT_FALSE(IsLocked(1000.5, 1014));  // rounds to 1000
    EXPECT_FALSE(IsLocked(0.0, 0));        // a set frequency of 0 never locks
    EXPECT_TRUE(IsLocked(5.0, 0));
    EXPECT_FALSE(IsLocked(1e12, 1000));
    EXPECT_FALSE(IsLocked(HUGE_VAL, 1000));
    EXPECT_FALSE(IsLocked(std::nan(""), 1000));
}

// Up to 48000 Hz the window is 14 Hz at every rate; above, it reaches a whole bin (plus the
// hertz the floor of the bin's frequency loses) either side, and bin 0 never locks there.
TEST(AnalysisRulesTest, LockWindowIsFourteenHertzUpTo48000HzAndABinEitherSideAbove) {
    for (const std::int32_t rate : {4000, 8000, 16000, 22050, 32000, 44100, 48000}) {
        EXPECT_EQ(LockTolerance(rate), 14) << rate;
        EXPECT_EQ(IsLockedAt(rate, 1000.0, 0, 987), IsLocked(1000.0, 987)) << rate;
        EXPECT_EQ(IsLockedAt(rate, 1000.0, 0, 986), IsLocked(1000.0, 986)) << rate;
        EXPECT_TRUE(IsLockedAt(rate, 5.0, 0, 0)) << rate;  // as at the rates of old
    }
    struct Case {
        std::int32_t rate;
        std::int32_t tolerance;
    };
    // A bin: 21.53, 23.44, 43.07, 46.88 Hz.
    for (const Case c : {Case{88200, 23}, Case{96000, 25}, Case{176400, 45}, Case{192000, 48}}) {
        EXPECT_EQ(LockTolerance(c.rate), c.tolerance) << c.rate;
        EXPECT_GT(LockTolerance(c.rate), BinWidth(c.rate) + 1.0) << c.rate;
        EXPECT_FALSE(IsLockedAt(c.rate, 20.0, 0, 0)) << c.rate;  // a direct level has no harmonics
    }
    // 1000 Hz at 192000 Hz peaks in bin 21 (984 Hz), 16 Hz away.
    EXPECT_FALSE(IsLocked(1000.0, 984));
    EXPECT_TRUE(IsLockedAt(192000, 1000.0, 21, 984));
    EXPECT_TRUE(IsLocked(1000.0, 953, 48));
    EXPECT_FALSE(IsLocked(1000.0, 952, 48));
    EXPECT_FALSE(IsLocked(1000.0, 1048, 48));
}

TEST(AnalysisRulesTest, PeakFrequencyIsTheFloorOfBinWidthTimesBin) {
    EXPECT_EQ(BinWidth(44100), 10.7666015625f);
    EXPECT_EQ(PeakFrequency(BinWidth(44100), 93), 1001);
    EXPECT_EQ(PeakFrequency(BinWidth(48000), 2048), 24000);
    EXPECT_EQ(PeakFrequency(BinWidth(4000), 1011), 987);
}

}  // namespace
}  // namespace qm::engine
