/*
 * Lays out the readings in one grid: headings in row 0, the two channels in rows 1 and 2, the
 * calibrated heading in row 3 and a volts line for each channel in rows 4 and 5. The constructor
 * ends by making the frame the view of its own feed, and each published cycle then arrives in
 * ShowStandardReadings, which fills both channels through ShowChannel before the intermodulation
 * frame is told. The calibration is kept as state between cycles: SetCalibration shows or hides
 * the volts lines, and ShowChannel uses the stored values for their text.
 */
#include "app/meter/StandardReadingsFrame.h"

#include <QGridLayout>
#include <QLabel>
#include <QStringList>
#include <cmath>

#include "app/controls/WindowControls.h"
#include "app/meter/ImdFrame.h"
#include "engine/Calibration.h"

namespace qm::app {
namespace {

struct Column {
    const char* heading;
    const char* name;  // object name stem
    const char* tip;
};

// The order is fixed by ShowChannel, which writes the columns by index: 0 and 1 are the frequency
// and the level, 2 to 5 are the four readings that a second tone blanks.
constexpr std::array<Column, StandardReadingsFrame::kColumns> kColumnsShown = {{
    {"Hz", "Hz", "Frequency of the fundamental, refined below one bin"},
    {"dBFS", "Dbfs", "Level of the fundamental, dB re a full-scale sine"},
    {"THD+N dB", "Thdn", "Everything in the band but the fundamental, re the fundamental"},
    {"SINAD dB", "Sinad", "Signal, noise and distortion re noise and distortion"},
    {"SNR dB", "Snr", "Fundamental re the noise in the band"},
    {"ENOB", "Enob", "Effective number of bits, referred to full scale"},
}};

// NaN and both infinities give "-"; 997.004 with two decimals gives "997.00".
QString Reading(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString("-");
}

// Tones of 1000.04 Hz and 2000 Hz are listed as "1000.0 Hz, 2000.0 Hz". The count is not checked
// here, so otherToneCount must stay within the size of otherTones.
QString MultitoneTip(const engine::ChannelReadings& r) {
    QStringList tones;
    for (std::int32_t i = 0; i < r.otherToneCount; ++i) {
        tones << QString::number(r.otherTones[static_cast<std::size_t>(i)].hz, 'f', 1) + " Hz";
    }
    return QString(
               "Another tone plays beside the fundamental (%1): these readings read one tone, "
               "and would count it as noise")
        .arg(tones.join(", "));
}

}  // namespace

StandardReadingsFrame::StandardReadingsFrame(QWidget* parent) : QGroupBox("Standard Readings", parent) {
    setObjectName("frameStandardReadings");
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    for (int col = 0; col < kColumns; ++col) {
        auto* heading = new QLabel(kColumnsShown[static_cast<std::size_t>(col)].heading);
        heading->setAlignment(Qt::AlignCenter);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        grid->addWidget(heading, 0, col + 1);
    }
    for (int row = 0; row < 2; ++row) {
        const QString side = row == 0 ? "Left" : "Right";
        captions_[static_cast<std::size_t>(row)] = new QLabel(side + ":");
        grid->addWidget(captions_[static_cast<std::size_t>(row)], row + 1, 0);
        for (int col = 0; col < kColumns; ++col) {
            const Column& c = kColumnsShown[static_cast<std::size_t>(col)];
            // Side and stem are joined into names such as "lblStdLeftThdn", so a changed stem
            // renames the label in both rows.
            QLabel* value = ReadingLabel("lblStd" + side + c.name, c.tip);
            value->setText("-");
            values_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = value;
            grid->addWidget(value, row + 1, col + 1);
        }
    }
    voltsHeading_ = new QLabel("Calibrated");
    voltsHeading_->setAlignment(Qt::AlignCenter);
    QFont bold = voltsHeading_->font();
    bold.setBold(true);
    voltsHeading_->setFont(bold);
    voltsHeading_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(voltsHeading_, 3, 0, 1, 2);
    // Below the readings, one line a channel: the fundamental in volts, dBV, dBu and watts.
    for (int row = 0; row < 2; ++row) {
        const QString side = row == 0 ? "Left" : "Right";
        QLabel* volts =
            ReadingLabel("lblStd" + side + "Volts",
                         "The fundamental in volts RMS, dBV and dBu (0 dBu = 0.7746 V) and, with a load, "
                         "watts (Setup > Calibration)");
        // The width comes from a sample line with long values plus 12 pixels, so the frame does
        // not change its width as the digits change from cycle to cycle.
        volts->setFixedWidth(
            volts->fontMetrics().horizontalAdvance("R: 0.0001234 V  -100.00 dBV  -100.00 dBu  0.0001234 W") +
            12);
        volts->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        volts->setText("-");
        volts_[static_cast<std::size_t>(row)] = volts;
        grid->addWidget(volts, 4 + row, 0, 1, kColumns + 1);
    }
    // Comes after the labels are built, because SetCalibration dereferences the volts heading and
    // both volts lines. The view is set last for the same reason: ShowStandardReadings writes to
    // every reading label.
    SetCalibration({});
    feed_.SetView(this);
}

// One calibrated channel is enough to show the heading and both lines. The texts are not worked
// out again here; ShowChannel does that with the next cycle.
void StandardReadingsFrame::SetCalibration(const settings::InputCalibration& calibration) {
    calibration_ = calibration;
    const bool shown = engine::IsCalibrated(calibration.fullScaleVrms[0]) ||
                       engine::IsCalibrated(calibration.fullScaleVrms[1]);
    voltsHeading_->setVisible(shown);
    for (QLabel* volts : volts_) {
        volts->setVisible(shown);
    }
}

void StandardReadingsFrame::ShowStandardReadings(const engine::ChannelReadings& left,
                                                 const engine::ChannelReadings& right) {
    ShowChannel(0, left);
    ShowChannel(1, right);
    // Without SetImdFrame the pointer is null and the cycle ends here.
    if (imdFrame_ != nullptr) {
        imdFrame_->ShowFrom(feed_.analysis());
    }
}

void StandardReadingsFrame::ShowChannel(int row, const engine::ChannelReadings& r) {
    auto& v = values_[static_cast<std::size_t>(row)];
    v[0]->setText(Reading(r.fundamentalHz, 2));
    v[1]->setText(Reading(r.fundamentalDbfs, 2));
    // With another tone playing, THD+N, SINAD, SNR and ENOB would count it as noise.
    const QString multitone = r.multitone ? MultitoneTip(r) : QString();
    const std::array<double, 4> oneTone{r.thdnDb, r.sinadDb, r.snrDb, r.enob};
    // Entry i belongs to column i + 2. ENOB (i = 3) gets two decimals, the three dB readings one.
    // The tool tip is written in every cycle, so the column's own tip returns once the other tone
    // has stopped.
    for (std::size_t i = 0; i < oneTone.size(); ++i) {
        QLabel* label = v[i + 2];
        label->setText(r.multitone ? QString("-") : Reading(oneTone[i], i == 3 ? 2 : 1));
        label->setToolTip(r.multitone ? multitone : QString(kColumnsShown[i + 2].tip));
    }
    const engine::CalibratedLevel level = engine::CalibrateLevel(
        r.fundamentalDbfs, calibration_.fullScaleVrms[static_cast<std::size_t>(row)], calibration_.loadOhms);
    // Stays "L: -" or "R: -" unless the calibrated voltage is finite. 1 V RMS reads "L: 1 V  0.00
    // dBV  +2.22 dBu": four significant digits for the volts, and a plus sign added by hand to dBu
    // values from zero up.
    QString volts = row == 0 ? "L: -" : "R: -";
    if (std::isfinite(level.vrms)) {
        volts = QString(row == 0 ? "L: %1 V  %2 dBV  %3 dBu" : "R: %1 V  %2 dBV  %3 dBu")
                    .arg(level.vrms, 0, 'g', 4)
                    .arg(level.dbv, 0, 'f', 2)
                    .arg(level.dbu >= 0.0 ? "+" + QString::number(level.dbu, 'f', 2)
                                          : QString::number(level.dbu, 'f', 2));
        if (std::isfinite(level.powerW)) {
            volts += QString("  %1 W").arg(level.powerW, 0, 'g', 4);
        }
    }
    volts_[static_cast<std::size_t>(row)]->setText(volts);
    QLabel* caption = captions_[static_cast<std::size_t>(row)];
    QFont font = caption->font();
    // Set in both directions, so the caption returns to upright with the next settled cycle.
    font.setItalic(!r.settled);
    caption->setFont(font);
    caption->setToolTip(r.settled ? QString() : QString("The level changed by more than 1 dB in this cycle"));
}

}  // namespace qm::app
