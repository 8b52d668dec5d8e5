#pragma once
// frmMain: the program's one main window. The meter page shows what the measurement engine
// writes through MeterControls; the generator page edits the current signal (record 0 of the
// tone table) and the signal memory; the window runs the start-up and shutdown sequences.
// Everything runs in the window's thread.

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/AudioParts.h"
#include "audio/AudioStreams.h"
#include "audio/DeviceDialogHost.h"
#include "audio/SoundSystem.h"
#include "audio/StreamHost.h"
#include "common/UserMessages.h"
#include "engine/BaselineState.h"
#include "engine/CaptureHandler.h"
#include "engine/MeterControls.h"
#include "engine/MeterEngine.h"
#include "generator/SweepClock.h"
#include "generator/ToneGenerator.h"
#include "settings/MeterOptions.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace qm::app {

class LampWidget;
class frmAbout;
class frmMain;

// What the window needs from the program around it.
struct MainWindowServices {
    settings::SettingsStore* store = nullptr;  // not owned; outlives the window
    // Opens the store when `store` is null; called by start-up once the single-instance test
    // has passed, so that a second copy never touches the settings.
    std::function<settings::SettingsStore*()> openStore;
    UserMessages* messages = nullptr;  // not owned
    std::int32_t osMajorVersion = 6;
    // Opens a web page or a help page; false when the shell cannot be called.
    std::function<bool(const QString& url)> openUrl;
    // Starts a program without a shell and without waiting; false when it cannot start.
    std::function<bool(const QString& program, const QStringList& args)> startProgram;
    // Second-instance test of start-up step 1: true when this copy may run.
    std::function<bool()> acquireInstance;
    // Makes the sound-side parts once the store is open; without it the window runs without
    // sound devices (tests of the controls alone).
    std::function<std::unique_ptr<AudioParts>(settings::SettingsStore& store, frmMain& window)> makeAudio;
    // Ends the process at once, saving nothing (the fatal exits of the sound devices).
    std::function<void(int exitCode)> endProcess;
    // The headless run: the device dialog is not shown when the devices cannot be opened.
    bool headless = false;
};

