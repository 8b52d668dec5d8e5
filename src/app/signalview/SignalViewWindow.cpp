/*
 * Turns captured audio blocks into a spectrum with marks, a scope trace and a table of readings,
 * and keeps the window's place and choices in the settings store. AddBlock takes each block and
 * counts it, and two paths lead on from there: the timer's Refresh redraws the trace and the scope
 * when a new block has come, while Publish, run when a meter cycle ends, also renews the table and
 * the marks. Both go through Analyse, which reads no more than held_ blocks, so that what came
 * before a show, a new rate or a change of analysis stays out. The counters and plots are shared
 * by these paths without a lock, so the calls belong on the window's thread.
 */
#include "app/signalview/SignalViewWindow.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowControls.h"
#include "app/controls/WindowPlacing.h"
#include "app/faces/BinLevelsFile.h"
#include "common/SafeFileWriter.h"
#include "common/UserMessages.h"
#include "engine/Calibration.h"
#include "engine/SineLevelRatios.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"
#include "settings/WindowPlacement.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/ReadingsTable.h"
#include "views/ScopePlot.h"

namespace qm::app {
namespace {

using engine::StandardAnalysis;

// The window's object name and the prefix of its stored keys keep the name the window had
// before it showed the scope too, so that settings saved by earlier versions stay in force.
constexpr std::string_view kWindowName = "frmSpectrum";
constexpr settings::SettingKey kOpen{settings::kWindowsSection, "frmSpectrum Open", "0"};
// The -1 defaults stand for "no size stored": Place uses a stored size only when width and height
// are both above 0.
constexpr settings::SettingKey kWidth{settings::kWindowsSection, "frmSpectrum Width", "-1"};    // twips
constexpr settings::SettingKey kHeight{settings::kWindowsSection, "frmSpectrum Height", "-1"};  // twips
// The stored number is the index in the combo box, so reordering the items there would change what
// saved settings mean.
constexpr settings::SettingKey kShown{settings::kWindowsSection, "frmSpectrum Channels",
                                      "2"};  // 0 L, 1 R, 2 both
constexpr settings::SettingKey kScope{settings::kWindowsSection, "frmSpectrum Scope", "0"};  // 0 L, 1 R
constexpr settings::SettingKey kBottom{settings::kWindowsSection, "frmSpectrum Range Bottom",
                                       "-160"};                                                // dBFS
constexpr settings::SettingKey kTop{settings::kWindowsSection, "frmSpectrum Range Top", "0"};  // dBFS
constexpr settings::SettingKey kHold{settings::kWindowsSection, "frmSpectrum Hold", "1"};
// The level axis's unit: "dBFS", "dBV" or "dBu" (the two in volts on a calibrated input only).
constexpr settings::SettingKey kLevelUnit{settings::kWindowsSection, "frmSpectrum Level Unit", "dBFS"};

constexpr double kBandLowHz = 20.0;
constexpr double kBandHighHz = 20000.0;
// The noise band ends at 20 kHz or at this share of the sample rate, whichever is lower. At 48000
// Hz the share gives 21600 Hz and 20 kHz holds; at 44100 Hz it gives 19845 Hz, which then is the
// upper end.
constexpr double kBandHighOfRate = 0.45;

// Copies figure by figure, which keeps the views free of the engine's types; a figure added to the
// table has to be added here too, or it never gets the reading's value.
views::StandardFigures FiguresOf(const engine::ChannelReadings& r) {
    views::StandardFigures f;
    f.fundamentalHz = r.fundamentalHz;
    f.fundamentalDbfs = r.fundamentalDbfs;
    f.thdPercent = r.thdPercent;
    f.thdnPercent = r.thdnPercent;
    f.thdnDb = r.thdnDb;
    f.sinadDb = r.sinadDb;
    f.snrDb = r.snrDb;
    f.enob = r.enob;
    f.noiseDbfs = r.noiseDbfs;
    f.settled = r.settled;
    f.multitone = r.multitone;
    return f;
}

// The noise's level per bin as the trace shows it: its mean square spread evenly over the
// band's bins, each read as a sine whose peak falls on it. While other tones play, the noise
// reading holds them and their products: they are marked instead of a floor.
views::SpectrumMarks MarksOf(const engine::ChannelReadings& r, const StandardAnalysis& analysis) {
    views::SpectrumMarks marks;
    marks.fundamentalHz = r.fundamentalHz;
    marks.fundamentalDbfs = r.fundamentalDbfs;
    // The marks' array sets the count, so the reading must hold at least as many harmonics.
    for (std::size_t i = 0; i < marks.harmonicsDbc.size(); ++i) {
        marks.harmonicsDbc[i] = r.harmonicsDbc[i];
    }
    if (r.multitone) {
        // Cut to the number of marks the plot has room for; tones beyond it are not marked.
        marks.otherToneCount = std::min(r.otherToneCount, views::kOtherToneMarks);
        for (int i = 0; i < marks.otherToneCount; ++i) {
            const engine::OtherTone& tone = r.otherTones[static_cast<std::size_t>(i)];
            marks.otherTones[static_cast<std::size_t>(i)] = {tone.hz, tone.dbfs};
        }
        // Leaves before the floor is worked out, so floorDbfs keeps its default.
        return marks;
    }
    const double bandHz = std::min(kBandHighHz, kBandHighOfRate * analysis.sampleRate()) - kBandLowHz;  // Hz
    // A noise level that is not finite gives no floor, and a sample rate so low that the band is
    // empty would put a zero or negative number into the logarithm.
    if (std::isfinite(r.noiseDbfs) && bandHz > 0.0) {
        // binHz / bandHz is the share of the noise power that falls in one bin, and the peak
        // factor turns it into the reading of a sine. With bins of 1 Hz and a band of 19980 Hz the
        // share is about -43 dB, so noise of -100 dBFS is marked near -143 dBFS, plus the peak
        // factor in dB.
        marks.floorDbfs =
            r.noiseDbfs + 10.0 * std::log10(analysis.sinePeakFactor() * analysis.binHz() / bandHz);
    }
    return marks;
}

}  // namespace

// The order matters in two places. own_ is declared before shared_ and analysis_, which are
// initialised from it. In the body the plots come before BuildControls, whose connections use
// spectrum_ as receiver; the outer layout comes before BuildMenu, which hangs the menu bar on it;
// and the stored choices come after the controls they are set in. The timer is only set up here:
// showEvent starts it.
SignalViewWindow::SignalViewWindow(settings::SettingsStore& store, UserMessages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window),
      store_(store),
      messages_(messages),
      own_(std::make_unique<engine::SharedStandardAnalysis>()),
      shared_(own_.get()),
      analysis_(&own_->reading()),
      levels_(2 * static_cast<std::size_t>(StandardAnalysis::kMaxBins)) {
    setObjectName(QString::fromUtf8(kWindowName.data(), kWindowName.size()));
    setWindowTitle("Spectrum and Scope");
    spectrum_ = new views::FrequencyPlot;
    scope_ = new views::ScopePlot;
    table_ = new views::ReadingsTable;
    // Everything but the menu bar scrolls when the screen is too small for it.
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ScrollingContent(content));
    // The note shown or hidden: the window takes the size it needs, within the screen.
    new FitToContent(*this, {this});
    grid->addWidget(BuildControls(), 0, 0, 1, 2);
    grid->addWidget(spectrum_, 1, 0);
    // Under the readings, a note while the session's sound-path check found the path not
    // bit-exact.
    lblPathNote_ = new QLabel;
    lblPathNote_->setObjectName("lblPathNote");
    lblPathNote_->setWordWrap(true);
    // Held to the table's width, so that a long note wraps instead of widening the column and
    // taking room from the spectrum.
    lblPathNote_->setMaximumWidth(table_->sizeHint().width());
    lblPathNote_->hide();
    auto* readings = new QVBoxLayout;
    readings->addWidget(table_);
    readings->addWidget(lblPathNote_);
    readings->addStretch(1);
    grid->addLayout(readings, 1, 1);
    grid->addWidget(scope_, 2, 0, 1, 2);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(2, 2);
    BuildMenu();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &SignalViewWindow::Refresh);
    ApplyStoredChoices();
    Place();
}

