/*
 * Shows four readings for two channels in large labels, in units the user picks. Show takes new
 * readings and the calibration, rebuilds the list of level units when the calibrated state
 * changes, and Refresh writes the texts. A change in either unit box is stored and leads to
 * Refresh as well, so the last readings appear in the new unit without waiting for the next ones.
 * wantedLevel_ keeps the user's level unit while the box can offer dBFS alone.
 */
#include "app/window/LargeReadoutWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowControls.h"
#include "app/controls/WindowPlacing.h"
#include "engine/Calibration.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {
namespace {

// The order must match both the enum's numeric values and the box's items: ShowLevelUnits uses the
// enum value as an index, and the box's handler uses the index to look up here. dBFS stays first,
// as it is the single item at index 0 without calibration.
constexpr std::array<engine::LevelUnit, 4> kLevelUnits = {engine::LevelUnit::kDbfs, engine::LevelUnit::kDbv,
                                                          engine::LevelUnit::kDbu, engine::LevelUnit::kVolts};
// kWidest, the second index of values_ and the texts in Refresh follow this same row order.
constexpr std::array<const char*, 4> kRowNames = {"THD", "THD+N", "Level", "Frequency"};
// The widest text each row shows, so that a new reading never lays the window out again.
constexpr std::array<const char*, 4> kWidest = {"100.000 %", "100.000 %", "-100.00 dBFS", "19000.0 Hz"};
// A window font of 9 points gives figures of 27 points.
constexpr double kFigureScale = 3.0;  // the figures' font re the window's

}  // namespace

// The store is kept by reference and written at later unit changes, so it must outlive the window.
LargeReadoutWindow::LargeReadoutWindow(settings::SettingsStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setObjectName("frmLargeReadout");
    setWindowTitle("Large Readout");
    auto* layout = new QVBoxLayout(this);
    auto* units = new QHBoxLayout;
    cmbDistortionUnit_ = new QComboBox;
    cmbDistortionUnit_->setObjectName("cmbReadoutDistortionUnit");
    cmbDistortionUnit_->addItems({"%", "dB"});
    cmbLevelUnit_ = new QComboBox;
    cmbLevelUnit_->setObjectName("cmbReadoutLevelUnit");
    auto* distortionCaption = new QLabel("&Distortion in:");
    distortionCaption->setBuddy(cmbDistortionUnit_);
    auto* levelCaption = new QLabel("&Level in:");
    levelCaption->setBuddy(cmbLevelUnit_);
    units->addWidget(distortionCaption);
    units->addWidget(cmbDistortionUnit_);
    units->addSpacing(fontMetrics().height());
    units->addWidget(levelCaption);
    units->addWidget(cmbLevelUnit_);
    units->addStretch(1);
    layout->addLayout(units);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2 * fontMetrics().height());
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * kFigureScale);
    big.setBold(true);
    const QFontMetrics bigMetrics(big);
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() * 1.5);
    heading.setBold(true);
    for (int channel = 0; channel < 2; ++channel) {
        auto* side = new QLabel(channel == 0 ? "Left" : "Right");
        side->setFont(heading);
        side->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(side, 0, channel + 1);
    }
    for (int row = 0; row < 4; ++row) {
        auto* caption = new QLabel(kRowNames[static_cast<std::size_t>(row)]);
        caption->setFont(heading);
        grid->addWidget(caption, row + 1, 0);
        for (int channel = 0; channel < 2; ++channel) {
            auto* value = new QLabel("-");
            // The plus sign is dropped from the name: THD+N on the left becomes
            // "lblReadoutLeftTHDN".
            value->setObjectName(QString("lblReadout%1%2")
                                     .arg(channel == 0 ? "Left" : "Right")
                                     .arg(QString(kRowNames[static_cast<std::size_t>(row)]).remove('+')));
            value->setTextFormat(Qt::PlainText);
            value->setFont(big);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setMinimumWidth(bigMetrics.horizontalAdvance(kWidest[static_cast<std::size_t>(row)]) + 8);
            values_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(row)] = value;
            grid->addWidget(value, row + 1, channel + 1);
        }
    }
    // The two value columns share spare width equally; the captions keep their own width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid, 1);

    // The units as stored; an unknown text is the default.
    const std::string distortion = settings::ReadSetting(store_, settings::kLargeReadoutDistortionUnit);
    // Index 1 is dB, as in the order of addItems above; Refresh and StoreUnits read the index the
    // same way.
    cmbDistortionUnit_->setCurrentIndex(distortion == "dB" ? 1 : 0);
    const std::string level = settings::ReadSetting(store_, settings::kLargeReadoutLevelUnit);
    // The stored text is compared with UnitName, which StoreUnits also writes. Without a match
    // wantedLevel_ keeps its initial dBFS.
    for (engine::LevelUnit unit : kLevelUnits) {
        if (level == engine::UnitName(unit)) {
            wantedLevel_ = unit;
        }
    }
    // Both boxes get their first state before the signals are connected, so opening the window
    // writes no settings.
    ShowLevelUnits(false);
    connect(cmbDistortionUnit_, &QComboBox::currentIndexChanged, this, [this] {
        StoreUnits();
        Refresh();
    });
    connect(cmbLevelUnit_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no item is selected, so there is no unit to take or store.
        if (index >= 0) {
            wantedLevel_ = kLevelUnits[static_cast<std::size_t>(index)];
            StoreUnits();
        }
        Refresh();
    });
    new FitToContent(*this, {this});
    ResizeWithinScreen(*this, sizeHint());
    if (parent != nullptr) {
        PlaceBesideWhenFirstShown(*this, *parent);
    }
}

