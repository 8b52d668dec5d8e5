/*
 * Builds the meter page and keeps what it shows apart from the widgets that show it. Setters for
 * captions, levels and lock colours store the new value and start a short single-shot timer; when
 * it fires, RefreshDisplay copies the stored values to the widgets, so fast updates are merged
 * into one repaint. Caption getters read the stored text, which may be ahead of the screen. Check
 * boxes, enabled states and the generator's lamp are written at once. The frames are built once in
 * the constructor, and PlaceFrames only moves them between the narrow and the wide arrangement.
 * Clicks go to the options object or to callbacks, and do nothing while these are not set.
 */
#include "app/meter/MeterPage.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controls/LampWidget.h"
#include "app/controls/ScreenFit.h"
#include "app/controls/WindowControls.h"
#include "app/meter/ImdFrame.h"
#include "app/meter/MeterOptions.h"
#include "app/meter/StandardReadingsFrame.h"

namespace qm::app {

namespace {

constexpr int kFrequencyRefreshMs = 250;  // the automatic frequency's readout
constexpr int kDisplayRefreshMs = 100;    // readings reach the widgets at most 10 times a second

constexpr std::array<const char*, 8> kOrderNames = {"2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};

QProgressBar* LevelBar(const QString& name) {
    auto* p = new QProgressBar;
    p->setObjectName(name);
    p->setRange(0, 32760);
    p->setValue(0);
    p->setTextVisible(false);
    p->setMinimumWidth(200);
    return p;
}

QLabel* PercentLabel(const QString& name, const char* text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Sized for the word "Muted" and not for the starting text, so the row does not shift when the
    // caption changes between figures and a word.
    label->setFixedSize(label->fontMetrics().horizontalAdvance("Muted") + 8,
                        label->fontMetrics().height() + 4);
    return label;
}

// The THD figure: a reading label in a large bold font at its smallest, whose font grows with
// the label when the frame is given more room (a window the user enlarged).
class FittingFigure : public QLabel {
  public:
    FittingFigure(const QString& name, const QString& tip) {
        // The look of the other readings: a sunken panel of their colour.
        setObjectName(name);
        setToolTip(tip);
        setTextFormat(Qt::PlainText);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xF0));
        setPalette(p);
        setText("0");
        base_ = font();
        base_.setPointSizeF(base_.pointSizeF() * 2.2);
        base_.setBold(true);
        setFont(base_);
        setAlignment(Qt::AlignCenter);
        const QFontMetrics fm(base_);
        // Measured with the enlarged bold font, so base_ must have its final size and weight
        // before this. The result serves both as the minimum size and as the reference for
        // scaling.
        smallest_ = QSize(fm.horizontalAdvance(kWidest) + 16, fm.height() + 12);
        setMinimumSize(smallest_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Both hints stay at the smallest size whatever the current font. If they followed the grown
    // text, the layout would take the larger figure as a minimum and the window could not be made
    // small again.
    QSize sizeHint() const override { return smallest_; }
    QSize minimumSizeHint() const override { return smallest_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The smaller of the two ratios is used so that the figure fits both ways. With a smallest
        // size of 100 x 40, a label of 300 x 80 gives min(3, 2) = 2, hence twice the base font.
        const double scale = std::min(static_cast<double>(width()) / smallest_.width(),
                                      static_cast<double>(height()) / smallest_.height());
        QFont grown = base_;
        // Scaling starts from base_ and not from the current font, so repeated resizing does not
        // add up; the lower bound of 1 keeps the figure from shrinking below its base size.
        grown.setPointSizeF(base_.pointSizeF() * std::max(1.0, scale));
        if (grown.pointSizeF() != font().pointSizeF()) {
            setFont(grown);
        }
    }

  private:
    static constexpr const char* kWidest = "000.0000";
    QFont base_;
    QSize smallest_;
};

}  // namespace

MeterPage::MeterPage(QWidget* parent) : QWidget(parent) {
    setObjectName("meterPage");
    displayTimer_ = new QTimer(this);
    // Single-shot, so nothing runs while no value changes; the next change starts it again.
    displayTimer_->setSingleShot(true);
    displayTimer_->setInterval(kDisplayRefreshMs);
    connect(displayTimer_, &QTimer::timeout, this, &MeterPage::RefreshDisplay);

    grid_ = new QGridLayout(this);
    // The builders return widgets without a parent; they become the page's children when
    // PlaceFrames puts them in the grid. PlaceFrames therefore comes last, once every frame and
    // the command row exist.
    setupFrame_ = BuildSetupFrame();
    thdFrame_ = BuildThdFrame();
    meterBinNote_ = BuildMeterBinNote();
    measurementsFrame_ = BuildMeasurementsFrame();
    levelsFrame_ = BuildLevelsFrame();
    standardReadings_ = new StandardReadingsFrame;
    imdFrame_ = new ImdFrame;
    standardReadings_->SetImdFrame(imdFrame_);
    commandRow_ = BuildCommandRow();
    PlaceFrames();
}

// Narrow: every frame under the one before, the THD beside the setup. Wide: the readings in
// the first column, the THD, the levels and the command in a second one beside them, so that
// the page is about half as high.
void MeterPage::SetWide(bool wide) {
    if (wide == wide_) {
        return;
    }
    wide_ = wide;
    PlaceFrames();
    InvalidateLayoutsUp(*this);  // the window's size hint follows at once
}

void MeterPage::PlaceFrames() {
    // Everything is taken out before it is placed again, since a widget added a second time would
    // otherwise have two cells in the grid. Taking out leaves the widgets themselves alive, with
    // their values and their hidden or shown state. On the first call the grid is still empty and
    // this does nothing.
    for (QWidget* frame : {setupFrame_, thdFrame_, meterBinNote_, measurementsFrame_, levelsFrame_,
                           static_cast<QWidget*>(standardReadings_), static_cast<QWidget*>(imdFrame_)}) {
        grid_->removeWidget(frame);
    }
    grid_->removeItem(commandRow_);
    for (int row = 0; row < 8; ++row) {
        grid_->setRowStretch(row, 0);
    }
    grid_->addWidget(setupFrame_, 0, 0);
    grid_->addWidget(thdFrame_, 0, 1);
    grid_->addWidget(meterBinNote_, 1, 0, 1, 2);  // hidden unless the tone lies off the meter's bins
    if (wide_) {
        grid_->addWidget(measurementsFrame_, 2, 0);
        // Aligned to the top, the levels keep their own height instead of being stretched to that
        // of the measurements beside them.
        grid_->addWidget(levelsFrame_, 2, 1, Qt::AlignTop);
        grid_->addWidget(standardReadings_, 3, 0, 2, 1);
        grid_->addWidget(imdFrame_, 5, 0);
        // Spans rows 3 to 5, the same rows as the standard readings (3 and 4) and the
        // intermodulation frame (5) together, so the button sits level with the bottom of the
        // first column.
        grid_->addLayout(commandRow_, 3, 1, 3, 1, Qt::AlignBottom);
    } else {
        grid_->addWidget(measurementsFrame_, 2, 0, 1, 2);
        grid_->addWidget(levelsFrame_, 3, 0, 1, 2);
        grid_->addWidget(standardReadings_, 4, 0, 1, 2);
        grid_->addWidget(imdFrame_, 5, 0, 1, 2);
        grid_->addLayout(commandRow_, 6, 0, 1, 2);
    }
    // More height goes to the first row, the THD's, whose figure grows with it.
    grid_->setRowStretch(0, 1);
    // More width than the frames ask for goes to the THD's column, whose figure grows with it.
    grid_->setColumnStretch(0, 0);
    grid_->setColumnStretch(1, 1);
}

// The page's own command, at its lower right, above the window's Exit button.
QLayout* MeterPage::BuildCommandRow() {
    auto* row = new QHBoxLayout;
    cmdPrint_ = new QPushButton("&Print");
    cmdPrint_->setObjectName("cmdPrint");
    cmdPrint_->setToolTip("Print the readings shown on this page");
    // Stays disabled until SetPrintCommand supplies something to call. The click handler looks up
    // print_ at the time of the click, so the command can be set or replaced after the page is
    // built.
    cmdPrint_->setEnabled(false);
    connect(cmdPrint_, &QPushButton::clicked, this, [this] {
        if (print_) {
            print_();
        }
    });
    row->addStretch(1);
    row->addWidget(cmdPrint_);
    return row;
}

// An empty function takes the command away and disables the button again.
void MeterPage::SetPrintCommand(std::function<void()> print) {
    print_ = std::move(print);
    cmdPrint_->setEnabled(static_cast<bool>(print_));
}

QWidget* MeterPage::BuildSetupFrame() {
    auto* frame = new QGroupBox("Setup Frequency");
    frame->setObjectName("frameSetupFrequency");
    auto* setup = new QGridLayout(frame);
    txtFreq_ = NumberBox("txtFreq", Q(txtFreqText_));
    // textChanged is also emitted when ShowFrequency writes the box itself; settingTxtFreq_ marks
    // that case, so the page's own writing is not taken for typing. Text typed by the user is
    // stored without marking it dirty, because the box already shows it.
    connect(txtFreq_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!settingTxtFreq_) {
            txtFreqText_ = S(t);  // the user's text is the expected frequency at once
        }
    });
    chkAuto_ = new QCheckBox("Auto");
    chkAuto_->setObjectName("chkAuto");
    chkBaseline_ = new QCheckBox("Apply Baseline");
    chkBaseline_->setObjectName("chkBaseline");
    cmdBaseline_ = new QPushButton("Set Baseline");
    cmdBaseline_->setObjectName("cmdBaseline");
    // Connected to clicked and not to toggled, so the handler runs for clicks but not when the
    // state is set from code through SetChkAutoChecked. The same holds for the baseline box below.
    connect(chkAuto_, &QCheckBox::clicked, this, [this] {
        if (options_ != nullptr) {
            options_->OnChkAutoClick();
        }
    });
    connect(chkBaseline_, &QCheckBox::clicked, this, [this] {
        if (options_ != nullptr) {
            options_->OnChkBaselineClick();
        }
    });
    connect(cmdBaseline_, &QPushButton::clicked, this, [this] {
        if (options_ != nullptr) {
            options_->OnCmdBaselineClick();
        }
    });
    setup->addWidget(new QLabel("Frequency in Hz:"), 0, 0);
    setup->addWidget(txtFreq_, 0, 1);
    setup->addWidget(chkAuto_, 0, 2);
    setup->addWidget(chkBaseline_, 1, 0, 1, 2);
    setup->addWidget(cmdBaseline_, 1, 2);
    // A larger frame keeps its fields together at its upper left.
    setup->setColumnStretch(3, 1);
    setup->setRowStretch(2, 1);
    return frame;
}

