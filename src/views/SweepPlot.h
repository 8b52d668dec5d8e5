#pragma once
// A plot of a sweep's results: one or more series of points against a horizontal axis that is
// logarithmic (frequency, Hz) or linear (level, dBFS), on a vertical axis that is
// logarithmic (distortion, %) or linear (level, dB). The axes' ranges follow the points
// handed to it; it draws what it is handed and nothing else. Window thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace qm::views {

enum class AxisScale { kLinear, kLogarithmic };

struct PlotSeries {
    QString name;
    QColor color;
    bool dashed = false;
    std::vector<QPointF>
        points;  // in the axes' units; points that a logarithmic axis cannot show are left out
};

class SweepPlot : public QWidget {
  public:
    explicit SweepPlot(QWidget* parent = nullptr);

    // The horizontal axis spans at least [xMin, xMax]; the units follow each axis's title.
    void SetAxes(AxisScale x, double xMin, double xMax, const QString& xTitle, AxisScale y,
                 const QString& yTitle);
    void SetSeries(std::vector<PlotSeries> series);
    const std::vector<PlotSeries>& series() const { return series_; }

    QSize sizeHint() const override { return {520, 240}; }
    QSize minimumSizeHint() const override { return {260, 140}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Range {
        double low = 0.0;
        double high = 1.0;
    };
    Range VerticalRange() const;
    double ToX(double x, const QRectF& area) const;
    double ToY(double y, const Range& range, const QRectF& area) const;
    void DrawGrid(QPainter& painter, const QRectF& area, const Range& yRange) const;
    void DrawLegend(QPainter& painter, const QRectF& area) const;

    AxisScale xScale_ = AxisScale::kLogarithmic;
    AxisScale yScale_ = AxisScale::kLinear;
    double xMin_ = 20.0;
    double xMax_ = 20000.0;
    QString xTitle_;
    QString yTitle_;
    std::vector<PlotSeries> series_;
};

}  // namespace qm::views