SignalViewWindow::~SignalViewWindow() = default;

// Builds the row of controls and connects them to the plots. The items are added before the
// connections are made, so filling the boxes does not run the handlers.
QWidget* SignalViewWindow::BuildControls() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    cmbShown_ = new QComboBox;
    cmbShown_->setObjectName("cmbSpectrumChannels");
    cmbShown_->addItems({"Left", "Right", "Both"});
    cmbScope_ = new QComboBox;
    cmbScope_->setObjectName("cmbScopeChannel");
    cmbScope_->addItems({"Left", "Right"});
    txtBottom_ = new QSpinBox;
    txtBottom_->setObjectName("txtSpectrumBottom");
    txtBottom_->setRange(-200, -10);
    txtBottom_->setSingleStep(10);
    txtBottom_->setSuffix(" dBFS");
    txtTop_ = new QSpinBox;
    txtTop_->setObjectName("txtSpectrumTop");
    txtTop_->setRange(-150, 20);
    txtTop_->setSingleStep(10);
    txtTop_->setSuffix(" dBFS");
    chkHold_ = new QCheckBox("Peak Hold");
    chkHold_->setObjectName("chkHold");
    auto* clear = new QPushButton("Clear Hold");
    clear->setObjectName("cmdClearHold");
    layout->addWidget(new QLabel("Spectrum:"));
    layout->addWidget(cmbShown_);
    layout->addSpacing(8);
    layout->addWidget(new QLabel("Range:"));
    layout->addWidget(txtBottom_);
    layout->addWidget(new QLabel("to"));
    layout->addWidget(txtTop_);
    cmbLevelUnit_ = new QComboBox;
    cmbLevelUnit_->setObjectName("cmbSpectrumLevelUnit");
    auto* unitCaption = new QLabel("&Axis:");
    unitCaption->setBuddy(cmbLevelUnit_);
    layout->addWidget(unitCaption);
    layout->addWidget(cmbLevelUnit_);
    layout->addSpacing(8);
    layout->addWidget(chkHold_);
    layout->addWidget(clear);
    layout->addSpacing(8);
    layout->addWidget(new QLabel("Scope:"));
    layout->addWidget(cmbScope_);
    layout->addStretch(1);

    connect(cmbShown_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is cast straight to Shown, so the items must stay in the order of its
        // enumerators.
        spectrum_->SetShown(static_cast<views::FrequencyPlot::Shown>(index));
        ShowLevelUnits();  // the channels shown decide whether the axis can read volts
    });
    connect(cmbLevelUnit_, &QComboBox::currentIndexChanged, this, [this] {
        // Runs for a choice made in the box only: ShowLevelUnits blocks the signals while it
        // refills the box, so wantedUnit_ keeps the user's wish when volts are not on offer.
        wantedUnit_ = cmbLevelUnit_->currentText();
        ApplyLevelUnit();
    });
    const auto range = [this] {
        // Keeps the axis at least 10 dB high whatever the two boxes hold: a bottom of -60 with a
        // top of -100 is drawn from -60 to -50. The boxes themselves are not corrected, and
        // SaveState stores what they show.
        spectrum_->SetLevelRange(txtBottom_->value(), std::max(txtTop_->value(), txtBottom_->value() + 10));
    };
    connect(txtBottom_, &QSpinBox::valueChanged, this, range);
    connect(txtTop_, &QSpinBox::valueChanged, this, range);
    connect(chkHold_, &QCheckBox::toggled, spectrum_, [this](bool on) { spectrum_->SetHoldShown(on); });
    connect(clear, &QPushButton::clicked, spectrum_, [this] { spectrum_->ClearHold(); });
    connect(cmbScope_, &QComboBox::currentIndexChanged, this, [this] {
        // Makes Refresh run although no block has come since the last one; a count already above 1
        // is left alone. With held_ at 0 Refresh still returns early.
        blocksSinceRefresh_ = std::max(blocksSinceRefresh_, 1);  // the other channel at the next refresh
    });
    return row;
}

