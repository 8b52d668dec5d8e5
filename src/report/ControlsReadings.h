#pragma once
// The report's readings taken from the meter's controls (the window or PlainMeterControls).
// The controls interface has no reader of the input level's caption, so its owner hands one
// in. Both must outlive this object.

#include <functional>
#include <string_view>

#include "engine/MeterControls.h"
#include "report/ReportReadings.h"

namespace qm::report {

class ControlsReadings : public ReportReadings {
  public:
    ControlsReadings(const engine::MeterControls& controls, std::function<std::string_view()> levelCaption);

    std::string_view txtFreqText() const override;
    std::string_view LblLevelCaption() const override;
    std::string_view lbltestCaption(int index) const override;
    std::string_view lblThdCaption() const override;
    std::string_view lblDbCaption(int index) const override;

  private:
    const engine::MeterControls& controls_;
    std::function<std::string_view()> levelCaption_;
};

}  // namespace qm::report
