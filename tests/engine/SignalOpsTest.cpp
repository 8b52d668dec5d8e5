/*
 * Checks the signal routines against their mathematical definitions: filter taps by summing their
 * frequency response directly, the transform by a plain double-loop sum and a round trip, the
 * polar conversions by known angles. Values placed just past the given length show whether a
 * routine writes too far. Impossible arguments must give -1, where success gives 0. The tests
 * share no state, but within a test later steps often work on the output of earlier ones.
 */
#include "engine/SignalOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/ComplexTransform.h"

namespace qm::engine {
namespace {

// |sum of taps(n) e^(-2 pi i f n)| for f a fraction of the sample rate.
double Gain(const std::vector<double>& taps, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n) {
        sum += taps[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n));
    }
    return std::abs(sum);
}

TEST(SignalOpsTest, BandpassIsLinearPhaseWithUnitGainInTheBand) {
    std::vector<double> taps(2048 + 1, 12345.0);  // one sentinel past the end
    ASSERT_EQ(nspdFirBandpass(25.0 / 44100, 21950.0 / 44100, taps.data(), 2048, kWindowBlackman, 1), 0);
    EXPECT_EQ(taps[2048], 12345.0);
    // The sentinel has to go before the taps are used, or Gain would sum 12345 as a tap.
    taps.pop_back();
    for (std::size_t n = 0; n < 1024; ++n) {
        // Symmetry about the middle is what makes the phase linear.
        ASSERT_DOUBLE_EQ(taps[n], taps[2047 - n]) << n;
    }
    // The gain is exact at the centre of the band, 10987.5 Hz here; elsewhere in the band it may
    // ripple by 1e-4.
    EXPECT_NEAR(Gain(taps, 0.5 * (25.0 + 21950.0) / 44100), 1.0, 1e-12);
    for (double hz : {200.0, 1000.0, 5000.0, 15000.0, 21700.0}) {
        EXPECT_NEAR(Gain(taps, hz / 44100), 1.0, 1e-4) << hz;
    }
    // Only a loose bound: 2048 taps at 44100 Hz resolve about 21.5 Hz, so 0 Hz lies within the
    // slope around the 25 Hz edge.
    EXPECT_LT(Gain(taps, 0.0), 0.6);
    // At half the rate the terms alternate in sign, so the mirrored taps of an even-length filter
    // cancel in pairs.
    EXPECT_LT(Gain(taps, 0.5), 1e-3);

    std::vector<double> narrow(2048);
    ASSERT_EQ(nspdFirBandpass(900.0 / 8000, 1100.0 / 8000, narrow.data(), 2048, kWindowBlackman, 1), 0);
    EXPECT_NEAR(Gain(narrow, 1000.0 / 8000), 1.0, 1e-12);
    EXPECT_LT(Gain(narrow, 500.0 / 8000), 1e-3);  // Blackman stop band
    EXPECT_LT(Gain(narrow, 2000.0 / 8000), 1e-3);
}

TEST(SignalOpsTest, BandpassRejectsImpossibleEdges) {
    std::vector<double> taps(16, 7.0);
    // Refused in turn: edges in reverse order, an upper edge above half the rate (0.5), and a
    // window code of 1. The buffer must keep its 7.0 through all three.
    EXPECT_EQ(nspdFirBandpass(0.3, 0.2, taps.data(), 16, kWindowBlackman, 1), -1);
    EXPECT_EQ(nspdFirBandpass(0.1, 0.6, taps.data(), 16, kWindowBlackman, 1), -1);
    EXPECT_EQ(nspdFirBandpass(0.1, 0.2, taps.data(), 16, 1, 1), -1);
    EXPECT_EQ(taps[0], 7.0);
}