void SignalViewWindow::BuildMenu() {
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("mnuBinLevelsFile");
    QAction* picture = file->addAction("Save &Picture...");
    picture->setObjectName("mnuSavePicture");
    connect(picture, &QAction::triggered, this, [this] { ChooseSaveFile(true); });
    QAction* csv = file->addAction("Save &Spectrum...");
    csv->setObjectName("mnuSaveSpectrum");
    connect(csv, &QAction::triggered, this, [this] { ChooseSaveFile(false); });
    file->addSeparator();
    QAction* close = file->addAction("&Close");
    close->setObjectName("mnuSpectrumClose");
    connect(close, &QAction::triggered, this, &QWidget::close);
    // Needs the layout the constructor has set on the window; the menu bar thus stays outside the
    // scrolling content.
    layout()->setMenuBar(bar);
}

void SignalViewWindow::ApplyStoredChoices() {
    // A stored index outside the list is brought to its nearest end, so 7 becomes 2 (both). The
    // spin boxes below limit their values to their own ranges.
    cmbShown_->setCurrentIndex(std::clamp(settings::ReadWholeNumber(store_, kShown), 0, 2));
    cmbScope_->setCurrentIndex(std::clamp(settings::ReadWholeNumber(store_, kScope), 0, 1));
    txtBottom_->setValue(settings::ReadWholeNumber(store_, kBottom));
    txtTop_->setValue(settings::ReadWholeNumber(store_, kTop));
    chkHold_->setChecked(settings::ReadWholeNumber(store_, kHold) != 0);
    const std::string unit = settings::ReadSetting(store_, kLevelUnit);
    // Text other than the two volt units counts as dBFS, so an unknown stored unit cannot become
    // the wanted one.
    wantedUnit_ = unit == "dBV" || unit == "dBu" ? QString::fromStdString(unit) : QString("dBFS");
    ShowLevelUnits();
    // Passed on directly as well, since Qt signals only a change: a stored 0 equals the index the
    // box starts with and an unticked hold equals the new check box, so the handlers would not run
    // for them.
    spectrum_->SetShown(static_cast<views::FrequencyPlot::Shown>(cmbShown_->currentIndex()));
    spectrum_->SetLevelRange(txtBottom_->value(), std::max(txtTop_->value(), txtBottom_->value() + 10));
    spectrum_->SetHoldShown(chkHold_->isChecked());
}

