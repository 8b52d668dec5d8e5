/*
 * Shows the intermodulation readings of two channels in a small grid whose labels are made once
 * and then only filled, shown or hidden. SetTones keeps the tone pair, which decides whether the
 * frame is visible and which rows it has. ShowFrom then reads each channel from an analysis using
 * that pair, so it does nothing until a pair is set. Both end in ShowChannel, which writes one
 * channel's stored readings into its labels.
 */
#include "app/meter/ImdFrame.h"

#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "app/controls/WindowControls.h"
#include "engine/ImdAnalysis.h"

namespace qm::app {
namespace {

// A percent that is not finite gives "-" alone, while a finite percent with no finite dB keeps its
// figure: 0.01234 and -78.17 give "0.0123 %  (-78.2 dB)", and 0 with minus infinity gives "0 %  (-
// dB)".
QString PercentAndDb(double percent, double db) {
    if (!std::isfinite(percent)) {
        return "-";
    }
    return QString("%1 %  (%2 dB)")
        .arg(percent, 0, 'g', 3)
        .arg(std::isfinite(db) ? QString::number(db, 'f', 1) : "-");
}

// A reading label wide enough for `widest`.
QLabel* WideReadingLabel(const QString& name, const QString& tip, const QString& widest) {
    QLabel* label = ReadingLabel(name, tip);
    // The width is fixed from the longest expected text, so the columns do not move as readings
    // change.
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(widest) + 12);
    return label;
}

QString Tones(const generator::ImdTones& t) {
    return QString("%1: %2 Hz + %3 Hz")
        .arg(QString::fromUtf8(generator::ImdKindTitle(t.kind).data()))
        .arg(t.f1Hz)
        .arg(t.f2Hz);
}

}  // namespace

ImdFrame::ImdFrame(QWidget* parent) : QGroupBox("Intermodulation", parent) {
    setObjectName("frameImd");
    // One column a channel, one row a reading: as narrow as the standard readings above it.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    kind_ = new QLabel;
    kind_->setObjectName("lblImdKind");
    grid->addWidget(kind_, 0, 0, 1, 3);
    const auto bold = [](QLabel* label) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    for (int col = 0; col < 2; ++col) {
        auto* side = bold(new QLabel(col == 0 ? "Left" : "Right"));
        side->setAlignment(Qt::AlignCenter);
        grid->addWidget(side, 1, col + 1);
    }
    for (int row = 0; row < 2; ++row) {
        headings_[static_cast<std::size_t>(row)] = bold(new QLabel);
        grid->addWidget(headings_[static_cast<std::size_t>(row)], row + 2, 0);
    }
    grid->addWidget(bold(new QLabel("Strongest product")), 4, 0);
    for (int col = 0; col < 2; ++col) {
        const QString side = col == 0 ? "Left" : "Right";
        const char* names[] = {"A", "B", "Product"};
        for (int row = 0; row < 3; ++row) {
            QLabel* value = WideReadingLabel("lblImd" + side + names[row],
                                             row == 2 ? "The strongest product, dB re the tone f2" : "",
                                             row == 2 ? "-100.0 dBc at 20000 Hz" : "100.000 %  (-100.0 dB)");
            value->setText("-");
            // The first index is the channel and the second the reading, the reverse of the grid,
            // where channels are columns and readings start at row 2.
            values_[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)] = value;
            grid->addWidget(value, row + 2, col + 1);
        }
    }
    grid->setColumnStretch(3, 1);
    SetTones(std::nullopt);
}

void ImdFrame::SetTones(const std::optional<generator::ImdTones>& tones) {
    tones_ = tones;
    // Readings of the former pair must not appear under the new pair's headings.
    readings_ = {};
    setVisible(tones.has_value());
    if (!tones) {
        return;
    }
    const bool twinTone = tones->kind == generator::ImdKind::kCcif;
    kind_->setText(Tones(*tones));
    headings_[0]->setText(twinTone ? "d2" : "IMD");
    headings_[1]->setText("d3");
    // Only the twin-tone kind has a second reading, so its heading and both channels' values are
    // hidden for the others.
    headings_[1]->setVisible(twinTone);
    values_[0][1]->setVisible(twinTone);
    values_[1][1]->setVisible(twinTone);
    for (int row = 0; row < 2; ++row) {
        ShowChannel(row);
    }
}

void ImdFrame::ShowFrom(const engine::StandardAnalysis& analysis) {
    if (!tones_) {
        return;
    }
    for (int row = 0; row < 2; ++row) {
        readings_[static_cast<std::size_t>(row)] = engine::ReadImd(analysis, row, *tones_);
        ShowChannel(row);
    }
}

void ImdFrame::ShowChannel(int row) {
    const engine::ImdReadings& r = readings_[static_cast<std::size_t>(row)];
    auto& v = values_[static_cast<std::size_t>(row)];
    const bool twinTone = tones_ && tones_->kind == generator::ImdKind::kCcif;
    v[0]->setText(twinTone ? PercentAndDb(r.d2Percent, r.d2Db) : PercentAndDb(r.imdPercent, r.imdDb));
    v[1]->setText(twinTone ? PercentAndDb(r.d3Percent, r.d3Db) : QString());
    double strongest = engine::kNoReading;
    double hz = engine::kNoReading;
    for (std::int32_t i = 0; i < r.productCount; ++i) {
        const engine::ImdProduct& p = r.products[static_cast<std::size_t>(i)];
        // The negated comparison also holds against a NaN, where a plain "greater than" would be
        // false. Of -80, -72.5 and -90 dBc the second is kept; of equal products the first stays.
        if (std::isfinite(p.dbc) && !(p.dbc <= strongest)) {
            strongest = p.dbc;
            hz = p.hz;
        }
    }
    v[2]->setText(std::isfinite(strongest)
                      ? QString("%1 dBc at %2 Hz").arg(strongest, 0, 'f', 1).arg(hz, 0, 'f', 0)
                      : QString("-"));
}

}  // namespace qm::app
