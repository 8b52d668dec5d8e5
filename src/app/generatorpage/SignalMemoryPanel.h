#pragma once
// The signal memory on the generator page (frameMemory): the stored signals in ToneList,
// "Add Signal", "Remove" and "Start Memory(s)", which plays the selected entries together
// (the session plays them from record 0 up). Window thread only.

#include <QGroupBox>
#include <cstdint>
#include <string>

#include <vector>

#include "generator/ToneGenerator.h"
#include "session/GeneratorSession.h"
#include "settings/SettingsStore.h"

class QListWidget;
class QPushButton;

namespace qm::app {

// What the memory needs of the current signal's controls beside it.
class SignalMemoryHost {
  public:
    virtual ~SignalMemoryHost() = default;
    virtual bool CheckEntries() = 0;
    // Takes the sliders' values into the page's current signal and returns it.
    virtual const generator::ToneRecord& CurrentSignalFromControls() = 0;
    virtual std::string CurrentWaveName() const = 0;  // cmbType's caption
    virtual bool LoopChecked() const = 0;             // chkLoop
    virtual void SaveCurrentSignal() = 0;
    // The generator level (sldLevel, hundredths of a dB) and the meter's mute, saved with
    // the memory.
    virtual std::int32_t level() const = 0;
    virtual bool muteOutputChecked() const = 0;
    // The current signal's sliders, boxes and Command1 are disabled while the memory plays.
    virtual void SetCurrentSignalEnabled(bool enabled) = 0;
    // Asks the session to play `entries` (from 1) together, or to stop what plays; the
    // panel shows it when the session has done it.
    virtual void PlayMemory(const std::vector<std::int32_t>& entries) = 0;
    virtual void StopPlaying() = 0;
};

class SignalMemoryPanel : public QGroupBox {
  public:
    explicit SignalMemoryPanel(SignalMemoryHost& host, QWidget* parent = nullptr);

    // The store the memory lives in; null until start-up opens it. Not owned.
    void SetStore(settings::SettingsStore* store) { store_ = store; }

    // Start-up: the entries and their selection from the store.
    void LoadMemory();
    // Rewrites the whole "Signal Generator" section: the current signal, every entry with
    // its selection, their number, the level and the meter's mute.
    void WriteMemoryToRegistry();
    // While the current signal plays, the memory cannot be changed or started.
    void SetCurrentSignalPlaying(bool playing);

    QPushButton* cmdStartMemory() const { return cmdStartMemory_; }

    // The stored signals as Start Memory plays them, with their selection.
    std::vector<session::StoredSignal> Entries() const;
    // Every entry removed, and the store written.
    void Clear();
    // Only `entries` (from 1) selected.
    void SelectEntries(const std::vector<std::int32_t>& entries);
    // Shows the selection playing (the session has set the tone table), or stopped when it
    // showed playing.
    void ShowPlaying();
    void ShowStopped();

  private:
    void cmdGenAddClick();
    void cmdRemoveClick();
    void cmdStartMemoryClick();
    void ToneListClick();
    bool AnySelected() const;

    SignalMemoryHost& host_;
    settings::SettingsStore* store_ = nullptr;
    QListWidget* toneList_ = nullptr;
    QPushButton* cmdGenAdd_ = nullptr;
    QPushButton* cmdRemove_ = nullptr;
    QPushButton* cmdStartMemory_ = nullptr;
};

}  // namespace qm::app
