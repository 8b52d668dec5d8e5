// The large readout's figures from readings whose values are known: the percentages as dB by
// their definition, a level of half full scale (-6.0206 dB) on an input whose full-scale sine
// reads 2 V as 1 V, 0 dBV and 20 log10(1 / 0.7746) dBu.

#include "engine/ReadoutFigures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace qm::engine {
namespace {

ChannelReadings Readings(double thdPercent, double thdnPercent, double dbfs, double hz) {
    ChannelReadings r;
    r.thdPercent = thdPercent;
    r.thdnPercent = thdnPercent;
    r.fundamentalDbfs = dbfs;
    r.fundamentalHz = hz;
    return r;
}

TEST(ReadoutFigures, EachUnitFromItsDefinition) {
    const double half = 20.0 * std::log10(0.5);  // dB re full scale
    struct Case {
        ChannelReadings readings;
        double fullScale;
        DistortionUnit distortion;
        LevelUnit level;
        ReadoutFigures expected;
    };
    const Case cases[] = {
        {Readings(0.0105, 0.0111, -6.0, 1000.0),
         0.0,
         DistortionUnit::kPercent,
         LevelUnit::kDbfs,
         {"0.0105 %", "0.0111 %", "-6.00 dBFS", "1000.0 Hz"}},
        // 20 log10(0.0105 / 100) = -79.575..., 20 log10(1 / 100) = -40
        {Readings(0.0105, 1.0, -6.0, 1000.0),
         0.0,
         DistortionUnit::kDb,
         LevelUnit::kDbfs,
         {"-79.6 dB", "-40.0 dB", "-6.00 dBFS", "1000.0 Hz"}},
        {Readings(15.765, 100.0, half, 19000.09),
         2.0,
         DistortionUnit::kPercent,
         LevelUnit::kVolts,
         {"15.765 %", "100.000 %", "1.000 V", "19000.1 Hz"}},
        {Readings(10.0, 10.0, half, 60.0),
         2.0,
         DistortionUnit::kDb,
         LevelUnit::kDbv,
         {"-20.0 dB", "-20.0 dB", "0.00 dBV", "60.0 Hz"}},
        {Readings(10.0, 10.0, half, 60.0),
         2.0,
         DistortionUnit::kDb,
         LevelUnit::kDbu,
         {"-20.0 dB", "-20.0 dB", "2.22 dBu", "60.0 Hz"}},
        // Volts of a small signal keep four figures; an input not calibrated reads dBFS.
        {Readings(1.0, 1.0, -100.0, 440.0),
         2.0,
         DistortionUnit::kPercent,
         LevelUnit::kVolts,
         {"1.0000 %", "1.0000 %", "0.00002000 V", "440.0 Hz"}},
        {Readings(1.0, 1.0, -100.0, 440.0),
         0.0,
         DistortionUnit::kPercent,
         LevelUnit::kVolts,
         {"1.0000 %", "1.0000 %", "-100.00 dBFS", "440.0 Hz"}},
        // No reading: "-" for each, whatever the unit.
        {ChannelReadings{}, 2.0, DistortionUnit::kDb, LevelUnit::kDbu, {"-", "-", "-", "-"}},
        {Readings(0.0, 0.0, -6.0, 1000.0),
         0.0,
         DistortionUnit::kDb,
         LevelUnit::kDbfs,
         {"-", "-", "-6.00 dBFS", "1000.0 Hz"}},
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale);  // a decimal comma changes nothing
        for (const Case& c : cases) {
            const ReadoutFigures f = MakeReadoutFigures(c.readings, c.fullScale, c.distortion, c.level);
            SCOPED_TRACE(c.expected.thd + " " + c.expected.level);
            EXPECT_EQ(f.thd, c.expected.thd);
            EXPECT_EQ(f.thdn, c.expected.thdn);
            EXPECT_EQ(f.level, c.expected.level);
            EXPECT_EQ(f.frequency, c.expected.frequency);
        }
    }
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace qm::engine