// The stored size and place, in twips of the screen the window opens on; the default size
// beside the main window the first time.
void SignalViewWindow::Place() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips and a window 800 pixels wide is
    // stored as 12000. Storing twips keeps the size in proportion on a screen with another dpi.
    const double dpi = screen->logicalDotsPerInch();
    const QRect area = screen->availableGeometry();
    const std::int32_t width = settings::ReadWholeNumber(store_, kWidth);
    const std::int32_t height = settings::ReadWholeNumber(store_, kHeight);
    QSize size = sizeHint();
    if (width > 0 && height > 0) {
        size = QSize(settings::PixelsFromTwips(width, dpi), settings::PixelsFromTwips(height, dpi));
    }
    // Resized before the position is worked out, because the steps below use the size the window
    // really got, not the one stored.
    ResizeWithinScreen(*this, size);
    if (settings::ReadWholeNumber(store_, settings::WindowLeftKey(kWindowName)) == -1 &&
        parentWidget() != nullptr) {
        // Never placed before: beside the main window, as every window first opens, and no
        // taller than it (the plots grow with the window: the height the main window has is
        // room enough for them).
        const QSize first(this->width(), std::min(this->height(), std::max(parentWidget()->height(),
                                                                           minimumSizeHint().height())));
        PlaceBesideWhenFirstShown(*this, *parentWidget(), first);
        return;
    }
    const settings::TwipSize screenTwips{settings::TwipsFromPixels(area.width(), dpi),
                                         settings::TwipsFromPixels(area.height(), dpi)};
    const settings::TwipSize windowTwips{settings::TwipsFromPixels(this->width(), dpi),
                                         settings::TwipsFromPixels(this->height(), dpi)};
    const settings::WindowPosition position =
        settings::GetWindowPosition(store_, kWindowName, screenTwips, windowTwips);
    // The stored position counts from the corner of the screen's available area, which SaveState
    // subtracts; adding it back here must stay in step with that.
    move(area.left() + settings::PixelsFromTwips(position.left, dpi),
         area.top() + settings::PixelsFromTwips(position.top, dpi));
    KeepOnScreen(*this);
}