QWidget* MeterPage::BuildThdFrame() {
    auto* frame = new QGroupBox("THD %");
    frame->setObjectName("frameThd");
    auto* layout = new QVBoxLayout(frame);
    lblThd_.label = new FittingFigure("lblThd", "Total harmonic distortion in percent");
    // The stored text has to start equal to what the label shows. SetCaption compares with the
    // stored text only, so a mismatch could leave a first caption unshown.
    lblThd_.text = "0";
    layout->addWidget(lblThd_.label);
    return frame;
}

// Under the THD box, across the page, shown only while the meter's tone lies between its bins.
QWidget* MeterPage::BuildMeterBinNote() {
    auto* note = new QFrame;
    note->setObjectName("frameMeterBinNote");
    note->setFrameShape(QFrame::StyledPanel);
    note->setAutoFillBackground(true);
    QPalette palette = note->palette();
    palette.setColor(QPalette::Window, QColor(255, 248, 214));  // a pale yellow: a note, not a fault
    palette.setColor(QPalette::WindowText, Qt::black);
    note->setPalette(palette);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(8, 4, 8, 4);
    lblMeterBinNote_ = new QLabel;
    lblMeterBinNote_->setObjectName("lblMeterBinNote");
    lblMeterBinNote_->setTextFormat(Qt::PlainText);
    lblMeterBinNote_->setWordWrap(true);
    // It wraps to the width the page's columns give it, never widening the page itself.
    lblMeterBinNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblMeterBinNote_->setMinimumWidth(200);
    cmdMeterBins_ = new QPushButton("Put Tones on the Bins");
    cmdMeterBins_->setObjectName("cmdMeterBins");
    cmdMeterBins_->setToolTip(
        " Check \"On the Meter's Bins\" on the generator page: its fixed tones move to the nearest even "
        "bin ");
    connect(cmdMeterBins_, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the button does nothing while no command is set.
        if (meterBinsCommand_) {
            meterBinsCommand_();
        }
    });
    row->addWidget(lblMeterBinNote_, 1);
    row->addWidget(cmdMeterBins_, 0, Qt::AlignVCenter);
    // Hidden from the start; a hidden widget takes no room in the grid, so the page closes up
    // where the note would be.
    note->setVisible(false);
    meterBinNote_ = note;
    return note;
}

