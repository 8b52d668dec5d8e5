#pragma once
// The spectrum plot: levels (dBFS) over a logarithmic frequency axis from 10 Hz to half the
// sample rate, one trace per channel (left, right or both, in their colours), with the
// fundamental and harmonics 2 to 9 marked, the noise floor drawn as a line (or, while other
// tones play, those tones marked instead), a hold of the
// peaks, and a readout of the frequency under the cursor with the traces' levels there: the
// mouse moves the cursor, and so do the keys while the plot has the focus. The levels read
// in dBFS, or on a calibrated input in dBV or dBu.
//
// It draws what it is handed and computes no spectrum. Cheap to keep up to date: the grid
// and labels are painted once into a picture of their own (again only after a resize, a font
// or a range change); a new spectrum reduces its bins to one level per pixel column and
// builds the traces' paths once, so that a paint only draws them; a new spectrum repaints the
// plot area, a mouse move only the readout and the two cursor columns. Buffers grow only when
// the number of bins or the width grows. Window thread only.

#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "views/LogFrequencyAxis.h"

namespace qm::views {

inline constexpr int kHarmonicMarks = 8;   // harmonics 2 to 9
inline constexpr int kOtherToneMarks = 4;  // tones beside the fundamental

// What a channel's marks show; NaN where there is nothing to mark.
struct SpectrumMarks {
    double fundamentalHz = std::numeric_limits<double>::quiet_NaN();
    double fundamentalDbfs = std::numeric_limits<double>::quiet_NaN();  // dB re a full-scale sine
    std::array<double, kHarmonicMarks> harmonicsDbc{
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // The noise floor as the trace shows it: the level of one bin of the noise (dBFS).
    double floorDbfs = std::numeric_limits<double>::quiet_NaN();
    // Other tones playing beside the fundamental, marked as tones (hz, dBFS), up to four;
    // while there are any, the channel has no noise floor to draw (floorDbfs NaN).
    std::array<std::pair<double, double>, kOtherToneMarks> otherTones{};
    int otherToneCount = 0;
};

class FrequencyPlot : public QWidget {
  public:
    enum class Shown { kLeft, kRight, kBoth };
    static constexpr double kLowHz = 10.0;
    static constexpr double kDefaultBottomDbfs = -160.0;
    static constexpr double kDefaultTopDbfs = 0.0;

    // A placed mark: where its triangle points and where its label went (an empty rectangle
    // when the label found no free place and is left out). A label moved away from its
    // triangle is tied to it by a leader line. A label keeps its place from refresh to refresh
    // until the layout changes (a resize, the range, the rate, the channels shown) or the place
    // is no longer free.
    struct Mark {
        int channel = 0;
        int harmonic = 1;    // 1 for the fundamental, 0 for another tone
        int otherTone = -1;  // another tone's place in the marks handed over (0 ...)
        QPointF at;          // the level at the component's frequency
        QString label;
        QRectF labelRect;
        bool leader = false;
    };

    explicit FrequencyPlot(QWidget* parent = nullptr);

    // The axis runs from 10 Hz to half this rate (Hz).
    void SetSampleRate(double sampleRate);
    double sampleRate() const { return sampleRate_; }
    // The level axis (dBFS), bottom < top; a range of less than 10 dB is widened to 10 dB.
    void SetLevelRange(double bottomDbfs, double topDbfs);
    double bottomDbfs() const { return bottomDbfs_; }
    double topDbfs() const { return topDbfs_; }
    void SetShown(Shown shown);
    Shown shown() const { return shown_; }
    // The levels as the axis, the readout and the labels show them: in the unit named (on a
    // calibrated input "dBV" or "dBu"), `offsetDb` added to each level in dBFS (the level of a
    // full-scale sine in that unit); an empty name, or an offset that is not finite: dBFS.
    // The range and the traces stay in dBFS.
    void SetLevelUnit(const QString& unit, double offsetDb);
    const QString& levelUnit() const { return unit_; }
    double levelOffsetDb() const { return unitOffsetDb_; }
    // The level axis's labels as drawn: each one's text (a level in the unit shown) and where it
    // goes, its middle at the height of its level.
    std::vector<std::pair<QString, QRectF>> LevelLabels() const;

    // A channel's spectrum: levels[k] in dBFS at k x binHz (Hz), k < bins; copied. Levels of
    // -infinity or NaN (silence) lie at the bottom. Raises the channel's peak hold.
    void SetSpectrum(int channel, const double* levels, std::int32_t bins, double binHz);
    // The same from mean squares per bin (sample units squared, each read as a sine whose
    // peak falls on that bin) and the mean square of a full-scale sine: no logarithm per bin.
    void SetSpectrumPower(int channel, const double* meanSquare, std::int32_t bins, double binHz,
                          double fullScaleMeanSquare);
    // Forgets both channels' spectra, marks and holds (a restart of the streams).
    void Clear();
    void SetMarks(int channel, const SpectrumMarks& marks);
    // The hold of the peaks, drawn as a lighter trace behind each channel's; clearing starts
    // it again from the latest spectrum.
    void SetHoldShown(bool shown);
    bool holdShown() const { return holdShown_; }
    void ClearHold();

