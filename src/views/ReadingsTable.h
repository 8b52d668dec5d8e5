#pragma once
// A small table of the standard readings of both channels: one row per reading (the JSON
// key in each row's tool tip), a column for the left and one for the right channel; while
// another tone plays in a channel, its readings of one tone show "—" with a tool tip. A cell
// is written, and repainted, only when its text changes. Window thread only.

#include <QString>
#include <QTableWidget>

#include "views/StandardFigures.h"

namespace qm::views {

class ReadingsTable : public QTableWidget {
  public:
    static constexpr int kRows = 10;  // nine readings and whether the cycle was settled

    explicit ReadingsTable(QWidget* parent = nullptr);

    void SetFigures(const StandardFigures& left, const StandardFigures& right);
    // Every cell "—": no analysis yet (or the streams restarted).
    void Clear();

    // The text of a cell (row as above, column 0 left, 1 right), and the JSON key of a row.
    QString CellText(int row, int column) const;
    static const char* RowKey(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void SetColumn(int column, const StandardFigures& figures);
    void SetCell(int row, int column, const QString& text);
    void FitToContents();
};

}  // namespace qm::views