// Without a screen the stored place and size are left as they were, and the choices are still
// written.
void SignalViewWindow::SaveState(bool openAtNextStart) {
    const settings::SettingsWriteGroup writes(store_);  // the window's state in one write
    const QScreen* screen = this->screen();
    if (screen != nullptr) {
        const double dpi = screen->logicalDotsPerInch();
        const QPoint origin = screen->availableGeometry().topLeft();
        // The top comes first and the left second in this call, the reverse of the usual x, y.
        settings::SaveWindowPosition(store_, kWindowName, settings::TwipsFromPixels(y() - origin.y(), dpi),
                                     settings::TwipsFromPixels(x() - origin.x(), dpi));
        settings::WriteWholeNumber(store_, kWidth, settings::TwipsFromPixels(width(), dpi));
        settings::WriteWholeNumber(store_, kHeight, settings::TwipsFromPixels(height(), dpi));
    }
    settings::WriteWholeNumber(store_, kShown, cmbShown_->currentIndex());
    settings::WriteWholeNumber(store_, kScope, cmbScope_->currentIndex());
    settings::WriteWholeNumber(store_, kBottom, txtBottom_->value());
    settings::WriteWholeNumber(store_, kTop, txtTop_->value());
    settings::WriteWholeNumber(store_, kHold, chkHold_->isChecked() ? 1 : 0);
    // The unit wanted is stored, not the one in the box: a user who chose dBV keeps it through a
    // session in which the input is not calibrated and the box offers dBFS alone.
    settings::WriteSetting(store_, kLevelUnit, wantedUnit_.toStdString());
    settings::WriteWholeNumber(store_, kOpen, openAtNextStart ? 1 : 0);
}

bool SignalViewWindow::WasOpen(const settings::SettingsStore& store) {
    return settings::ReadWholeNumber(store, kOpen) != 0;
}

// Only an analysis of the window's own gets the new rate here; a shared one is set by whoever
// feeds it. Setting held_ and blocksSinceRefresh_ to 0 keeps Refresh idle until a block at the new
// rate has come, so the cleared plots stay empty until then.
void SignalViewWindow::SetSampleRate(std::int32_t sampleRate) {
    if (own_) {
        own_->SetSampleRate(sampleRate);
    }
    held_ = 0;
    trace_.SetSampleRate(sampleRate);
    spectrum_->SetSampleRate(sampleRate);
    spectrum_->Clear();
    scope_->Clear();
    table_->Clear();
    published_ = {};
    blocksSinceRefresh_ = 0;
    StartHoldAfresh();
}

// Clearing once is not enough, as the analysis still spans older blocks: with holdSettled_ false,
// ShowSpectrum goes on clearing the hold until kHoldSettleBlocks blocks have been counted.
void SignalViewWindow::StartHoldAfresh() {
    blocksSinceHoldStart_ = 0;
    holdSettled_ = false;
    spectrum_->ClearHold();
}

