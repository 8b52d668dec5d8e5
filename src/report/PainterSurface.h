#pragma once
// The report's surface over a QPainter that is active on a QPrinter or a QPdfWriter: the
// report font, the device's page mapped to 8.5 x 11 inches, the first line 0.5 inch from
// the top. Tab stops are counted in character cells of the font. The painter stays the
// caller's; it must be active for as long as this surface is used.

#include <QFont>
#include <QString>

#include "report/ReportSurface.h"

class QPainter;

namespace qm::report {

class PainterSurface : public ReportSurface {
  public:
    explicit PainterSurface(QPainter& painter);

    bool Text(double inches, std::string_view text) override;
    bool NewLine() override;

    // Device units per inch across and down the mapped page.
    double xPerInch() const { return xPerInch_; }
    double yPerInch() const { return yPerInch_; }

  private:
    bool DeviceFailed() const;

    QPainter& painter_;
    double xPerInch_ = 1.0;
    double yPerInch_ = 1.0;
    double cellWidth_ = 1.0;  // device units
    double lineSpacing_ = 1.0;
    double ascent_ = 1.0;
    double top_ = 0.0;  // the current line's top, device units
};

}  // namespace qm::report
