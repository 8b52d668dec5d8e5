/*
 * Keeps the list of stored signals and lets the person add, remove, select and start them. The
 * rows' text is the panel's own copy of the entries: adding or removing rewrites the settings
 * section from it, which keeps row n - 1 matched to stored entry n. The panel plays nothing
 * itself; a start or stop goes to the host, and separate calls then set the caption and lock or
 * free the buttons. LoadMemory and WriteMemoryToRegistry need the store to be set, while Entries
 * and Clear also work without one.
 */
#include "app/generatorpage/SignalMemoryPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/controls/WindowControls.h"
#include "generator/SignalMemory.h"
#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"

namespace qm::app {

// The layout and the widgets added to it become children of this box, which deletes them, so the
// member pointers own nothing.
SignalMemoryPanel::SignalMemoryPanel(SignalMemoryHost& host, QWidget* parent)
    : QGroupBox(parent), host_(host) {
    setObjectName("frameMemory");
    auto* mem = new QGridLayout(this);
    mem->addWidget(new QLabel("Memory : \"Start / Stop / Type / Time / Loop\""), 0, 0, 1, 2);
    toneList_ = new QListWidget;
    toneList_->setObjectName("ToneList");
    toneList_->setToolTip(" Memory ");
    toneList_->setSelectionMode(QAbstractItemView::MultiSelection);
    toneList_->setMinimumHeight(toneList_->fontMetrics().height() * 8 + 8);
    // The minimum width is measured from a long sample row, so entries of that length fit in the
    // current font.
    toneList_->setMinimumWidth(
        toneList_->fontMetrics().horizontalAdvance("24000Hz / 24000Hz  / Sawtooth / 10000ms / No Loop") + 24);
    mem->addWidget(toneList_, 1, 0, 4, 1);
    cmdGenAdd_ = new QPushButton("&Add Signal");
    cmdGenAdd_->setObjectName("cmdGenAdd");
    cmdGenAdd_->setToolTip(" Add signal to Memory ");
    cmdRemove_ = new QPushButton("Remove");
    cmdRemove_->setObjectName("cmdRemove");
    cmdRemove_->setToolTip(" Remove selected entry ");
    cmdStartMemory_ = new QPushButton("Start Memory(s)");
    cmdStartMemory_->setObjectName("cmdStartMemory");
    cmdStartMemory_->setToolTip(" Generate Signal from memory ");
    mem->addWidget(cmdGenAdd_, 1, 1);
    mem->addWidget(cmdRemove_, 2, 1);
    mem->addWidget(cmdStartMemory_, 3, 1);
    // The list spans rows 1 to 4, and the empty fourth row takes the spare height, which keeps the
    // three buttons together at the top.
    mem->setRowStretch(4, 1);
    mem->setColumnStretch(0, 1);

    connect(cmdGenAdd_, &QPushButton::clicked, this, &SignalMemoryPanel::cmdGenAddClick);
    connect(cmdRemove_, &QPushButton::clicked, this, &SignalMemoryPanel::cmdRemoveClick);
    connect(cmdStartMemory_, &QPushButton::clicked, this, &SignalMemoryPanel::cmdStartMemoryClick);
    connect(toneList_, &QListWidget::itemSelectionChanged, this, &SignalMemoryPanel::ToneListClick);
}

bool SignalMemoryPanel::AnySelected() const {
    return !toneList_->selectedItems().isEmpty();
}

// Clearing first lets this run again without doubling the rows. Stored entries count from 1 and
// rows from 0, so entry 1 becomes row 0.
void SignalMemoryPanel::LoadMemory() {
    toneList_->clear();
    const int count = generator::ReadNumberOfTones(*store_);
    for (int n = 1; n <= count; ++n) {
        generator::ToneRecord rec;
        generator::ReadMemoryEntry(*store_, n, settings::MemoryReader::kStartUp, rec);
        toneList_->addItem(
            Q(generator::MemoryEntryText(rec.startFrequency, rec.endFrequency, rec.sweeping, rec.sweepTimeMs,
                                         generator::WaveName(rec.waveType), rec.looping)));
        toneList_->item(n - 1)->setSelected(generator::ReadMemorySelected(*store_, n));
    }
    // Set outright, because with no entry stored as selected there may be no selection signal to
    // run ToneListClick.
    cmdStartMemory_->setEnabled(AnySelected());
    cmdRemove_->setEnabled(AnySelected());
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);
}

