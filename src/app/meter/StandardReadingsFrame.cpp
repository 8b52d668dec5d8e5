/*
 * Builds a grid with one heading row and a row each for left and right, then rewrites its value
 * labels whenever a cycle's readings are shown. The constructor creates every label first and
 * registers the frame as the feed's view last. ShowStandardReadings passes each channel to
 * ShowChannel, which fills that row by position and marks the caption with the settled state.
 */
#include "app/meter/StandardReadingsFrame.h"

#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "app/controls/WindowControls.h"

namespace qm::app {
namespace {

struct Column {
    const char* heading;
    // Joined to the side in the value label's object name, for example "lblStdLeftThdn".
    const char* name;  // object name stem
    const char* tip;
};

// The order is tied to ShowChannel, which writes v[0] to v[5] by position: an entry moved here
// alone would put readings under the wrong heading.
constexpr std::array<Column, StandardReadingsFrame::kColumns> kColumnsShown = {{
    {"Hz", "Hz", "Frequency of the fundamental, refined below one bin"},
    {"dBFS", "Dbfs", "Level of the fundamental, dB re a full-scale sine"},
    {"THD+N dB", "Thdn", "Everything in the band but the fundamental, re the fundamental"},
    {"SINAD dB", "Sinad", "Signal, noise and distortion re noise and distortion"},
    {"SNR dB", "Snr", "Fundamental re the noise in the band"},
    {"ENOB", "Enob", "Effective number of bits, referred to full scale"},
}};

// NaN and both infinities give "-"; 997.126 with two decimals gives "997.13".
QString Reading(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString("-");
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
        // Grid column 0 belongs to the channel captions, so reading 0 sits in column 1; likewise
        // row 0 is the headings and channel 0 is row 1.
        grid->addWidget(heading, 0, col + 1);
    }
    for (int row = 0; row < 2; ++row) {
        const QString side = row == 0 ? "Left" : "Right";
        captions_[static_cast<std::size_t>(row)] = new QLabel(side + ":");
        grid->addWidget(captions_[static_cast<std::size_t>(row)], row + 1, 0);
        for (int col = 0; col < kColumns; ++col) {
            const Column& c = kColumnsShown[static_cast<std::size_t>(col)];
            QLabel* value = ReadingLabel("lblStd" + side + c.name, c.tip);
            value->setText("-");
            values_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = value;
            grid->addWidget(value, row + 1, col + 1);
        }
    }
    // Registered last, so that the label pointers ShowChannel dereferences are all set before the
    // feed knows the view.
    feed_.SetView(this);
}

void StandardReadingsFrame::ShowStandardReadings(const engine::ChannelReadings& left,
                                                 const engine::ChannelReadings& right) {
    ShowChannel(0, left);
    ShowChannel(1, right);
}

void StandardReadingsFrame::ShowChannel(int row, const engine::ChannelReadings& r) {
    auto& v = values_[static_cast<std::size_t>(row)];
    v[0]->setText(Reading(r.fundamentalHz, 2));
    v[1]->setText(Reading(r.fundamentalDbfs, 2));
    v[2]->setText(Reading(r.thdnDb, 1));
    v[3]->setText(Reading(r.sinadDb, 1));
    v[4]->setText(Reading(r.snrDb, 1));
    v[5]->setText(Reading(r.enob, 2));
    QLabel* caption = captions_[static_cast<std::size_t>(row)];
    QFont font = caption->font();
    // Set on every call, in both directions, so the first settled cycle turns the caption upright
    // again and clears its tool tip.
    font.setItalic(!r.settled);
    caption->setFont(font);
    caption->setToolTip(r.settled ? QString() : QString("The level changed by more than 1 dB in this cycle"));
}

}  // namespace qm::app
