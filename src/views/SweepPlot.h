#pragma once
// A plot of a sweep's results: one or more series of points against a horizontal axis that is
// logarithmic (frequency, Hz) or linear (level, dBFS), on a vertical axis that is
// logarithmic (distortion, %) or linear (level, dB). The axes' ranges follow the points
// handed to it; it draws what it is handed and nothing else. Its margins, legend (above the
// plot, in as many rows as it needs) and titles follow the font, so that no text is cut or
// covers a curve. A cursor reads the series' values at one of the points: the mouse moves it
// to the point nearest it sideways, the keys step it from point to point. Window thread only.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <limits>
#include <utility>
#include <vector>

namespace qm::views {

enum class AxisScale { kLinear, kLogarithmic };

enum class PlotMarker { kCircle, kSquare };

struct PlotSeries {
    QString name;
    QColor color;  // as drawn on the light ground; lighter on the dark one
    bool dashed = false;
    std::vector<QPointF>
        points;  // in the axes' units; points that a logarithmic axis cannot show are left out
    PlotMarker marker = PlotMarker::kCircle;
    double lineWidth = 1.6;  // pixels
    // A channel's curve (0 left, 1 right; -1 none): drawn in the channel's colours of the
    // theme shown, SeriesColor(channel, shade), in place of `color`.
    int channel = -1;
    int shade = 0;
};

// The colour a series is drawn in, in the theme shown.
QColor ShownColor(const PlotSeries& series);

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

    // The cursor: a dashed line at a place on the horizontal axis where the series have points,
    // with a box of readings in the plot beside it, the place first, then each series' value
    // there in its colour ("THD left  0.0123 %"); a series without a point there reads between
    // its two points around the place, on the axes' scales, and one that does not reach the
    // place is left out. The mouse moves it to the points' place nearest it sideways and hides
    // it as it leaves; Left and Right step it to the place before or after, Home and End to the
    // first and the last, Escape hides it. It stays at its place as the series grow.
    // NaN: no cursor.
    double cursorX() const { return cursorX_; }
    // To the points' place nearest x (the axis's units, nearest on its scale); NaN hides it.
    void SetCursorX(double x);
    // The places the cursor can stand at: every point's place, in order along the axis.
    std::vector<double> CursorPlaces() const;
    // The readout's lines as drawn, and where the box of them goes (empty without a cursor).
    const QStringList& readoutLines() const { return readout_; }
    QRectF readoutRect() const;
    // A series' value at the place x, as the readout reads it; NaN when it has none there.
    double SeriesValueAt(const PlotSeries& series, double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Range {
        double low = 0.0;
        double high = 1.0;
    };
    static bool Shown(AxisScale scale, double value);  // whether the axis can show the value
    static double Scaled(AxisScale scale, double value);
    Range VerticalRange() const;
    double ToX(double x, const QRectF& area) const;
    double ToY(double y, const Range& range, const QRectF& area) const;
    void DrawGrid(QPainter& painter, const QRectF& area, const Range& yRange) const;
    std::vector<std::pair<double, QRectF>> YLabels(const QRectF& area, const Range& yRange) const;
    std::vector<double> YGridLines(const QRectF& area, const Range& yRange) const;
    void DrawLegend(QPainter& painter) const;
    void DrawNote(QPainter& painter, const QRectF& area) const;
    void DrawSeries(QPainter& painter, const PlotSeries& s, const QRectF& area, const Range& yRange) const;
    double LegendHeight(double width) const;
    QString ShownNote() const;
    double FromX(double px, const QRectF& area) const;
    void UpdateReadout();
    void DrawCursor(QPainter& painter, const QRectF& area, const Range& yRange) const;
    // The readout's lines laid out in columns that fit the plot's height: each line's place.
    std::vector<QRectF> ReadoutLayout() const;

    AxisScale xScale_ = AxisScale::kLogarithmic;
    AxisScale yScale_ = AxisScale::kLinear;
    double xMin_ = 20.0;
    double xMax_ = 20000.0;
    QString xTitle_;
    QString yTitle_;
    std::vector<PlotSeries> series_;
    double noteFromX_ = 0.0;
    QString note_;
    double cursorX_ = std::numeric_limits<double>::quiet_NaN();
    QStringList readout_;
    std::vector<int> readoutSeries_;  // per line of the readout: its series (-1: the place)
};

}  // namespace qm::views