void SignalMemoryPanel::WriteMemoryToRegistry() {
    auto& store = *store_;
    // The section is written again whole: one write, all or nothing.
    const settings::SettingsWriteGroup writes(store);
    // Not the memory's: the output's dither and the meter's bins.
    const std::string dither = settings::ReadSetting(store, settings::kDither);
    const std::string meterBins = settings::ReadSetting(store, settings::kMeterBins);
    // This removes the current signal and the old entries too, so everything below has to be
    // written again. The two settings kept above must be read before this line. Deleting first
    // also means that a list cut from five entries to four leaves no stale fifth one.
    store.DeleteSetting(settings::kSignalGeneratorSection);
    settings::WriteSetting(store, settings::kDither, dither);
    settings::WriteSetting(store, settings::kMeterBins, meterBins);
    host_.SaveCurrentSignal();
    for (int n = 1; n <= toneList_->count(); ++n) {
        generator::ToneRecord rec;
        // The row's text is parsed back into a record, so MemoryEntryText and ParseMemoryEntry
        // must agree on the format. A change to only one of them would damage the entries at the
        // next save.
        generator::ParseMemoryEntry(S(toneList_->item(n - 1)->text()), rec);
        generator::WriteMemoryEntry(store, n, rec, toneList_->item(n - 1)->isSelected());
    }
    settings::WriteNumberText(store, settings::kNumberOfTones, toneList_->count());
    settings::WriteNumberText(store, settings::kLevel, host_.level());
    settings::WriteNumberText(store, settings::kMuteMeter, host_.muteOutputChecked() ? 1 : 0);
}

// While the current signal plays, the list and all three buttons are locked, so the memory can
// neither change nor start. Afterwards adding is possible only below the capacity, and starting
// only with a selection.
void SignalMemoryPanel::SetCurrentSignalPlaying(bool playing) {
    if (playing) {
        cmdGenAdd_->setEnabled(false);
        toneList_->setEnabled(false);
        cmdRemove_->setEnabled(false);
        cmdStartMemory_->setEnabled(false);
        return;
    }
    toneList_->setEnabled(true);
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);
    cmdStartMemory_->setEnabled(AnySelected());
}

// The typed values are checked before anything is added, so a refused entry leaves both list and
// store as they were. "Loop" is written only when the record and the check box both say so. The
// new list is saved at once.
void SignalMemoryPanel::cmdGenAddClick() {
    if (!host_.CheckEntries()) {
        return;
    }
    const auto& r = host_.CurrentSignalFromControls();
    const bool sweeping = r.sweepTimeMs != 0;
    toneList_->addItem(
        Q(generator::MemoryEntryText(r.startFrequency, r.endFrequency, sweeping, r.sweepTimeMs,
                                     host_.CurrentWaveName(), r.looping && host_.LoopChecked())));
    if (toneList_->count() >= generator::kMemoryCapacity) {
        cmdGenAdd_->setEnabled(false);
    }
    WriteMemoryToRegistry();
}

void SignalMemoryPanel::cmdRemoveClick() {
    // Goes from the last row up because takeItem moves the later rows down by one. Going upwards
    // with rows 1 and 2 selected, removing row 1 would turn row 2 into row 1 and the loop would
    // step over it. takeItem hands the item to the caller, hence the delete.
    for (int i = toneList_->count() - 1; i >= 0; --i) {
        if (toneList_->item(i)->isSelected()) {
            delete toneList_->takeItem(i);
        }
    }
    cmdRemove_->setEnabled(false);
    cmdStartMemory_->setEnabled(false);
    cmdGenAdd_->setEnabled(true);
    WriteMemoryToRegistry();
}

