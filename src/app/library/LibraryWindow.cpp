/*
 * Shows the library's measurements as a filtered table and plots the chosen ones, with edits,
 * deletion and undo going to the library through Try. Refresh reads the list into all_ and drops
 * the whole_ cache; Fill then rebuilds the rows from all_ without asking the library again. A
 * change of selection leads to Chosen, which sets up the notes and buttons and calls Plot, and
 * Plot fetches full measurements through Whole. The filling_ flag keeps the table's own signals
 * from being taken for the user's edits while rows are built.
 */
#include "app/library/LibraryWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowPlacing.h"
#include "app/library/OverlayPlot.h"
#include "app/library/PlotPicture.h"
#include "common/SafeFileWriter.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

// The order must match the header labels and the cells array in Fill; kColumns comes last so that
// it equals the number of columns.
enum Column { kId, kKind, kTime, kName, kSerial, kStation, kResult, kColumns };

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A measurement without a verdict gives an empty cell, neither Pass nor Fail.
QString ResultText(const std::optional<bool>& passed) {
    return !passed ? QString() : *passed ? QStringLiteral("Pass") : QStringLiteral("Fail");
}

}  // namespace

// Returns false without a message when the library was not opened, as the constructor has already
// told the user. Only LibraryError is caught; other exceptions pass through. True means that the
// change ran without such an error, not that it found anything to change.
template <typename Change>
bool LibraryWindow::Try(Change change) {
    if (!library_) {
        return false;
    }
    try {
        change();
    } catch (const library::LibraryError& e) {
        status_->setText(QString::fromUtf8(e.what()));
        messages_.Show(e.what(), MessageIcon::kExclamation);
        return false;
    }
    return true;
}