// Counts the block before publishing, so the cycle's readings include the block that ended it.
// With a shared analysis the block is not fed here, only counted: it must already be in that
// analysis when this is called.
void SignalViewWindow::AddBlock(const engine::WideBlock& block, bool cycleEnded) {
    if (own_) {
        own_->AddBlock(block.data(), shared_->sampleRate());
    }
    // Stops at the number of blocks an analysis can hold, so the count stays a valid span however
    // long the window is open.
    held_ = std::min(held_ + 1, StandardAnalysis::kHeldBlocks);
    trace_.AddBlock(block);
    ++blocksSinceRefresh_;
    blocksSinceHoldStart_ = std::min(blocksSinceHoldStart_ + 1, kHoldSettleBlocks);
    if (cycleEnded) {
        Publish();
    }
}

void SignalViewWindow::ShareAnalysis(engine::SharedStandardAnalysis& shared) {
    // Both pointers are moved to the shared analysis before own_ is destroyed, since until then
    // they point into it. From here on own_ is null, which is what stops AddBlock and
    // SetSampleRate from feeding an analysis. The shared object must outlive its use by this
    // window.
    shared_ = &shared;
    analysis_ = &shared.reading();
    own_.reset();
    // The shared analysis may hold blocks this window was not given, so the span starts from
    // nothing again.
    held_ = 0;
}

const StandardAnalysis& SignalViewWindow::Analyse() {
    // The window's readings keep the default band, weighting and reference.
    analysis_ = &shared_->Analysed(std::min(held_, shared_->readingBlocks()), engine::ReadingConventions{});
    return *analysis_;
}

// Redraws the trace and the scope only; the table and the marks keep the figures of the last
// Publish, so they change once a cycle and not with every tick.
void SignalViewWindow::Refresh() {
    if (blocksSinceRefresh_ == 0 || held_ == 0) {
        return;  // nothing new: nothing to repaint
    }
    blocksSinceRefresh_ = 0;
    Analyse();
    ShowSpectrum();
    const engine::ChannelReadings& channel =
        cmbScope_->currentIndex() == 1 ? analysis_->right() : analysis_->left();
    ShowScope(channel.fundamentalHz);
}

void SignalViewWindow::SetPathCheckNote(const engine::PathCheckNote* note) {
    // The pointer is kept and read again at every Publish, so the note must outlive the window or
    // be taken back with null.
    pathNote_ = note;
    ShowPathNote();
}

void SignalViewWindow::ShowPathNote() {
    const std::string text = pathNote_ != nullptr ? pathNote_->Note() : std::string();
    lblPathNote_->setText(QString::fromStdString(text));
    lblPathNote_->setVisible(!text.empty());
}

void SignalViewWindow::SetCalibrationSource(std::function<settings::InputCalibration()> source) {
    // The source is asked at once, so the units on offer are right before the first cycle ends.
    calibrationSource_ = std::move(source);
    ShowLevelUnits();
}

// The full-scale volts of the channels shown when they are all calibrated and alike (within
// a thousandth); 0 otherwise: one axis cannot read two calibrations.
static double AxisFullScale(const settings::InputCalibration& calibration, int shown) {
    const double left = calibration.fullScaleVrms[0];
    const double right = calibration.fullScaleVrms[1];
    if (shown == 0) {
        return engine::IsCalibrated(left) ? left : 0.0;
    }
    if (shown == 1) {
        return engine::IsCalibrated(right) ? right : 0.0;
    }
    // The tolerance is relative to the larger value: 2.000 V and 2.001 V differ by 0.001, within
    // 0.002001, and count as alike, with the left value used for both; 2.000 V and 2.010 V do not,
    // and the axis stays in dBFS.
    const bool alike = engine::IsCalibrated(left) && engine::IsCalibrated(right) &&
                       std::abs(left - right) <= 1e-3 * std::max(left, right);
    return alike ? left : 0.0;
}