void SignalMemoryPanel::ToneListClick() {
    // The list is disabled while a signal plays. A selection made by the program at that time must
    // not change the buttons, above all the one that then reads "Stop Memory".
    if (!toneList_->isEnabled()) {
        return;
    }
    cmdRemove_->setEnabled(AnySelected());
    cmdStartMemory_->setEnabled(AnySelected());
}

// The selected entries, at most eight, play together from record 0 up.
void SignalMemoryPanel::cmdStartMemoryClick() {
    // The caption is the state: "Stop Memory" begins with "Sto" and "Start Memory" with "Sta".
    // ShowStopped makes the same test, so new captions must keep this difference.
    if (cmdStartMemory_->text().startsWith("Sto")) {
        host_.StopPlaying();
        return;
    }
    std::vector<std::int32_t> entries;
    // Entry numbers count from 1 in list order, so rows 0 and 2 give 1 and 3. Selected rows beyond
    // the limit are passed over without a message.
    for (int n = 1; n <= toneList_->count(); ++n) {
        if (toneList_->item(n - 1)->isSelected() && entries.size() < generator::kMaxPlayingTones) {
            entries.push_back(n);
        }
    }
    if (!entries.empty()) {
        host_.PlayMemory(entries);
    }
}

// With a store, the values come from it and only the selection from the list, which relies on each
// add or remove having been saved. Without one, the row text is parsed.
std::vector<session::StoredSignal> SignalMemoryPanel::Entries() const {
    std::vector<session::StoredSignal> entries;
    for (int n = 1; n <= toneList_->count(); ++n) {
        generator::ToneRecord rec;
        if (store_ != nullptr) {
            generator::ReadMemoryEntry(*store_, n, settings::MemoryReader::kStartMemory, rec);
        } else {
            generator::ParseMemoryEntry(S(toneList_->item(n - 1)->text()), rec);
        }
        entries.push_back({session::ToneOf(rec), toneList_->item(n - 1)->isSelected()});
    }
    return entries;
}

void SignalMemoryPanel::Clear() {
    toneList_->clear();
    cmdRemove_->setEnabled(false);
    cmdStartMemory_->setEnabled(false);
    cmdGenAdd_->setEnabled(true);
    // Without a store only the list is emptied; with one, the empty memory is saved at once.
    if (store_ != nullptr) {
        WriteMemoryToRegistry();
    }
}

void SignalMemoryPanel::SelectEntries(const std::vector<std::int32_t>& entries) {
    toneList_->clearSelection();
    for (const std::int32_t n : entries) {
        // Numbers outside the list are skipped: with three rows, 2 and 5 select only the second.
        if (n >= 1 && n <= toneList_->count()) {
            toneList_->item(n - 1)->setSelected(true);
        }
    }
}

// Only the start button stays enabled, since it is now the one that stops the memory.
void SignalMemoryPanel::ShowPlaying() {
    cmdStartMemory_->setText("Stop Memory");
    cmdGenAdd_->setEnabled(false);
    toneList_->setEnabled(false);
    cmdRemove_->setEnabled(false);
    cmdStartMemory_->setEnabled(true);
}

void SignalMemoryPanel::ShowStopped() {
    // Does nothing unless the memory showed playing, so a repeated call cannot free controls that
    // something else has locked.
    if (!cmdStartMemory_->text().startsWith("Sto")) {
        return;
    }
    host_.SetCurrentSignalEnabled(true);
    cmdStartMemory_->setText("Start Memory");
    toneList_->setEnabled(true);
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);
    cmdRemove_->setEnabled(true);
}

}  // namespace qm::app
