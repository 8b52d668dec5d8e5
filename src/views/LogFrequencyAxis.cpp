/*
 * Maps frequencies to pixels and back with two numbers the constructor derives once, the logarithm
 * of the low end and the pixels per decade; the grid's lines are computed from the same ends.
 */
#include "views/LogFrequencyAxis.h"

#include <cmath>
#include <stdexcept>

namespace qm::views {

LogFrequencyAxis::LogFrequencyAxis(double lowHz, double highHz, double left, double width)
    : lowHz_(lowHz), highHz_(highHz), left_(left), width_(width) {
    // Negated comparisons, so that a NaN low, high or width throws as well.
    if (!(lowHz > 0.0) || !(highHz > lowHz) || !(width > 0.0)) {
        throw std::invalid_argument("LogFrequencyAxis: needs 0 < low < high and a positive width");
    }
    logLow_ = std::log10(lowHz);
    // From 20 Hz to 20 kHz over 600 pixels this is 200 pixels per decade.
    pixelsPerDecade_ = width / (std::log10(highHz) - logLow_);
}

double LogFrequencyAxis::ToX(double hz) const {
    return left_ + (std::log10(hz) - logLow_) * pixelsPerDecade_;
}

double LogFrequencyAxis::ToHz(double x) const {
    return std::pow(10.0, logLow_ + (x - left_) / pixelsPerDecade_);
}

std::vector<double> LogFrequencyAxis::Decades() const {
    std::vector<double> lines;
    // A decade within a part in a million of the ends counts as on the axis.
    for (double hz = std::pow(10.0, std::ceil(logLow_ - 1e-6)); hz <= highHz_ * (1.0 + 1e-6); hz *= 10.0) {
        lines.push_back(hz);
    }
    return lines;
}

std::vector<double> LogFrequencyAxis::MinorLines() const {
    std::vector<double> lines;
    for (double decade = std::pow(10.0, std::floor(logLow_)); decade <= highHz_; decade *= 10.0) {
        for (int m = 2; m <= 9; ++m) {
            const double hz = m * decade;
            if (hz > lowHz_ && hz < highHz_) {
                lines.push_back(hz);
            }
        }
    }
    return lines;
}

}  // namespace qm::views