// dBFS alone where the axis cannot read volts; dBV and dBu too where it can, the unit wanted
// shown again once it is offered.
void SignalViewWindow::ShowLevelUnits() {
    if (calibrationSource_) {
        calibration_ = calibrationSource_();
    }
    const bool calibrated = AxisFullScale(calibration_, cmbShown_->currentIndex()) > 0.0;
    // The list holds either one unit or three, so its count tells whether it already fits.
    // Refilling only on a change leaves the box alone when calibration alters without appearing or
    // going away.
    if (cmbLevelUnit_->count() != (calibrated ? 3 : 1)) {
        // Without the blocker, clearing the box would run its handler, which would overwrite
        // wantedUnit_ with whatever text the box holds at that moment.
        const QSignalBlocker quiet(cmbLevelUnit_);
        cmbLevelUnit_->clear();
        cmbLevelUnit_->addItem("dBFS");
        if (calibrated) {
            cmbLevelUnit_->addItems({"dBV", "dBu"});
        }
    }
    {
        const QSignalBlocker quiet(cmbLevelUnit_);
        // findText gives -1 for a unit not on offer, which becomes index 0, dBFS.
        cmbLevelUnit_->setCurrentIndex(std::max(0, cmbLevelUnit_->findText(wantedUnit_)));
    }
    // Called directly because the signals were blocked, and needed even when the unit is
    // unchanged: a new calibration moves the axis.
    ApplyLevelUnit();
}

// The level of a full-scale sine in the unit chosen is what the axis adds to each dBFS.
void SignalViewWindow::ApplyLevelUnit() {
    const QString unit = cmbLevelUnit_->currentText();
    const double fullScale = AxisFullScale(calibration_, cmbShown_->currentIndex());
    // With 2 V rms at full scale a full-scale sine is about 6.02 dBV or 8.24 dBu, so a line at -20
    // dBFS reads about -13.98 dBV. Uncalibrated channels have only dBFS in the box, and the offset
    // is then 0.
    const engine::CalibratedLevel atFullScale = engine::CalibrateLevel(0.0, fullScale, 0.0);
    spectrum_->SetLevelUnit(unit, unit == "dBV" ? atFullScale.dbv : unit == "dBu" ? atFullScale.dbu : 0.0);
}

// Asks for the calibration first, then analyses once and draws everything from that one result, so
// the table, the marks, the trace and the scope agree with each other.
void SignalViewWindow::Publish() {
    if (held_ == 0) {
        return;
    }
    if (calibrationSource_) {
        const settings::InputCalibration now = calibrationSource_();
        if (now.fullScaleVrms != calibration_.fullScaleVrms) {
            ShowLevelUnits();  // calibrated, or calibrated anew, since the last cycle
        }
    }
    Analyse();
    // Copies of both channels' readings, which stay as they are when analysis_ is read again over
    // another span.
    published_ = {analysis_->left(), analysis_->right()};
    table_->SetFigures(FiguresOf(published_[0]), FiguresOf(published_[1]));
    ShowPathNote();
    spectrum_->SetMarks(views::kLeftChannel, MarksOf(published_[0], *analysis_));
    spectrum_->SetMarks(views::kRightChannel, MarksOf(published_[1], *analysis_));
    // The trace and the scope from the same analysis: the next refresh waits for a new block.
    ShowSpectrum();
    ShowScope((cmbScope_->currentIndex() == 1 ? published_[1] : published_[0]).fundamentalHz);
    blocksSinceRefresh_ = 0;
}

