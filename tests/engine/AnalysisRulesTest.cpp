#include "engine/AnalysisRules.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(AnalysisRulesTest, PeakFrequencyIsTheFloorOfBinWidthTimesBin) {
    EXPECT_EQ(BinWidth(44100), 10.7666015625f);
    EXPECT_EQ(PeakFrequency(BinWidth(44100), 93), 1001);
    EXPECT_EQ(PeakFrequency(BinWidth(48000), 2048), 24000);
    EXPECT_EQ(PeakFrequency(BinWidth(4000), 1011), 987);
}

}  // namespace
}  // namespace qm::engine
