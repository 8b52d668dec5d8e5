// The measurement bands at each rate: where each is allowed, where the default falls back, and
// the low edge of the 400 Hz high-pass.

#include "engine/MeasurementBand.h"

#include <gtest/gtest.h>

namespace qm::engine {
namespace {

TEST(MeasurementBand, EachBandAtEachRate) {
    struct Case {
        Bandwidth bandwidth;
        std::int32_t rate;
        double low;
        double high;  // 0: refused
    };
    // The 20k band falls back where 20 kHz does not fit: its top becomes 0.45 of the rate, 0.45 *
    // 32000 = 14400 and 0.45 * 8000 = 3600. The full band has that top at both rates listed, 0.45
    // * 192000 = 86400. The 22k, 40k and 80k bands have no such fallback and are refused.
    const Case cases[] = {
        {Bandwidth::k20k, 44100, 20, 20000},  {Bandwidth::k20k, 48000, 20, 20000},
        {Bandwidth::k20k, 192000, 20, 20000}, {Bandwidth::k20k, 32000, 20, 14400},
        {Bandwidth::k20k, 8000, 20, 3600},    {Bandwidth::k22k, 48000, 22, 22000},
        {Bandwidth::k22k, 44100, 0, 0},       {Bandwidth::k40k, 88200, 20, 40000},
        {Bandwidth::k40k, 48000, 0, 0},       {Bandwidth::k80k, 176400, 20, 80000},
        {Bandwidth::k80k, 96000, 0, 0},       {Bandwidth::kFull, 192000, 20, 86400},
        {Bandwidth::kFull, 44100, 20, 19845},
    };
    for (const Case& c : cases) {
        const auto band = BandAt(c.bandwidth, false, c.rate);
        if (c.high == 0) {
            EXPECT_FALSE(band.has_value()) << BandwidthName(c.bandwidth) << " at " << c.rate;
            continue;
        }
        // Ends the test when the band is missing, because the checks below dereference the
        // optional.
        ASSERT_TRUE(band.has_value()) << BandwidthName(c.bandwidth) << " at " << c.rate;
        EXPECT_DOUBLE_EQ(band->lowHz, c.low);
        EXPECT_DOUBLE_EQ(band->highHz, c.high);
    }
}

TEST(MeasurementBand, HighPassNamesAndRefusal) {
    // The high-pass replaces the band's own low edge, which is 22 Hz for this band without it.
    EXPECT_DOUBLE_EQ(BandAt(Bandwidth::k22k, true, 48000)->lowHz, 400.0);
    for (const Bandwidth b :
         {Bandwidth::k20k, Bandwidth::k22k, Bandwidth::k40k, Bandwidth::k80k, Bandwidth::kFull}) {
        EXPECT_EQ(ParseBandwidth(BandwidthName(b)), b);
    }
    EXPECT_FALSE(ParseBandwidth("20K").has_value());
    // The smallest rate is 40000 / 0.46 = 86956.5, rounded up to a whole hertz.
    EXPECT_EQ(
        BandRefusal(Bandwidth::k40k, 48000),
        "the 40k band (20 Hz to 40000 Hz) needs a rate of at least 86957 Hz; the streams run at 48000 Hz");
}

}  // namespace
}  // namespace qm::engine