class frmMain : public QMainWindow,
                public engine::MeterControls,
                public audio::EventReceiver,
                public audio::StreamHost,
                public audio::DeviceDialogHost {
  public:
    explicit frmMain(const MainWindowServices& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up. Returns false when the process must end at once (second instance).
    bool Form_Load();
    // Opens the sound devices and starts capture (start-up steps 10 to 19); false when the
    // program has been ended on the way.
    bool StartAudio();
    // Shutdown; runs once, whichever way the window closes.
    void Form_QueryUnload();
    bool unloaded() const { return unloaded_; }

    // Current signal and memory.
    bool CheckEntries();
    void SaveCurrentSignal();
    void InitGenerator();
    void WriteMemoryToRegistry();

    std::int32_t sampleRate() const { return sampleRate_; }
    std::int32_t osMajorVersion() const { return services_.osMajorVersion; }
    generator::ToneGenerator& toneGenerator() { return generator_; }
    engine::MeterEngine& meterEngine() { return engine_; }
    engine::CaptureHandler& captureHandler() { return captureHandler_; }

    // A capture notification: the capture handler processes the block; after a published
    // cycle the headless observer is told.
    void DirectXEvent8_DXCallback(audio::EventHandle eventid) override;
    // The play buffer whose volume the level slider sets; null while no device is open.
    void SetPlayBuffer(audio::PlayBuffer* dsb) { dsb_ = dsb; }
    // Sets the sliders' maxima for a new sample rate (start-up and every audio restart).
    void SetSampleRate(std::int32_t sampleRate) override;
    // The audio streams; null before start-up step 10 and without sound parts.
    audio::AudioStreams* streams() { return streams_.get(); }
    AudioParts* audioParts() { return audioParts_.get(); }

    // audio::StreamHost
    void SetLblInput(std::string_view caption) override;
    void SetLblOutput(std::string_view caption) override;
    void SetLblSampleRate(std::string_view caption) override;
    void SetFrequencySlidersMaximum(std::int32_t hz) override;
    void SetWaitCursor(bool wait) override;
    void DoEvents() override;
    std::intptr_t WindowHandle() override;
    void SetupFilter(std::int32_t low, std::int32_t high) override;
    void ResetPlayRing() override;
    void UseBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb,
                    const std::array<audio::EventHandle, 4>& handles) override;
    void UnloadMainWindow() override;
    void EndProcess(int exitCode) override;

    // audio::DeviceDialogHost (DoEvents and UnloadMainWindow above serve both)
    bool generatorRunning() override { return generator_.generatorRunning; }
    std::string Command1Caption() override;
    void PressCommand1() override;
    std::string cmdStartMemoryCaption() override;
    void PressCmdStartMemory() override;
    // The level controls come with the level dialogs; until then there is nothing to set up.
    void SetUpSoundControls() override {}
    void ShowHelp(int helpContext) override;

    // Headless run: called after every published cycle with the number of the block, counted
    // from 1 since capture started.
    void SetCycleObserver(std::function<void(std::int64_t block)> observer) {
        cycleObserver_ = std::move(observer);
    }
    // The readings shown, as one line of JSON.
    std::string ReadingsLine(std::int64_t block) const;
    // Presses "Start Current" or "Start Memory" as a user would; false when it is disabled.
    bool PressStart(bool current);

    // What File > Print does; the item stays disabled while there is none.
    void SetPrintHandler(std::function<void()> print);

    // The tab strip, 0 meter, 1 function generator.
    QTabWidget* TabStrip1() const { return tabStrip1_; }
    QTimer* HiTimer1() const { return hiTimer1_; }

    // engine::MeterControls
    std::string_view txtFreqText() const override;
    void SetTxtFreqText(std::string_view text) override;
    void SetTxtFreqEnabled(bool enabled) override;
    bool chkAutoChecked() const override;
    bool chkBaselineChecked() const override;
    void SetChkAutoChecked(bool checked) override;
    void SetChkBaselineChecked(bool checked) override;
    void SetCmdBaselineEnabled(bool enabled) override;
    bool chkMuteOutputChecked() const override;
    void SetPrgADCValue(std::int32_t value) override;
    void SetLblLevelCaption(std::string_view caption) override;
    void SetPrgDACValue(std::int32_t value) override;
    void SetLblDACLevelCaption(std::string_view caption) override;
    void SetPicLockedColor(std::uint32_t rgb) override;
    void SetGenLockedColor(std::uint32_t rgb) override;
    std::string_view lbltestCaption(int index) const override;
    void SetLbltestCaption(int index, std::string_view caption) override;
    std::string_view lblDbCaption(int index) const override;
    void SetLblDbCaption(int index, std::string_view caption) override;
    std::string_view lblThdCaption() const override;
    void SetLblThdCaption(std::string_view caption) override;

    // Shows the readings written since the last refresh in the widgets now (the display
    // refresh does this on its own at most 100 ms after a reading changed).
    void RefreshDisplay();

    // Captions of the device labels (device selection, "Stopped" before the device dialog).
    void SetDeviceLabels(const QString& input, const QString& output, const QString& sampleRate);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // A label whose caption the engine writes; keeps the text so that reads need no Qt
    // conversion and unchanged captions cost nothing.
    struct Caption {
        QLabel* label = nullptr;
        std::string text;
        bool dirty = false;  // written since the widget last showed it
    };

    void BuildMenus();
    void PlaceWindow();
    double DotsPerInch() const;
    QWidget* BuildMeterPage();
    QWidget* BuildGeneratorPage();
    void SetCaption(Caption& caption, std::string_view text);
    void ScheduleDisplay();

    // Slider notifications: click/scroll (user movement) and change (every value change).
    void StartFreqClick(int value);
    void StartFreqChange(int value);
    void EndFreqClick(int value);
    void EndFreqChange(int value);
    void SweepTimeClick(int value);
    void SweepTimeChange(int value);
    void LevelScroll(int value);
    void SetSliderQuietly(QSlider* slider, int value);
    void SetTextQuietly(QLineEdit* box, int value);
    void GenFreqTextChanged();
    void GenEndFreqTextChanged();
    void SweepTimeTextChanged();
    // Brings typed values back into their sliders' ranges and shows the limited value.
    void LimitEntries();
    void RecomputeSweepStep();

    void Command1Click();
    void StartCurrent();
    void StopCurrent();
    void cmdGenAddClick();
    void cmdRemoveClick();
    void cmdStartMemoryClick();
    void StartMemory();
    void StopMemory();
    void ToneListClick();
    void SetCancelButton(QPushButton* button);
    void SetGenRunningColor(std::uint32_t rgb);
    void SetSweepTimerEnabled(bool enabled);
    void SetPlayVolume();

    void TabChanged(int index);
    void SelectSoundCards();
    void StartMixer(bool output);
    void CheckUpdates();
    void EmailTarvi();
    void OpenHelpPage(const QString& page);
    // The device dialog, modal; nothing in the headless run.
    void ShowDeviceDialog();
    void ShowAbout();

    MainWindowServices services_;
    generator::ToneGenerator generator_;
    generator::SweepClock sweepClock_{generator_};
    QElapsedTimer monotonic_;  // the sweep clock's time base
    engine::MeterEngine engine_{*this, generator_};
    engine::CaptureHandler captureHandler_{engine_, 6};
    std::int64_t blocksProcessed_ = 0;        // since capture started
    std::unique_ptr<AudioParts> audioParts_;  // outlives the streams
    std::unique_ptr<audio::AudioStreams> streams_;
    bool waitCursor_ = false;
    audio::PlayBuffer* dsb_ = nullptr;  // not owned
    std::int32_t sampleRate_ = 44100;   // Hz
    bool unloaded_ = false;
    bool quiet_ = false;  // true while the program itself sets a slider or a text box

    QTabWidget* tabStrip1_ = nullptr;
    QTimer* hiTimer1_ = nullptr;
    QPushButton* cmdExit_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPointer<frmAbout> about_;
    std::unique_ptr<settings::MeterOptions> meterOptions_;  // made when the store is open
    std::function<void()> printHandler_;
    std::function<void(std::int64_t)> cycleObserver_;

    // Menus.
    QAction* mnuPrint_ = nullptr;
    QAction* mnuExit_ = nullptr;
    QAction* mnuSelectCard_ = nullptr;
    QAction* mnuPlayControl_ = nullptr;
    QAction* mnuInputControl_ = nullptr;

    // Meter page.
    QLineEdit* txtFreq_ = nullptr;
    std::string txtFreqText_;
    QCheckBox* chkAuto_ = nullptr;
    QCheckBox* chkBaseline_ = nullptr;
    QPushButton* cmdBaseline_ = nullptr;
    std::array<Caption, engine::kOrders> lbltest_{};
    std::array<Caption, engine::kOrders> lblDb_{};
    Caption lblThd_;
    QProgressBar* prgADC_ = nullptr;
    Caption lblLevel_;
    QProgressBar* prgDAC_ = nullptr;
    Caption lblDACLevel_;
    LampWidget* picLocked_ = nullptr;
    LampWidget* picGenOn_ = nullptr;
    QCheckBox* chkMuteOutput_ = nullptr;
    QLabel* lblInput_ = nullptr;
    QLabel* lblOutput_ = nullptr;
    QLabel* lblSampleRate_ = nullptr;
    std::int32_t prgADCValue_ = 0;
    std::int32_t prgDACValue_ = 0;
    std::uint32_t lockedColor_ = 0xFF0000;     // picLocked, 0xRRGGBB
    std::uint32_t genLockedColor_ = 0xFF0000;  // GenLocked
    bool txtFreqDirty_ = false;
    QElapsedTimer txtFreqShown_;  // since the frequency box last changed its text
    QTimer* displayTimer_ = nullptr;

    // Generator page.
    QComboBox* cmbType_ = nullptr;
    QLineEdit* txtGenFreq_ = nullptr;
    QSlider* sldStartFreq_ = nullptr;
    QLineEdit* txtGenEndFreq_ = nullptr;
    QSlider* sldEndFreq_ = nullptr;
    QLineEdit* txtSweepTime_ = nullptr;
    QSlider* sldSweepTime_ = nullptr;
    QCheckBox* chkLoop_ = nullptr;
    QSlider* sldLevel_ = nullptr;
    QLabel* lblGenLevel_ = nullptr;
    QPushButton* command1_ = nullptr;
    LampWidget* picGenRunning_ = nullptr;
    LampWidget* genLocked_ = nullptr;
    QListWidget* toneList_ = nullptr;
    QPushButton* cmdGenAdd_ = nullptr;
    QPushButton* cmdRemove_ = nullptr;
    QPushButton* cmdStartMemory_ = nullptr;
};

}  // namespace qm::app
