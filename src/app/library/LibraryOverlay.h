#pragma once
// The curves that the library window lays over each other: a stored measurement's response
// (gain against frequency), its THD against frequency or against level, per channel, read
// from its tables; and the difference of two responses.

#include <string>
#include <utility>
#include <vector>

#include "library/Measurement.h"

namespace qm::app {

enum class OverlayQuantity { kResponse, kThdAgainstFrequency, kThdAgainstLevel };

struct OverlayCurve {
    std::string name;
    std::vector<std::pair<double, double>> points;  // (Hz or dBFS, dB or %), in the table's order
};

// The curve of `measurement` (found whole) for `quantity` and `channel` (0 left, 1 right):
// empty points when it has no such table or column; rows without a value are left out.
OverlayCurve CurveOf(const library::Measurement& measurement, OverlayQuantity quantity, int channel);

// `a` minus `b` at each frequency of `a` within `b`'s range, `b` read between its points
// linearly in the logarithm of the frequency; named "A − B".
OverlayCurve Difference(const OverlayCurve& a, const OverlayCurve& b);

// "12 amplifier A", or the kind's name for a measurement without a name.
std::string CurveName(const library::Measurement& measurement);

}  // namespace qm::app
