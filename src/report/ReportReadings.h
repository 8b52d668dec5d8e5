#pragma once
// The readings the printed report shows, as the meter page displays them: the set frequency,
// the input level, the THD up to each harmonic, the total THD and each harmonic's level in
// dB. The report prints these texts as they stand and recomputes nothing. Index 0..7 is
// harmonic 2..9. Texts returned are valid until the next change of the readings.

#include <string_view>

namespace qm::report {

class ReportReadings {
  public:
    virtual ~ReportReadings() = default;
    virtual std::string_view txtFreqText() const = 0;
    virtual std::string_view LblLevelCaption() const = 0;
    virtual std::string_view lbltestCaption(int index) const = 0;
    virtual std::string_view lblThdCaption() const = 0;
    virtual std::string_view lblDbCaption(int index) const = 0;
};

}  // namespace qm::report