LibraryWindow::LibraryWindow(const library::LibraryLocation& location, UserMessages& messages, QWidget* owner)
    : QWidget(owner, Qt::Window), messages_(messages) {
    setObjectName("frmLibrary");
    setWindowTitle("Measurement Library");

    kind_ = new QComboBox(this);
    kind_->setObjectName("cmbKind");
    // The empty data of this entry means no filter to Fill; the other entries carry the kind's
    // name as data, which Fill compares with KindName.
    kind_->addItem("All kinds", QString());
    for (const auto kind : {library::MeasurementKind::kFrequencySweep, library::MeasurementKind::kLevelSweep,
                            library::MeasurementKind::kSweptSine, library::MeasurementKind::kPathCheck,
                            library::MeasurementKind::kReadings, library::MeasurementKind::kPlanRun}) {
        const QString name = QString::fromLatin1(library::KindName(kind).data(),
                                                 static_cast<qsizetype>(library::KindName(kind).size()));
        kind_->addItem(name, name);
    }
    result_ = new QComboBox(this);
    result_->setObjectName("cmbResult");
    // Fill tests these by index: 1 for passed, 2 for failed.
    result_->addItems({"Any result", "Passed", "Failed"});
    search_ = new QLineEdit(this);
    search_->setObjectName("txtSearch");
    search_->setPlaceholderText("Name or serial");
    search_->setClearButtonEnabled(true);
    sinceCheck_ = new QCheckBox("&Since", this);
    sinceCheck_->setObjectName("chkSince");
    since_ = new QDateEdit(QDate::currentDate().addDays(-7), this);
    since_->setObjectName("dtpSince");
    since_->setCalendarPopup(true);
    since_->setDisplayFormat("yyyy-MM-dd");
    since_->setEnabled(false);
    refresh_ = new QPushButton("&Refresh", this);
    refresh_->setObjectName("cmdRefresh");
    auto* filters = new QHBoxLayout;
    filters->addWidget(kind_);
    filters->addWidget(result_);
    filters->addWidget(search_, 1);
    filters->addWidget(sinceCheck_);
    filters->addWidget(since_);
    filters->addWidget(refresh_);

    list_ = new QTableWidget(0, kColumns, this);
    list_->setObjectName("tblMeasurements");
    list_->setHorizontalHeaderLabels({"Id", "Kind", "Time (UTC)", "Name", "DUT serial", "Station", "Result"});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);

    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName("txtNotes");
    notes_->setPlaceholderText("Notes of the chosen measurement");
    notes_->setEnabled(false);
    // Room for about four lines: with a line spacing of 15 the box is at most 72 high.
    notes_->setMaximumHeight(fontMetrics().lineSpacing() * 4 + 12);
    saveNotes_ = new QPushButton("Save &Notes", this);
    saveNotes_->setObjectName("cmdSaveNotes");
    saveNotes_->setEnabled(false);
    delete_ = new QPushButton("&Delete", this);
    delete_->setObjectName("cmdDelete");
    delete_->setEnabled(false);
    undo_ = new QPushButton("&Undo Delete", this);
    undo_->setObjectName("cmdUndo");
    undo_->setEnabled(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(saveNotes_);
    buttons->addWidget(delete_);
    buttons->addWidget(undo_);
    buttons->addStretch();
    auto* below = new QHBoxLayout;
    below->addWidget(notes_, 1);
    below->addLayout(buttons);

    quantity_ = new QComboBox(this);
    quantity_->setObjectName("cmbQuantity");
    // The order must follow OverlayQuantity, since Plot casts the index straight to it.
    quantity_->addItems({"Response (dB)", "THD against frequency (%)", "THD against level (%)"});
    channel_ = new QComboBox(this);
    channel_->setObjectName("cmbChannel");
    // The index is the channel number that CurveOf takes, 0 for left and 1 for right.
    channel_->addItems({"Left", "Right"});
    difference_ = new QCheckBox("Di&fference of two responses", this);
    difference_->setObjectName("chkDifference");
    savePlot_ = new QPushButton("Save &Plot...", this);
    savePlot_->setObjectName("cmdSavePlot");
    auto* plotControls = new QHBoxLayout;
    plotControls->addWidget(quantity_);
    plotControls->addWidget(channel_);
    plotControls->addWidget(difference_);
    plotControls->addStretch();
    plotControls->addWidget(savePlot_);
    plot_ = new views::SweepPlot(this);
    plot_->setObjectName("picOverlay");
    status_ = new QLabel(this);
    status_->setObjectName("lblStatus");
    status_->setWordWrap(true);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addLayout(filters);
    topLayout->addWidget(list_, 1);
    topLayout->addLayout(below);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(plotControls);
    bottomLayout->addWidget(plot_, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    // Connected only after the boxes are filled: the first addItem moves a box's index from -1 to
    // 0, and Fill would then run before the table and the plot exist.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(result_, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { Fill(); });
    connect(sinceCheck_, &QCheckBox::toggled, this, [this](bool on) {
        since_->setEnabled(on);
        Fill();
    });
    connect(since_, &QDateEdit::dateChanged, this, [this] { Fill(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { Chosen(); });
    connect(list_, &QTableWidget::cellChanged, this, [this](int row, int column) { Renamed(row, column); });
    connect(saveNotes_, &QPushButton::clicked, this, [this] { SaveNotes(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteChosen(); });
    connect(undo_, &QPushButton::clicked, this, [this] { Undo(); });
    connect(quantity_, &QComboBox::currentIndexChanged, this, [this] { Plot(); });
    connect(channel_, &QComboBox::currentIndexChanged, this, [this] { Plot(); });
    connect(difference_, &QCheckBox::toggled, this, [this] { Plot(); });
    connect(savePlot_, &QPushButton::clicked, this, [this] {
        QString chosen;
        QString path = QFileDialog::getSaveFileName(this, "Save Plot", "library-plot.png",
                                                    "PNG picture (*.png);;SVG drawing (*.svg)", &chosen);
        if (path.isEmpty()) {
            return;
        }
        // A name without either ending takes the chosen kind's.
        if (!path.endsWith(".png", Qt::CaseInsensitive) && !path.endsWith(".svg", Qt::CaseInsensitive)) {
            // The search heeds case and so matches the pattern in "SVG drawing (*.svg)", not its
            // title: "curve" becomes "curve.svg" with that kind chosen, else "curve.png".
            path += chosen.contains("svg") ? ".svg" : ".png";
        }
        SavePlot(path);
    });

    // On failure library_ stays null and the window stays usable but empty, because Try then
    // refuses each access.
    try {
        library_ = std::make_unique<library::MeasurementLibrary>(location);
        status_->setText("Library: " + Q(location.Describe()));
    } catch (const library::LibraryError& e) {
        status_->setText(QString::fromUtf8(e.what()));
        messages_.Show(e.what(), MessageIcon::kExclamation);
    }
    Refresh();
    ResizeWithinScreen(*this, QSize(960, 680));
    // Placed after the resize, so that size() is the size already fitted to the screen.
    if (owner != nullptr) {
        PlaceBesideWhenFirstShown(*this, *owner, size());
    }
}

LibraryWindow::~LibraryWindow() = default;

void LibraryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    KeepOnScreen(*this);
}

// Both caches are emptied first: a failed read leaves an empty list rather than old rows, and the
// next plot fetches its measurements afresh. Pointers got from Whole are invalid after this.
void LibraryWindow::Refresh() {
    all_.clear();
    whole_.clear();
    Try([this] { all_ = library_->List({}); });
    Fill();
}

// Applies the filters to all_ and rebuilds the table. The chosen ids are noted before the rows go
// and chosen again afterwards, so a measurement stays chosen as long as it passes the filters.
void LibraryWindow::Fill() {
    const std::vector<std::int64_t> chosen = ChosenIds();
    const QString kind = kind_->currentData().toString();
    const QString text = search_->text().trimmed();
    // Compared as text with createdUtc below. Without the tick, or when the date cannot be
    // converted, it is empty, and no text sorts before an empty one, so nothing is left out.
    const std::string since =
        sinceCheck_->isChecked()
            ? library::UtcTextOf(since_->date().toString(Qt::ISODate).toStdString()).value_or("")
            : std::string();
    // Setting items emits cellChanged and removing rows can change the selection; without the flag
    // Renamed would write each name back to the library and Chosen would run on a half-built
    // table.
    filling_ = true;
    list_->setRowCount(0);
    for (const library::Measurement& m : all_) {
        const QString kindName = QString::fromLatin1(
            library::KindName(m.kind).data(), static_cast<qsizetype>(library::KindName(m.kind).size()));
        // passed may be unset, and an unset value differs from both true and false, so a
        // measurement without a verdict shows under "Any result" only.
        if ((!kind.isEmpty() && kind != kindName) || (result_->currentIndex() == 1 && m.passed != true) ||
            (result_->currentIndex() == 2 && m.passed != false) || m.createdUtc < since) {
            continue;
        }
        if (!text.isEmpty() && !Q(m.name).contains(text, Qt::CaseInsensitive) &&
            !Q(m.dutSerial).contains(text, Qt::CaseInsensitive)) {
            continue;
        }
        const int row = list_->rowCount();
        list_->insertRow(row);
        const QString cells[kColumns] = {QString::number(m.id), kindName,     Q(m.createdUtc),     Q(m.name),
                                         Q(m.dutSerial),        Q(m.station), ResultText(m.passed)};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Only the name can be edited in place; Renamed ignores the other columns.
            if (column != kName) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            // The id is kept as a number in the first cell, where ShownIds, ChosenIds, Choose and
            // Renamed read it instead of parsing the text.
            if (column == kId) {
                item->setData(Qt::UserRole, static_cast<qlonglong>(m.id));
            }
            list_->setItem(row, column, item);
        }
    }
    list_->resizeColumnsToContents();
    filling_ = false;
    Choose(chosen);
    // Needed even after Choose: when no row is selected no selection signal need come, and the
    // notes, buttons and plot would keep their former state.
    Chosen();
}

std::vector<std::int64_t> LibraryWindow::ShownIds() const {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < list_->rowCount(); ++row) {
        ids.push_back(list_->item(row, kId)->data(Qt::UserRole).toLongLong());
    }
    return ids;
}

// Gives the ids from the top row down, whatever the order of the clicks. That order decides the
// curves' colours and which response is subtracted from which. The id cell stands for its row,
// since selection goes by rows.
std::vector<std::int64_t> LibraryWindow::ChosenIds() const {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < list_->rowCount(); ++row) {
        if (list_->item(row, kId)->isSelected()) {
            ids.push_back(list_->item(row, kId)->data(Qt::UserRole).toLongLong());
        }
    }
    return ids;
}