void MeterPage::ShowMeterBinNote(double leakagePercent, bool offer) {
    // Written as a negation so that a NaN hides the note just as zero and negative values do.
    if (!(leakagePercent > 0.0)) {
        meterBinNote_->setVisible(false);
        return;
    }
    // Two significant digits are enough for an estimate: 0.01234 appears as "0.012 %".
    lblMeterBinNote_->setText(
        QString("Between the meter's bins: its block is not windowed, so this tone's leakage adds about %1 % "
                "to the THD box and the orders. The Standard Readings below are exact.")
            .arg(QString::number(leakagePercent, 'g', 2)));
    SetMeterBinOffer(offer);
    meterBinNote_->setVisible(true);
}

bool MeterPage::meterBinNoteShown() const {
    // Asks whether the note itself was hidden. isVisible would also be false while the page or its
    // window is not on screen, although the note is switched on.
    return !meterBinNote_->isHidden();
}

void MeterPage::SetMeterBinOffer(bool offer) {
    cmdMeterBins_->setVisible(offer);
}

// Two rows of four orders: the THD up to each order and each harmonic's level.
QWidget* MeterPage::BuildMeasurementsFrame() {
    auto* frame = new QGroupBox("Measurements");
    frame->setObjectName("frameMeasurements");
    auto* m = new QGridLayout(frame);
    m->setHorizontalSpacing(10);
    for (int row = 0; row < 2; ++row) {
        // Each block of four orders takes three grid rows, with the dividing line between them:
        // rows 0 to 2, the line in row 3, then rows 4 to 6.
        const int top = row * 4;
        if (row == 1) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            m->addWidget(line, 3, 0, 1, 5);
        }
        m->addWidget(new QLabel("Order:"), top, 0);
        m->addWidget(new QLabel("Distortion Percent:"), top + 1, 0);
        m->addWidget(new QLabel("Level dB:"), top + 2, 0);
        for (int col = 0; col < 4; ++col) {
            // The index counts from the second harmonic, so entry i belongs to harmonic i + 2: row
            // 1, column 2 gives 6, the "8th". The same index is used by the caption setters and
            // getters.
            const int i = row * 4 + col;
            auto* order = new QLabel(kOrderNames[static_cast<std::size_t>(i)]);
            order->setAlignment(Qt::AlignCenter);
            QFont bold = order->font();
            bold.setBold(true);
            order->setFont(bold);
            m->addWidget(order, top, col + 1);
            auto& test = lbltest_[static_cast<std::size_t>(i)];
            test.label = ReadingLabel(QString("lbltest_%1").arg(i), "THD up to and including this harmonic");
            test.text = "0";
            m->addWidget(test.label, top + 1, col + 1);
            auto& db = lblDb_[static_cast<std::size_t>(i)];
            db.label =
                ReadingLabel(QString("lblDb_%1").arg(i), i == 3 ? "Individual Signal Strenth in dB"
                                                                : "Individual Harmonic Strength in dB");
            db.text = "0";
            m->addWidget(db.label, top + 2, col + 1);
        }
    }
    m->setColumnStretch(5, 1);  // the values stay beside their captions in a wider frame
    return frame;
}

