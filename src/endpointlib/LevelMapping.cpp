/*
 * Converts between whole percent and dB relative to the top of a range; 50 percent gives about
 * -6.02 dB, and a level 10 dB below maxDb reads 31, cut down from 31.6.
 */
#include "endpointlib/LevelMapping.h"

#include <cmath>
#include <limits>

namespace tarvi {

float PercentToDb(std::int32_t percent) {
    const std::int32_t p = percent == 0 ? 1 : percent;
    // Each narrowing to float affects the rounding, so merging the steps into one double
    // expression could move a later reading by one.
    const float quotient = static_cast<float>(static_cast<double>(p) / 100.0);
    const float lnQuotient = static_cast<float>(std::log(static_cast<double>(quotient)));
    const float lnTen = static_cast<float>(std::log(10.0));
    return static_cast<float>(20.0 * (static_cast<double>(lnQuotient) / static_cast<double>(lnTen)));
}

std::int32_t DbToPercent(float levelDb, float maxDb) {
    const float exponent =
        static_cast<float>((static_cast<double>(levelDb) - static_cast<double>(maxDb)) / 20.0);
    const float power = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    const double product = std::trunc(100.0 * static_cast<double>(power));
    // Tested first because NaN fails both comparisons below, and converting it to an integer is
    // undefined.
    if (std::isnan(product)) {
        return 0;
    }
    if (product >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (product <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(product);
}

}  // namespace tarvi
