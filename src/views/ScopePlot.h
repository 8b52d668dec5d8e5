#pragma once
// The scope: two periods of one channel's fundamental from a rising zero crossing, and under
// it the residual (the signal less its fitted fundamental), magnified by a 1-2-5 factor that
// makes it fill its pane, the factor written beside it. It draws what it is handed (the
// engine's ScopeTrace makes the trace); the paths are built when a picture arrives or the
// size changes, so that a paint only draws them. Window thread only.

#include <QPainterPath>
#include <QString>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qm::views {

// One trace to draw; the arrays are copied.
struct ScopePicture {
    const double* signal = nullptr;    // sample units
    const double* residual = nullptr;  // sample units, the same samples
    std::int32_t count = 0;
    double start = 0.0;          // picture time zero, in samples after signal[0]
    double periodSamples = 0.0;  // the fundamental's period (samples); 0 without one
    bool triggered = false;      // false: the samples are drawn across the width, free running
    int channel = 0;             // kLeftChannel or kRightChannel: the colour and the caption
    double frequencyHz = std::numeric_limits<double>::quiet_NaN();
};

class ScopePlot : public QWidget {
  public:
    static constexpr int kPeriods = 2;
    static constexpr int kDivisions = 8;  // time divisions: a quarter period each

    explicit ScopePlot(QWidget* parent = nullptr);

    void SetPicture(const ScopePicture& picture);
    void Clear();

    // The signal pane's half height (sample units, a 1-2-5 step of full scale 32768) and the
    // residual's magnification against it.
    double signalRange() const { return signalRange_; }
    double residualGain() const { return residualGain_; }
    QRectF signalArea() const { return signalArea_; }
    QRectF residualArea() const { return residualArea_; }
    const QString& signalCaption() const { return signalCaption_; }
    const QString& residualCaption() const { return residualCaption_; }
    // Widget x of picture time t (samples after the trigger).
    double TimeToX(double samples) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Relayout();
    void RebuildPaths();
    void RebuildCaptions();
    void PaintPane(QPainter& painter, const QRectF& area, const QPainterPath& path,
                   const QString& caption) const;

    std::vector<double> signal_;
    std::vector<double> residual_;
    double start_ = 0.0;
    double periodSamples_ = 0.0;
    bool triggered_ = false;
    int channel_ = 0;
    double frequencyHz_ = std::numeric_limits<double>::quiet_NaN();
    double signalPeak_ = 0.0;
    double residualPeak_ = 0.0;
    double signalRange_ = 32768.0;
    double residualGain_ = 1.0;
    QRectF signalArea_;
    QRectF residualArea_;
    QPainterPath signalPath_;
    QPainterPath residualPath_;
    QString signalCaption_;
    QString residualCaption_;
};

}  // namespace qm::views
