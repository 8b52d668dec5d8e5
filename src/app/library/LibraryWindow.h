#pragma once
// Measure > Library...: the stored measurements of the library in a list, filtered by kind,
// result and date and searched by name or serial; a name edited in the list renames the
// measurement, the notes below it are saved with Save Notes; Delete removes the chosen
// measurements (a plan's run with its steps) and Undo puts the last deleted back while the
// window is open. The chosen measurements are laid over each other in one plot, each in its
// own colour with its name in the legend: the response, THD against frequency or THD against
// level, of one channel; with two responses chosen, their difference as a curve of its own;
// Save Plot... writes the plot as a PNG picture or an SVG drawing.
// Window thread only.

#include <QWidget>
#include <memory>
#include <vector>

#include "app/library/LibraryOverlay.h"
#include "common/UserMessages.h"
#include "library/MeasurementLibrary.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qm::views {
class SweepPlot;
}

namespace qm::app {

class LibraryWindow : public QWidget {
  public:
    // Opens the library at `location`; a library that cannot be opened is said in the window
    // (and by `messages`), which then lists nothing.
    LibraryWindow(const library::LibraryLocation& location, UserMessages& messages, QWidget* owner = nullptr);
    ~LibraryWindow() override;

    // Reads the list again (another station may have stored since).
    void Refresh();

    // The measurements shown now, in the list's order.
    std::vector<std::int64_t> ShownIds() const;
    // Chooses the measurements of these ids in the list (the plot follows).
    void Choose(const std::vector<std::int64_t>& ids);
    // The plot as it shows now at `path` (what Save Plot... writes where the user chose): an
    // SVG drawing where the name ends in .svg, else a PNG picture; false after saying why it
    // could not be written.
    bool SavePlot(const QString& path);

    QTableWidget* list() const { return list_; }
    QComboBox* kindFilter() const { return kind_; }
    QComboBox* resultFilter() const { return result_; }
    QLineEdit* search() const { return search_; }
    QCheckBox* sinceCheck() const { return sinceCheck_; }
    QDateEdit* since() const { return since_; }
    QPlainTextEdit* notes() const { return notes_; }
    QPushButton* saveNotesButton() const { return saveNotes_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* savePlotButton() const { return savePlot_; }
    QComboBox* quantity() const { return quantity_; }
    QComboBox* channel() const { return channel_; }
    QCheckBox* difference() const { return difference_; }
    views::SweepPlot* plot() const { return plot_; }
    QLabel* status() const { return status_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Deleted {
        library::Measurement measurement;
        std::vector<library::Measurement> steps;
    };

    void Fill();
    void Chosen();
    void Renamed(int row, int column);
    void SaveNotes();
    void DeleteChosen();
    void Undo();
    void Plot();
    std::vector<std::int64_t> ChosenIds() const;
    const library::Measurement* Whole(std::int64_t id);
    // Runs a change of the library; false after saying why.
    template <typename Change>
    bool Try(Change change);

    UserMessages& messages_;
    std::unique_ptr<library::MeasurementLibrary> library_;
    std::vector<library::Measurement> all_;    // as listed, without data
    std::vector<library::Measurement> whole_;  // found whole for the plot, by id
    std::vector<Deleted> deleted_;             // the undo stack
    bool filling_ = false;

    QComboBox* kind_ = nullptr;
    QComboBox* result_ = nullptr;
    QLineEdit* search_ = nullptr;
    QCheckBox* sinceCheck_ = nullptr;
    QDateEdit* since_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* saveNotes_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QComboBox* quantity_ = nullptr;
    QComboBox* channel_ = nullptr;
    QCheckBox* difference_ = nullptr;
    QPushButton* savePlot_ = nullptr;
    views::SweepPlot* plot_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace qm::app
