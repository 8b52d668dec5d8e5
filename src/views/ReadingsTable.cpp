/*
 * Shows measured figures in a table of fixed shape, one column per channel. The constructor
 * creates every cell once, holding a dash, and later updates change texts and tooltips in place.
 * SetFigures hands each channel to SetColumn, which formats the values in the order of the row
 * names and writes them through SetCell. The table does not scroll: FitToContents derives the
 * section sizes from the font, and sizeHint adds them up to the size the layout is asked for.
 */
#include "views/ReadingsTable.h"

#include <QEvent>
#include <QHeaderView>
#include <array>
#include <cmath>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

struct Row {
    const char* name;
    const char* key;
};

// The texts in SetColumn follow this order, and the one-tone limits below are indexes into it, so
// a row added or moved must be changed in all three places.
constexpr std::array<Row, ReadingsTable::kRows> kRowNames{{
    {"Fundamental (Hz)", "fundamental_hz"},
    {"Fundamental (dBFS)", "fundamental_dbfs"},
    {"THD (%)", "thd_percent"},
    {"THD+N (%)", "thdn_percent"},
    {"THD+N (dB)", "thdn_db"},
    {"SINAD (dB)", "sinad_db"},
    {"SNR (dB)", "snr_db"},
    {"ENOB (bits)", "enob"},
    {"Noise (dBFS)", "noise_dbfs"},
    {"Settled", "settled"},
}};

const QString kNoValue = QString(QChar(0x2014));
// The rows that read one tone: THD+N (%) to the noise.
constexpr int kFirstOneToneRow = 3;
constexpr int kLastOneToneRow = 8;
constexpr const char* kMultitoneTip =
    "Another tone plays beside the fundamental: this reading reads one tone, and would count it as noise";

// NaN and infinity become the dash, so a figure that could not be measured needs no flag of its
// own.
QString Fixed(double value, int decimals) {
    return std::isfinite(value) ? LevelText(value, decimals) : kNoValue;
}

// Percentages keep three significant digits below 0.001 %, where four places would not.
QString Percent(double value) {
    if (!std::isfinite(value)) {
        return kNoValue;
    }
    // 0.0000456 would read "0.0000" with four places; here it reads "4.56e-05". An exact zero
    // still takes the four places.
    if (value != 0.0 && std::abs(value) < 0.001) {
        return QString::number(value, 'g', 3);
    }
    return QString::number(value, 'f', 4);
}

}  // namespace

ReadingsTable::ReadingsTable(QWidget* parent) : QTableWidget(kRows, 2, parent) {
    setObjectName("readingsTable");
    setHorizontalHeaderLabels({"Left", "Right"});
    for (int row = 0; row < kRows; ++row) {
        auto* header = new QTableWidgetItem(kRowNames[static_cast<std::size_t>(row)].name);
        header->setToolTip(kRowNames[static_cast<std::size_t>(row)].key);
        setVerticalHeaderItem(row, header);
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem(kNoValue);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // The table takes ownership of the item. SetCell and SetColumn use the cells without a
            // null check, so each must exist before the first figures arrive.
            setItem(row, column, item);
        }
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FitToContents();
}

const char* ReadingsTable::RowKey(int row) {
    // An index outside the rows gives an empty key instead of reading past the array.
    return row >= 0 && row < kRows ? kRowNames[static_cast<std::size_t>(row)].key : "";
}

void ReadingsTable::SetFigures(const StandardFigures& left, const StandardFigures& right) {
    SetColumn(0, left);
    SetColumn(1, right);
}

void ReadingsTable::Clear() {
    for (int row = 0; row < kRows; ++row) {
        SetCell(row, 0, kNoValue);
        SetCell(row, 1, kNoValue);
    }
}

void ReadingsTable::SetColumn(int column, const StandardFigures& f) {
    // With another tone playing these rows would count it as noise: they read one tone.
    const double none = StandardFigures::kNone;
    // Fixed and Percent print the dash only for values that are not finite, so blanking these rows
    // depends on kNone being one. THD and the fundamental are shown either way.
    const bool one = !f.multitone;
    const std::array<QString, kRows> texts{Fixed(f.fundamentalHz, 2),
                                           Fixed(f.fundamentalDbfs, 2),
                                           Percent(f.thdPercent),
                                           Percent(one ? f.thdnPercent : none),
                                           Fixed(one ? f.thdnDb : none, 2),
                                           Fixed(one ? f.sinadDb : none, 2),
                                           Fixed(one ? f.snrDb : none, 2),
                                           Fixed(one ? f.enob : none, 2),
                                           Fixed(one ? f.noiseDbfs : none, 2),
                                           f.settled ? "yes" : "no"};
    for (int row = 0; row < kRows; ++row) {
        SetCell(row, column, texts[static_cast<std::size_t>(row)]);
        const bool oneTone = row >= kFirstOneToneRow && row <= kLastOneToneRow;
        // Written on every update, so the note disappears once a single tone plays again.
        item(row, column)->setToolTip(f.multitone && oneTone ? QString(kMultitoneTip) : QString());
    }
}

void ReadingsTable::SetCell(int row, int column, const QString& text) {
    QTableWidgetItem* cell = item(row, column);
    if (cell->text() != text) {
        cell->setText(text);
    }
}

QString ReadingsTable::CellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

void ReadingsTable::FitToContents() {
    const QFontMetrics fm = fontMetrics();
    // The width comes from a sample text, minus 100 with four places, plus a line height of
    // margin. It ignores the figures shown, so the columns stay still while readings change.
    const int columnWidth = fm.horizontalAdvance(LevelText(-100.0, 4)) + fm.height();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(columnWidth);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    // The size policy is Fixed, so the layout has to be told to ask for sizeHint again.
    updateGeometry();
}

QSize ReadingsTable::sizeHint() const {
    // length() is the sum of the sections: two columns of 80 pixels give 160, to which the row
    // names' width and the frame on both sides are added.
    const int w = verticalHeader()->sizeHint().width() + horizontalHeader()->length() + 2 * frameWidth();
    const int h = horizontalHeader()->sizeHint().height() + verticalHeader()->length() + 2 * frameWidth();
    return {w, h};
}

void ReadingsTable::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    // The section sizes are plain pixel numbers taken from the old font, and would not follow a
    // new one by themselves.
    if (event->type() == QEvent::FontChange) {
        FitToContents();
    }
}

}  // namespace qm::views