// Replaces the selection; ids that the filters hide are passed over. Outside Fill's rebuilding,
// the selection signals run Chosen and so Plot, possibly several times for one call, which the
// whole_ cache keeps cheap.
void LibraryWindow::Choose(const std::vector<std::int64_t>& ids) {
    list_->clearSelection();
    for (int row = 0; row < list_->rowCount(); ++row) {
        const std::int64_t id = list_->item(row, kId)->data(Qt::UserRole).toLongLong();
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            for (int column = 0; column < kColumns; ++column) {
                list_->item(row, column)->setSelected(true);
            }
        }
    }
}

// Looks in whole_ first and asks the library only for an id not yet held. Null means that it is
// gone or could not be read, and this is not remembered, so the next plot asks again. The pointer
// holds only until the next call, because push_back may move the vector's elements.
const library::Measurement* LibraryWindow::Whole(std::int64_t id) {
    for (const library::Measurement& m : whole_) {
        if (m.id == id) {
            return &m;
        }
    }
    std::optional<library::Measurement> found;
    if (!Try([&] { found = library_->Find(id); }) || !found) {
        return nullptr;
    }
    whole_.push_back(std::move(*found));
    return &whole_.back();
}

// Deleting takes one or more rows, the notes exactly one. The notes come from all_, so they need
// no further read of the library.
void LibraryWindow::Chosen() {
    if (filling_) {
        return;
    }
    const std::vector<std::int64_t> ids = ChosenIds();
    delete_->setEnabled(!ids.empty());
    const bool one = ids.size() == 1;
    notes_->setEnabled(one);
    saveNotes_->setEnabled(one);
    // Emptied first, so that with none or several chosen no notes of an earlier choice remain.
    notes_->setPlainText(QString());
    if (one) {
        for (const library::Measurement& m : all_) {
            if (m.id == ids.front()) {
                notes_->setPlainText(Q(m.notes));
            }
        }
    }
    Plot();
}

