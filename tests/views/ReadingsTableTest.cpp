/*
 * Checks a table of measurement figures by what it displays: the text of each cell, the key behind
 * each row and the room the cells get. One SetFigures call fills both channels, its first argument
 * going to column 0 and its second to column 1, and CellText gives the shown text back. The size
 * test resizes the table before the figures arrive, so the size hint has to leave room for them in
 * advance.
 */
#include "views/ReadingsTable.h"

#include <gtest/gtest.h>

#include <QHeaderView>

namespace qm::views {
namespace {

TEST(ReadingsTableTest, ShowsBothChannelsInTheUnitsOfTheJsonKeys) {
    ReadingsTable table;
    StandardFigures left;
    left.fundamentalHz = 1000.004;
    left.fundamentalDbfs = -6.0206;
    left.thdPercent = 0.010488;
    left.thdnPercent = 0.0000512;
    left.thdnDb = -79.58;
    left.sinadDb = 79.58;
    left.snrDb = 84.1;
    left.enob = 14.123;
    left.noiseDbfs = -90.12;
    StandardFigures right;  // no tone: only the noise
    right.noiseDbfs = -120.5;
    right.settled = false;
    table.SetFigures(left, right);

    // In row order, so the index is the row. 0.010488 is shown rounded as 0.0105, while 0.0000512
    // goes to exponent form. Minus signs are U+2212, not the ASCII hyphen.
    const std::vector<std::pair<const char*, QString>> expected{
        {"fundamental_hz", "1000.00"}, {"fundamental_dbfs", "\u22126.02"},
        {"thd_percent", "0.0105"},     {"thdn_percent", "5.12e-05"},
        {"thdn_db", "\u221279.58"},    {"sinad_db", "79.58"},
        {"snr_db", "84.10"},           {"enob", "14.12"},
        {"noise_dbfs", "\u221290.12"}, {"settled", "yes"}};
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(ReadingsTable::kRows));
    for (int row = 0; row < ReadingsTable::kRows; ++row) {
        EXPECT_STREQ(ReadingsTable::RowKey(row), expected[static_cast<std::size_t>(row)].first);
        EXPECT_EQ(table.CellText(row, 0), expected[static_cast<std::size_t>(row)].second) << row;
        // Rows 8 and 9 are noise_dbfs and settled, the two that the right channel was given; a
        // figure left unset shows a dash.
        const QString none = row == 8 ? "\u2212120.50" : (row == 9 ? "no" : "\u2014");
        EXPECT_EQ(table.CellText(row, 1), none) << row;
        EXPECT_EQ(table.verticalHeaderItem(row)->toolTip(), ReadingsTable::RowKey(row));
    }
    table.Clear();
    EXPECT_EQ(table.CellText(0, 0), "\u2014");
}

TEST(ReadingsTableTest, ShowsEveryRowWithoutScrolling) {
    for (const double scale : {1.0, 1.5}) {
        ReadingsTable table;
        QFont font = table.font();
        font.setPointSizeF(font.pointSizeF() * scale);
        table.setFont(font);
        table.resize(table.sizeHint());
        StandardFigures wide;
        wide.fundamentalHz = 19999.99;
        wide.noiseDbfs = -140.25;
        wide.thdPercent = 12.3456;
        table.SetFigures(wide, wide);
        // The viewport excludes headers and scroll bars, so holding the full length of the
        // sections means there is nothing to scroll.
        EXPECT_GE(table.viewport()->width(), table.horizontalHeader()->length()) << scale;
        EXPECT_GE(table.viewport()->height(), table.verticalHeader()->length()) << scale;
        const int needed = table.fontMetrics().horizontalAdvance(table.CellText(0, 0));
        EXPECT_LT(needed, table.columnWidth(0)) << scale;
    }
}

}  // namespace
}  // namespace qm::views
