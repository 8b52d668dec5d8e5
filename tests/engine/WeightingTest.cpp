// The weightings against the tables of their standards: each table gives the response rounded
// to 0.1 dB, so the exact response must lie within 0.05 dB of every entry (a little more for
// the rounding of the table's own frequencies).

#include "engine/Weighting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::engine {
namespace {

// IEC 61672-1 Table 3: A weighting at the exact base-ten frequencies 1000 x 10^(n / 10) Hz,
// n = -20 (10 Hz) to 13 (20 kHz).
constexpr double kATable[] = {-70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2,
                              -22.5, -19.1, -16.1, -13.4, -10.9, -8.6,  -6.6,  -4.8,  -3.2,
                              -1.9,  -0.8,  0.0,   0.6,   1.0,   1.2,   1.3,   1.2,   1.0,
                              0.5,   -0.1,  -1.1,  -2.5,  -4.3,  -6.6,  -9.3};

TEST(Weighting, AFollowsItsStandardsTable) {
    for (int n = -20; n <= 13; ++n) {
        const double hz = 1000.0 * std::pow(10.0, n / 10.0);
        EXPECT_NEAR(WeightingGainDb(Weighting::kA, hz), kATable[n + 20], 0.051) << hz << " Hz";
    }
    EXPECT_DOUBLE_EQ(WeightingGainDb(Weighting::kA, 1000.0), 0.0);
}

TEST(Weighting, Ccir468FollowsItsStandardsTable) {
    struct Point {
        double hz;
        double db;
    };
    // ITU-R BS.468-4 Table 1, at its nominal frequencies.
    constexpr Point kTable[] = {{31.5, -29.9}, {63, -23.9},  {100, -19.8},  {200, -13.8},   {400, -7.8},
                                {800, -1.9},   {1000, 0.0},  {2000, 5.6},   {3150, 9.0},    {4000, 10.5},
                                {5000, 11.7},  {6300, 12.2}, {7100, 12.0},  {8000, 11.4},   {9000, 10.1},
                                {10000, 8.1},  {12500, 0.0}, {14000, -5.3}, {16000, -11.7}, {20000, -22.2},
                                {31500, -42.7}};
    for (const Point& p : kTable) {
        EXPECT_NEAR(WeightingGainDb(Weighting::kCcir468, p.hz), p.db, 0.051) << p.hz << " Hz";
    }
    EXPECT_DOUBLE_EQ(WeightingGainDb(Weighting::kCcir468, 1000.0), 0.0);
}

TEST(Weighting, NamesUnitsAndTheEdges) {
    for (const Weighting w : {Weighting::kNone, Weighting::kA, Weighting::kCcir468}) {
        EXPECT_EQ(ParseWeighting(WeightingName(w)), w);
    }
    EXPECT_FALSE(ParseWeighting("A").has_value());
    EXPECT_FALSE(ParseWeighting("").has_value());
    EXPECT_EQ(WeightingUnit(Weighting::kA), "dB(A)");
    EXPECT_EQ(WeightingUnit(Weighting::kCcir468), "dB CCIR");
    EXPECT_EQ(WeightingPowerGain(Weighting::kNone, 0.0), 1.0);
    EXPECT_EQ(WeightingPowerGain(Weighting::kA, 0.0), 0.0);
    EXPECT_EQ(WeightingPowerGain(Weighting::kCcir468, 0.0), 0.0);
}

}  // namespace
}  // namespace qm::engine