QWidget* MeterPage::BuildLevelsFrame() {
    auto* frame = new QGroupBox("Levels");
    frame->setObjectName("frameLevels");
    auto* lv = new QGridLayout(frame);
    prgADC_ = LevelBar("prgADC");
    lblLevel_.label = PercentLabel("LblLevel", "1");
    lblLevel_.text = "1";
    prgDAC_ = LevelBar("prgDAC");
    lblDACLevel_.label = PercentLabel("lblDACLevel", "100");
    lblDACLevel_.text = "100";
    lv->addWidget(new QLabel("Meter Input:"), 0, 0);
    lv->addWidget(prgADC_, 0, 1);
    lv->addWidget(lblLevel_.label, 0, 2);
    lv->addWidget(new QLabel("%"), 0, 3);
    lv->addWidget(new QLabel("Meter Out:"), 1, 0);
    lv->addWidget(prgDAC_, 1, 1);
    lv->addWidget(lblDACLevel_.label, 1, 2);
    lv->addWidget(new QLabel("%"), 1, 3);
    auto* lamps = new QHBoxLayout;
    picLocked_ = new LampWidget("picLocked");
    picGenOn_ = new LampWidget("picGenOn");
    picGenOn_->setToolTip("The function generator is playing");
    lamps->addWidget(picLocked_);
    lamps->addWidget(new QLabel("Locked"));
    lamps->addSpacing(16);
    lamps->addWidget(picGenOn_);
    lamps->addWidget(new QLabel("Gen On"));
    lamps->addSpacing(16);
    chkMuteOutput_ = new QCheckBox("Mute Meter Ouptut");
    chkMuteOutput_->setObjectName("chkMuteOutput");
    chkMuteOutput_->setToolTip(
        " Mute Sound Card Output from Meter. Must be checked if using the Function Generator and Meter at "
        "the "
        "same time ");
    lamps->addWidget(chkMuteOutput_);
    lamps->addStretch(1);
    lv->addLayout(lamps, 2, 0, 1, 4);
    lv->setColumnStretch(1, 1);
    return frame;
}