TEST(SignalOpsTest, TransformMatchesTheDefinitionAndInverts) {
    constexpr int order = 6;
    constexpr int n = 1 << order;
    ComplexTransform transform(order);
    std::vector<double> re(n), im(n), outRe(n), outIm(n), backRe(n), backIm(n);
    for (int k = 0; k < n; ++k) {
        re[k] = std::sin(0.37 * k) + 0.1 * k;
        im[k] = std::cos(1.3 * k * k);
    }
    ASSERT_EQ(nspzrFftNip(transform, re.data(), im.data(), outRe.data(), outIm.data(), order, kFftForward),
              0);
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (int m = 0; m < n; ++m) {
            // The forward transform has the negative exponent and no scale factor, so the inverse
            // must divide by n for the round trip to return the input.
            sum += std::complex<double>(re[m], im[m]) * std::polar(1.0, -2.0 * std::numbers::pi * k * m / n);
        }
        ASSERT_NEAR(outRe[k], sum.real(), 1e-10) << k;
        ASSERT_NEAR(outIm[k], sum.imag(), 1e-10) << k;
    }
    ASSERT_EQ(
        nspzrFftNip(transform, outRe.data(), outIm.data(), backRe.data(), backIm.data(), order, kFftInverse),
        0);
    for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(backRe[k], re[k], 1e-12) << k;
        ASSERT_NEAR(backIm[k], im[k], 1e-12) << k;
    }
    // An order other than the one the transform was built for is refused; 12 would mean 4096
    // points in buffers of 64.
    EXPECT_EQ(nspzrFftNip(transform, re.data(), im.data(), outRe.data(), outIm.data(), 12, kFftForward), -1);
    EXPECT_EQ(nspzrFftNip(transform, re.data(), im.data(), outRe.data(), outIm.data(), order, 3), -1);
}

TEST(SignalOpsTest, PolarConversionsFollowTheirDefinitions) {
    const double re[] = {3.0, -1.0, 0.0, -2.0};
    const double im[] = {4.0, 0.0, -5.0, -2.0};
    double magnitude[4], phase[4], backRe[4], backIm[4];
    nspdbrCartToPolar(re, im, magnitude, phase, 4);
    EXPECT_DOUBLE_EQ(magnitude[0], 5.0);
    EXPECT_DOUBLE_EQ(phase[1], std::numbers::pi);
    EXPECT_DOUBLE_EQ(phase[2], -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(phase[3], -3 * std::numbers::pi / 4);
    nspdbrPolarToCart(magnitude, phase, backRe, backIm, 4);
    for (int i = 0; i < 4; ++i) {
        // Near, not equal: the sine of the rounded pi is about 1.2e-16, so the zero parts do not
        // come back exactly.
        EXPECT_NEAR(backRe[i], re[i], 1e-15);
        EXPECT_NEAR(backIm[i], im[i], 1e-15);
    }
}

TEST(SignalOpsTest, ElementWiseOperationsTouchExactlyTheGivenLength) {
    const double a[] = {1.0, -2.0, 3.0};
    const double b[] = {4.0, 5.0, -6.0};
    // The fourth element is a guard that no call may change. Each step works on the d left by the
    // one before, so their order matters; the values are exact in binary and can be compared with
    // ==.
    double d[] = {2.0, 2.0, 2.0, 99.0};
    nspdbMpy2(a, d, 3);
    EXPECT_EQ((std::vector<double>(d, d + 4)), (std::vector<double>{2.0, -4.0, 6.0, 99.0}));
    nspdbAdd2(b, d, 3);
    EXPECT_EQ((std::vector<double>(d, d + 4)), (std::vector<double>{6.0, 1.0, 0.0, 99.0}));
    nspdbAdd3(a, b, d, 3);
    EXPECT_EQ((std::vector<double>(d, d + 4)), (std::vector<double>{5.0, 3.0, -3.0, 99.0}));
    nspdbMpy1(-0.5, d, 3);
    EXPECT_EQ((std::vector<double>(d, d + 4)), (std::vector<double>{-2.5, -1.5, 1.5, 99.0}));
    // Copies two of three elements, so the third keeps 1.5 from the scaling.
    nspdbCopy(b, d, 2);
    EXPECT_EQ((std::vector<double>(d, d + 4)), (std::vector<double>{4.0, 5.0, 1.5, 99.0}));
    // With only negative values, a maximum that started from 0 would be caught.
    const double negative[] = {-3.0, -1.0, -2.0};
    EXPECT_EQ(nspdMax(negative, 3), -1.0);  // signed, not by magnitude
    EXPECT_EQ(nspdMax(b, 3), 5.0);
}

}  // namespace
}  // namespace qm::engine