// dBFS alone on an input that is not calibrated; the volts' units too on one that is.
void LargeReadoutWindow::ShowLevelUnits(bool calibrated) {
    calibrated_ = calibrated;
    // clear and addItem move the current index. Unblocked, the handler would take that as a choice
    // and overwrite wantedLevel_ with dBFS. With dBu chosen, losing the calibration shows dBFS,
    // and dBu comes back with the next calibrated input.
    const QSignalBlocker quiet(cmbLevelUnit_);
    cmbLevelUnit_->clear();
    for (engine::LevelUnit unit : kLevelUnits) {
        if (calibrated || unit == engine::LevelUnit::kDbfs) {
            cmbLevelUnit_->addItem(engine::UnitName(unit));
        }
    }
    cmbLevelUnit_->setCurrentIndex(calibrated ? static_cast<int>(wantedLevel_) : 0);
}

void LargeReadoutWindow::Show(const engine::ChannelReadings& left, const engine::ChannelReadings& right,
                              const settings::InputCalibration& calibration) {
    readings_ = {left, right};
    calibration_ = calibration;
    // One calibrated channel is enough to offer the volts' units for both.
    const bool calibrated = engine::IsCalibrated(calibration.fullScaleVrms[0]) ||
                            engine::IsCalibrated(calibration.fullScaleVrms[1]);
    // The list is rebuilt on a change alone, so that new readings do not disturb it while the user
    // has it open.
    if (calibrated != calibrated_) {
        ShowLevelUnits(calibrated);
    }
    Refresh();
}

void LargeReadoutWindow::Refresh() {
    const auto distortion = cmbDistortionUnit_->currentIndex() == 1 ? engine::DistortionUnit::kDb
                                                                    : engine::DistortionUnit::kPercent;
    // wantedLevel_ may hold a volts' unit that the present input cannot give, so it counts only
    // while calibrated.
    const engine::LevelUnit level = calibrated_ ? wantedLevel_ : engine::LevelUnit::kDbfs;
    for (std::size_t c = 0; c < 2; ++c) {
        const engine::ReadoutFigures f =
            engine::MakeReadoutFigures(readings_[c], calibration_.fullScaleVrms[c], distortion, level);
        const std::array<const std::string*, 4> texts = {&f.thd, &f.thdn, &f.level, &f.frequency};
        for (std::size_t row = 0; row < 4; ++row) {
            values_[c][row]->setText(Q(*texts[row]));
        }
    }
}

void LargeReadoutWindow::StoreUnits() {
    // Writes wantedLevel_ and not the box's text: a change of the distortion unit on an
    // uncalibrated input would otherwise replace a stored dBV with dBFS.
    settings::WriteSetting(store_, settings::kLargeReadoutDistortionUnit,
                           cmbDistortionUnit_->currentIndex() == 1 ? "dB" : "%");
    settings::WriteSetting(store_, settings::kLargeReadoutLevelUnit, engine::UnitName(wantedLevel_));
}

}  // namespace qm::app