// Puts "-" in place of the figures, so that old readings are not taken for current ones, and
// empties both bars. The frequency text is left as it is, because it may be the user's own entry.
void MeterPage::ShowNoSound() {
    SetPrgADCValue(0);
    SetPrgDACValue(0);
    SetLblLevelCaption("-");
    SetLblDACLevelCaption("-");
    SetPicLockedColor(engine::kLampRed);
    SetLblThdCaption("-");
    for (int i = 0; i < engine::kOrders; ++i) {
        SetLbltestCaption(i, "-");
        SetLblDbCaption(i, "-");
    }
    standardReadings_->ShowNone();
    // Shown at once instead of after the timer's delay. The timer started by the setters above may
    // still fire, but then finds no caption left to write.
    RefreshDisplay();
}

void MeterPage::ScheduleDisplay() {
    // A running timer is left alone. Restarting it at each change would put the display off for as
    // long as values arrive faster than its interval.
    if (!displayTimer_->isActive()) {
        displayTimer_->start();
    }
}

void MeterPage::RefreshDisplay() {
    const auto show = [](Caption& caption) {
        // Only captions changed since the last refresh are written, which spares the labels
        // needless layout and painting.
        if (caption.dirty) {
            caption.dirty = false;
            caption.label->setText(Q(caption.text));
        }
    };
    for (auto& c : lbltest_) {
        show(c);
    }
    for (auto& c : lblDb_) {
        show(c);
    }
    show(lblThd_);
    show(lblLevel_);
    show(lblDACLevel_);
    ShowFrequency();
    // A progress bar ignores a value outside its range and keeps the old one, so a negative level
    // is shown as 0; otherwise the bar would stay at its last reading.
    prgADC_->setValue(prgADCValue_ < 0 ? 0 : prgADCValue_);
    prgDAC_->setValue(prgDACValue_ < 0 ? 0 : prgDACValue_);
    picLocked_->SetColor(lockedColor_);
    // This lamp is optional. Its colour is stored in any case and reaches the lamp at the first
    // refresh that finds one.
    if (genLockedLamp_ != nullptr) {
        genLockedLamp_->SetColor(genLockedColor_);
    }
}

// The frequency box follows the strongest bin in every block while a sweep plays: as a
// readout it changes at most four times a second, which is also what a person can read.
void MeterPage::ShowFrequency() {
    if (!txtFreqDirty_) {
        return;
    }
    // The clock is not valid before the first showing, so the first text appears without waiting.
    // A later text that comes too early stays dirty and the timer is started again: after a
    // showing at 0 ms, refreshes at 100 and 200 ms put it off and the one at 300 ms writes it.
    if (txtFreqShown_.isValid() && txtFreqShown_.elapsed() < kFrequencyRefreshMs) {
        ScheduleDisplay();
        return;
    }
    txtFreqDirty_ = false;
    txtFreqShown_.start();
    // Writing an equal text would still move the cursor and drop the selection. The test also
    // leaves the box alone when the user has typed since the text was marked dirty, as the stored
    // text is then the typed one.
    if (S(txtFreq_->text()) != txtFreqText_) {
        settingTxtFreq_ = true;
        txtFreq_->setText(Q(txtFreqText_));
        settingTxtFreq_ = false;
    }
}