    // The plot's own mapping, in widget pixels: frequency (Hz) to x and back, level (dBFS)
    // to y and back, within plotArea().
    double FrequencyToX(double hz) const { return axis_.ToX(hz); }
    double XToFrequency(double x) const { return axis_.ToHz(x); }
    double LevelToY(double dbfs) const;
    double YToLevel(double y) const;
    QRectF plotArea() const { return plotArea_; }
    const LogFrequencyAxis& frequencyAxis() const { return axis_; }

    // What is drawn, for the window's file menu and for tests: the level of a channel's trace
    // and of its hold in the pixel column at x (dBFS; NaN outside the plot or without a
    // spectrum), the marks placed, and the readout's text.
    double TraceLevelAt(int channel, double x) const;
    // The latest spectrum of a channel as handed in: per bin, re a full-scale sine's mean
    // square (empty before the first), and the bins' spacing (Hz).
    const std::vector<double>& spectrumPower(int channel) const {
        return traces_[static_cast<std::size_t>(channel)].power;
    }
    double spectrumBinHz(int channel) const { return traces_[static_cast<std::size_t>(channel)].binHz; }
    double HeldLevelAt(int channel, double x) const;
    const std::vector<Mark>& marks() const { return marks_; }
    // The noise floors' labels, where they went (empty when not drawn).
    const std::array<QRectF, 2>& floorLabels() const { return floorLabels_; }
    // Whether a rectangle (widget pixels) is crossed by a trace, or a hold, that is drawn (as
    // they were when the marks were last placed).
    bool CrossesTraces(const QRectF& rect) const;
    const QString& readoutText() const { return readout_; }
    // The cursor's place (widget x; -1 without a cursor). Left and Right move it a pixel
    // column (with Shift ten), Home and End to the axis's ends, Escape hides it; from no cursor
    // the keys start it at the middle.
    double cursorX() const { return cursorX_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Which bins a pixel column covers; a column narrower than a bin reads between the two
    // bins around its frequency (first = the lower bin, fraction = the weight of the upper).
    struct Column {
        std::int32_t first = 0;
        std::int32_t last = -1;
        float fraction = 0.0f;
    };
    struct Trace {
        std::vector<double> power;  // per bin, re a full-scale sine's mean square
        std::vector<double> held;
        double binHz = 0.0;
        std::int32_t bins = 0;
        std::vector<Column> columns;
        std::vector<float> columnLevels;  // dBFS per pixel column (NaN: nothing)
        std::vector<float> heldColumns;
        QPainterPath path;
        QPainterPath heldPath;
        SpectrumMarks marks;
    };

    template <typename RatioOfBin>
    void TakeSpectrum(int channel, std::int32_t bins, double binHz, RatioOfBin ratioOfBin);
    bool IsShown(int channel) const;
    void Relayout();
    void RebuildColumns(Trace& trace);
    void RebuildTrace(Trace& trace);
    void RebuildMarks();
    void RebuildBackground();
    // Where a label was placed at the refresh before: about the middle of its text, its top,
    // and where its mark then was.
    struct KeptLabel {
        QPointF markAt;
        double centreX = 0.0;
        double top = 0.0;
    };
    using Leaders = std::vector<std::pair<QPointF, QPointF>>;
    static std::size_t KeptIndex(const Mark& mark);
    void ForgetLabelPlaces();
    QPointF LeaderFrom(const Mark& mark) const;
    bool LeaderCrosses(const Mark& mark, const QRectF& rect, const Leaders& leaders) const;
    void TakePlace(Mark& mark, const QRectF& rect, std::vector<QRectF>& taken, Leaders& leaders) const;
    bool KeepLabel(Mark& mark, std::vector<QRectF>& taken, Leaders& leaders) const;
    void PlaceLabel(Mark& mark, std::vector<QRectF>& taken, Leaders& leaders) const;
    void PlaceFloorLabels(std::vector<QRectF>& taken);
    void RebuildOccupied();
    QString FloorText(int channel) const;
    QString LevelInUnit(double dbfs, int decimals) const;  // "-13.98 dBV"
    double MarkSize() const;                               // the triangles' side, pixels
    void PaintTraces(QPainter& painter) const;
    void PaintMarks(QPainter& painter) const;
    void SetCursor(double x, double y);
    QRectF CursorStrip(double x) const;
    void UpdateReadout();

    double sampleRate_ = 48000.0;
    double bottomDbfs_ = kDefaultBottomDbfs;
    double topDbfs_ = kDefaultTopDbfs;
    Shown shown_ = Shown::kBoth;
    bool holdShown_ = true;
    std::array<Trace, 2> traces_;
    std::vector<Mark> marks_;
    // Per channel: the fundamental's and each harmonic's label, then each other tone's.
    std::array<std::optional<KeptLabel>, 2 * (kHarmonicMarks + 1 + kOtherToneMarks)> kept_;
    std::array<QRectF, 2> floorLabels_;
    std::vector<std::pair<float, float>> occupied_;  // per pixel column: the rows traces cover
    LogFrequencyAxis axis_;
    QRectF plotArea_;
    QRectF readoutArea_;
    QPixmap background_;
    bool backgroundDirty_ = true;
    int backgroundTheme_ = -1;  // the plots' theme the picture was painted in
    double cursorX_ = -1.0;     // widget x of the mouse in the plot; -1 outside
    double cursorY_ = -1.0;
    QString readout_;
    QString unit_ = "dBFS";
    double unitOffsetDb_ = 0.0;
};

}  // namespace qm::views
