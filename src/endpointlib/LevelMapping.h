#pragma once
// The library's percent scale: an amplitude ratio to the top of a control's range, computed
// in single precision so that every caller sees the same whole numbers.

#include <cstdint>

namespace tarvi {

// 20 log10(p / 100) in dB, in single precision; 0 is taken as 1 (so it gives -40 dB).
float PercentToDb(std::int32_t percent);

// trunc(100 * 10^((levelDb - maxDb) / 20)) in single precision, truncated toward zero (a
// level set from a percentage may read back one lower). Saturates instead of overflowing;
// a level that is not a number reads 0.
std::int32_t DbToPercent(float levelDb, float maxDb);

}  // namespace tarvi
