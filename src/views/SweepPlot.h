#pragma once
// A plot of a sweep's results: one or more series of points against a horizontal axis that is
// logarithmic (frequency, Hz) or linear (level, dBFS), on a vertical axis that is
// logarithmic (distortion, %) or linear (level, dB). The axes' ranges follow the points
// handed to it; it draws what it is handed and nothing else. Its margins, legend (above the
// plot, in as many rows as it needs) and titles follow the font, so that no text is cut or
// covers a curve. Window thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace qm::views {

enum class AxisScale { kLinear, kLogarithmic };

enum class PlotMarker { kCircle, kSquare };

struct PlotSeries {
    QString name;
    QColor color;
    bool dashed = false;
    std::vector<QPointF>
        points;  // in the axes' units; points that a logarithmic axis cannot show are left out
    PlotMarker marker = PlotMarker::kCircle;
    double lineWidth = 1.6;  // pixels
};

class SweepPlot : public QWidget {
  public:
    explicit SweepPlot(QWidget* parent = nullptr);

    // The horizontal axis spans at least [xMin, xMax]; the units follow each axis's title.
    void SetAxes(AxisScale x, double xMin, double xMax, const QString& xTitle, AxisScale y,
                 const QString& yTitle);
    // The series, the first drawn on top of the others.
    void SetSeries(std::vector<PlotSeries> series);
    const std::vector<PlotSeries>& series() const { return series_; }
    // A note on the part of the horizontal axis from `fromX` on, where the series have no
    // points to show (for example a THD whose harmonics lie above the band): that part shaded,
    // the note among the legend's entries; none when the note is empty.
    void SetNoteFrom(double fromX, const QString& note);
    const QString& note() const { return note_; }

    // Where things are drawn, in widget pixels: the plot's area, each legend entry, the note,
    // and the two axis titles (the vertical one before its rotation).
    QRectF plotArea() const;
    std::vector<QRectF> legendRects() const;
    QRectF noteRect() const;
    QRectF xTitleRect() const;
    QRectF yTitleRect() const;
    // The vertical axis's labels as drawn: their values and where each text goes. As many as
    // the plot's height has room for, one and a half lines apart at the least.
    std::vector<std::pair<double, QRectF>> yLabels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    std::vector<std::pair<double, QRectF>> YLabels(const QRectF& area, const Range& yRange) const;
    void DrawLegend(QPainter& painter) const;
    void DrawNote(QPainter& painter, const QRectF& area) const;
    void DrawSeries(QPainter& painter, const PlotSeries& s, const QRectF& area, const Range& yRange) const;
    double LegendHeight(double width) const;
    QString ShownNote() const;

    AxisScale xScale_ = AxisScale::kLogarithmic;
    AxisScale yScale_ = AxisScale::kLinear;
    double xMin_ = 20.0;
    double xMax_ = 20000.0;
    QString xTitle_;
    QString yTitle_;
    std::vector<PlotSeries> series_;
    double noteFromX_ = 0.0;
    QString note_;
};

}  // namespace qm::views