void SignalViewWindow::ShowSpectrum() {
    // Levels re full scale already, as the remote interface gives them out.
    for (int channel = 0; channel < 2; ++channel) {
        // The right channel starts at kMaxBins however many bins are in use, so the two halves of
        // levels_ cannot overlap when the bin count changes.
        double* sine = levels_.data() + static_cast<std::size_t>(channel) * StandardAnalysis::kMaxBins;
        engine::SineLevelRatios(*analysis_, channel, sine);
        spectrum_->SetSpectrumPower(channel, sine, analysis_->bins(), analysis_->binHz(), 1.0);
    }
    if (!holdSettled_) {
        // The hold follows the trace until what it shows has settled, the first settled
        // spectrum included.
        spectrum_->ClearHold();
        // Set after the clearing, so the hold is still cleared on the call that reaches the limit.
        // With a limit of 29 blocks, a call at 28 clears and stays unsettled, the first call at 29
        // or more clears and settles, and the next one leaves the hold to collect peaks.
        holdSettled_ = blocksSinceHoldStart_ >= kHoldSettleBlocks;
    }
}

// The samples come from trace_, which AddBlock fills, and not from the analysis; the analysis
// supplies only the fundamental that Update works from. The scope is handed the fitted frequency
// instead of that first value.
void SignalViewWindow::ShowScope(double frequencyHz) {
    const int channel = cmbScope_->currentIndex();
    trace_.Update(channel == 1 ? engine::ScopeTrace::kRight : engine::ScopeTrace::kLeft, frequencyHz);
    scope_->SetPicture({trace_.signal(), trace_.residual(), trace_.count(), trace_.start(),
                        trace_.periodSamples(), trace_.triggered(), channel, trace_.fit().frequencyHz});
}

bool SignalViewWindow::SavePicture(const QString& path) {
    const std::string target = S(path);
    try {
        SafeFileWriter writer(target);
        // The picture is encoded in memory and handed over in one piece, so the disk is written
        // through the writer alone and its errors arrive as SafeFileError. Commit is reached only
        // after Write has returned.
        const QByteArray png = [this] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            grab().save(&buffer, "PNG");
            return bytes;
        }();
        writer.Write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        writer.Commit();
        return true;
    } catch (const SafeFileError& e) {
        messages_.Show(e.what(), MessageIcon::kExclamation);
        return false;
    }
}

bool SignalViewWindow::SaveSpectrum(const QString& path) {
    try {
        // Lets the file ask for an analysis over a number of blocks of its choosing, cut to those
        // the window holds. analysis_ follows each call, so it still names the last analysis read.
        const auto analyse = [this](std::int32_t blocks) -> const StandardAnalysis& {
            analysis_ = &shared_->Analysed(std::min(blocks, held_), engine::ReadingConventions{});
            return *analysis_;
        };
        BinLevelsFile file(S(path), analyse, shared_->readingBlocks());
        file.Finish(held_);
        file.Commit();
        return true;
    } catch (const SafeFileError& e) {
        messages_.Show(e.what(), MessageIcon::kExclamation);
        return false;
    }
}

void SignalViewWindow::ChooseSaveFile(bool picture) {
    const QString path =
        picture ? QFileDialog::getSaveFileName(this, "Save Picture", "spectrum.png", "PNG pictures (*.png)")
                : QFileDialog::getSaveFileName(this, "Save Spectrum", "spectrum.csv", "CSV files (*.csv)");
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    if (picture) {
        SavePicture(path);
    } else {
        SaveSpectrum(path);
    }
}

void SignalViewWindow::closeEvent(QCloseEvent* event) {
    // Closing records the window as not open, so a SaveState(true) meant to reopen it at the next
    // start has to come after a close, not before it.
    SaveState(false);
    event->accept();
}

// Starts from an empty span: with held_ at 0 the first refresh waits for a new block, and Analyse
// then reaches back only over blocks that came after the window was shown.
void SignalViewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While hidden it was given no blocks: what it holds is from before.
    held_ = 0;
    trace_.Reset();
    blocksSinceRefresh_ = 0;
    StartHoldAfresh();
    timer_->start();
}

void SignalViewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No redraws while hidden; the next showEvent starts the timer again.
    timer_->stop();
}

}  // namespace qm::app