// Runs after a cell has changed. The copies in all_ and whole_ are updated only once the library
// has taken the name: Fill reads the first, the plot's legend the second, and neither is read
// again before Refresh.
void LibraryWindow::Renamed(int row, int column) {
    if (filling_ || column != kName) {
        return;
    }
    const std::int64_t id = list_->item(row, kId)->data(Qt::UserRole).toLongLong();
    const std::string name = list_->item(row, kName)->text().toStdString();
    if (Try([&] { library_->Rename(id, name); })) {
        for (library::Measurement& m : all_) {
            m.name = m.id == id ? name : m.name;
        }
        for (library::Measurement& m : whole_) {
            m.name = m.id == id ? name : m.name;
        }
        Plot();
    }
}

void LibraryWindow::SaveNotes() {
    const std::vector<std::int64_t> ids = ChosenIds();
    if (ids.size() != 1) {
        return;
    }
    const std::string notes = notes_->toPlainText().toStdString();
    if (Try([&] { library_->SetNotes(ids.front(), notes); })) {
        // Only all_ needs the new text, as Chosen shows the notes from there and the plot does not
        // use those in whole_.
        for (library::Measurement& m : all_) {
            m.notes = m.id == ids.front() ? notes : m.notes;
        }
        status_->setText("Notes of measurement " + QString::number(ids.front()) + " saved");
    }
}

