#pragma once
// The spectrum's frequency axis: a logarithmic map between frequencies (Hz) and horizontal
// positions (pixels, fractional), from lowHz at the left edge to highHz at the right edge.

#include <vector>

namespace qm::views {

class LogFrequencyAxis {
  public:
    LogFrequencyAxis() = default;
    // Throws std::invalid_argument unless 0 < lowHz < highHz and width > 0.
    LogFrequencyAxis(double lowHz, double highHz, double left, double width);

    double lowHz() const { return lowHz_; }
    double highHz() const { return highHz_; }
    double left() const { return left_; }
    double right() const { return left_ + width_; }

    // x = left + width log(hz / lowHz) / log(highHz / lowHz); frequencies below lowHz lie
    // left of the axis (0 Hz and below at -infinity).
    double ToX(double hz) const;
    // The inverse of ToX.
    double ToHz(double x) const;

    // The decades within the axis (10, 100, 1000, ... Hz) and the lines between them (2 to 9
    // times a decade), each within [lowHz, highHz].
    std::vector<double> Decades() const;
    std::vector<double> MinorLines() const;

  private:
    double lowHz_ = 10.0;
    double highHz_ = 24000.0;
    double left_ = 0.0;
    double width_ = 1.0;
    double logLow_ = 1.0;  // log10(lowHz)
    double pixelsPerDecade_ = 1.0;
};

}  // namespace qm::views