void MeterPage::SetCaption(Caption& caption, std::string_view text) {
    // Compares with the last text set, not with the one on screen, so repeated equal readings
    // neither mark the caption nor start the timer.
    if (caption.text == text) {
        return;
    }
    caption.text.assign(text);
    caption.dirty = true;
    ScheduleDisplay();
}

void MeterPage::SetGenOnColor(std::uint32_t rgb) {
    // Goes straight to the lamp, without the timer that the lock lamps' colours wait for.
    picGenOn_->SetColor(rgb);
}

void MeterPage::SetChkMuteOutputChecked(bool checked) {
    chkMuteOutput_->setChecked(checked);
}

std::string_view MeterPage::txtFreqText() const {
    // A view into the page's own string: it does not outlast the page, and typing or
    // SetTxtFreqText can change the text under it, so copy it to keep it.
    return txtFreqText_;
}

void MeterPage::SetTxtFreqText(std::string_view text) {
    if (txtFreqText_ != text) {
        // The new text counts for txtFreqText() from here on; only the box lags behind, by the
        // refresh and the slower frequency readout.
        txtFreqText_.assign(text);
        txtFreqDirty_ = true;
        ScheduleDisplay();
    }
}

void MeterPage::SetTxtFreqEnabled(bool enabled) {
    txtFreq_->setEnabled(enabled);
}
bool MeterPage::chkAutoChecked() const {
    return chkAuto_->isChecked();
}
bool MeterPage::chkBaselineChecked() const {
    return chkBaseline_->isChecked();
}
void MeterPage::SetChkAutoChecked(bool checked) {
    // setChecked does not emit clicked, so the option's handling does not run; a caller that wants
    // its effects must run the handler itself.
    chkAuto_->setChecked(checked);
}
void MeterPage::SetChkBaselineChecked(bool checked) {
    chkBaseline_->setChecked(checked);
}
void MeterPage::SetCmdBaselineEnabled(bool enabled) {
    cmdBaseline_->setEnabled(enabled);
}
bool MeterPage::chkMuteOutputChecked() const {
    return chkMuteOutput_->isChecked();
}

void MeterPage::SetPrgADCValue(std::int32_t value) {
    if (value != prgADCValue_) {
        // Stored as given, even when negative; the limit at 0 is applied only when the bar is
        // drawn.
        prgADCValue_ = value;
        ScheduleDisplay();
    }
}

void MeterPage::SetLblLevelCaption(std::string_view caption) {
    SetCaption(lblLevel_, caption);
}

void MeterPage::SetPrgDACValue(std::int32_t value) {
    if (value != prgDACValue_) {
        prgDACValue_ = value;
        ScheduleDisplay();
    }
}

void MeterPage::SetLblDACLevelCaption(std::string_view caption) {
    SetCaption(lblDACLevel_, caption);
}

void MeterPage::SetPicLockedColor(std::uint32_t rgb) {
    if (rgb != lockedColor_) {
        lockedColor_ = rgb;
        ScheduleDisplay();
    }
}

void MeterPage::SetGenLockedColor(std::uint32_t rgb) {
    if (rgb != genLockedColor_) {
        genLockedColor_ = rgb;
        ScheduleDisplay();
    }
}

std::string_view MeterPage::lbltestCaption(int index) const {
    // Gives the last caption set, even if the label does not show it yet. at() throws
    // std::out_of_range for an index outside the array. The view is good only until the caption is
    // next set.
    return lbltest_.at(static_cast<std::size_t>(index)).text;
}

void MeterPage::SetLbltestCaption(int index, std::string_view caption) {
    SetCaption(lbltest_.at(static_cast<std::size_t>(index)), caption);
}

std::string_view MeterPage::lblDbCaption(int index) const {
    return lblDb_.at(static_cast<std::size_t>(index)).text;
}

void MeterPage::SetLblDbCaption(int index, std::string_view caption) {
    SetCaption(lblDb_.at(static_cast<std::size_t>(index)), caption);
}

std::string_view MeterPage::lblThdCaption() const {
    return lblThd_.text;
}

void MeterPage::SetLblThdCaption(std::string_view caption) {
    // Changes the text only: the figure's font follows the size of its label, not the length of
    // the caption.
    SetCaption(lblThd_, caption);
}

}  // namespace qm::app