// Handles each id on its own, so a failure with one does not stop the rest. The measurement and
// its steps are read before Delete, since Undo can restore only what was kept here.
void LibraryWindow::DeleteChosen() {
    for (const std::int64_t id : ChosenIds()) {
        Deleted deleted;
        const bool done = Try([&] {
            std::optional<library::Measurement> whole = library_->Find(id);
            if (!whole) {
                return;  // deleted meanwhile (by another window or station)
            }
            deleted.measurement = std::move(*whole);
            deleted.steps = library_->Steps(id);
            library_->Delete(id);
        });
        // Try also succeeds when the measurement was not found; the id test keeps such an empty
        // entry off the undo stack.
        if (done && deleted.measurement.id == id) {
            // One entry for each measurement, so each Undo brings back one, the last first: after
            // deleting rows 3, 5 and 9 from the top down, the first Undo restores 9.
            deleted_.push_back(std::move(deleted));
        }
    }
    undo_->setEnabled(!deleted_.empty());
    Refresh();
}

// An entry leaves the stack only when Restore succeeded; after a failure it stays and can be tried
// again.
void LibraryWindow::Undo() {
    if (deleted_.empty()) {
        return;
    }
    const Deleted& last = deleted_.back();
    if (Try([&] { library_->Restore(last.measurement, last.steps); })) {
        // Copied because last refers into deleted_ and is gone after pop_back.
        const std::int64_t id = last.measurement.id;
        deleted_.pop_back();
        // The list must be read again before Choose, which finds only rows in the table.
        Refresh();
        Choose({id});
    }
    undo_->setEnabled(!deleted_.empty());
}

// Makes the whole picture in memory before opening the file, so a plot that cannot be drawn never
// touches the path. The ending is tested without regard to case, so "plot.SVG" is a drawing too.
bool LibraryWindow::SavePlot(const QString& path) {
    const bool svg = path.endsWith(".svg", Qt::CaseInsensitive);
    const QByteArray picture = svg ? PlotSvg(*plot_, "QuillonMeter library plot") : PlotPng(*plot_);
    if (picture.isEmpty()) {
        messages_.Show("The plot cannot be made into a picture", MessageIcon::kExclamation);
        return false;
    }
    try {
        SafeFileWriter file(path.toStdString());
        file.Write(std::string_view(picture.constData(), static_cast<std::size_t>(picture.size())));
        file.Commit();
    } catch (const SafeFileError& e) {
        messages_.Show("The plot cannot be saved: " + std::string(e.what()), MessageIcon::kExclamation);
        return false;
    }
    status_->setText("Plot saved as " + path);
    return true;
}

// Draws the chosen measurements afresh each time. Those that cannot be read or have no points for
// this quantity and channel are dropped before the curves are counted.
void LibraryWindow::Plot() {
    const auto quantity = static_cast<OverlayQuantity>(quantity_->currentIndex());
    const int channel = channel_->currentIndex();
    std::vector<OverlayCurve> curves;
    for (const std::int64_t id : ChosenIds()) {
        if (const library::Measurement* m = Whole(id)) {
            OverlayCurve curve = CurveOf(*m, quantity, channel);
            if (!curve.points.empty()) {
                curves.push_back(std::move(curve));
            }
        }
    }
    // Counts curves, not rows: three chosen measurements of which one has no response still allow
    // a difference.
    difference_->setEnabled(quantity == OverlayQuantity::kResponse && curves.size() == 2);
    // The tick survives while the box is disabled, so both states are asked; the difference
    // returns by itself when two responses are chosen again.
    const bool difference = difference_->isEnabled() && difference_->isChecked();
    if (difference) {
        // The upper row's curve minus the lower one's. It must come last, as ShowCurves dashes the
        // last curve.
        curves.push_back(Difference(curves[0], curves[1]));
    }
    ShowCurves(*plot_, curves, quantity, difference);
}

}  // namespace qm::app
