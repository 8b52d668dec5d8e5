#pragma once
// frmMain: the program's one main window. It assembles the meter page, the generator page
// and the menus, owns the engine, the generator and the sound side, and forwards between
// them: the audio streams and the device dialog reach the window through it. Its start-up
// and shutdown sequences are in StartupShutdown.cpp. Everything runs in the window's thread.

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/AudioParts.h"
#include "app/window/MainWindowServices.h"
#include "audio/AudioStreams.h"
#include "audio/DeviceDialogHost.h"
#include "audio/SoundSystem.h"
#include "audio/StreamHost.h"
#include "engine/CaptureHandler.h"
#include "engine/MeterEngine.h"
#include "engine/PathCheckNote.h"
#include "engine/ReadingConventions.h"
#include "generator/ToneGenerator.h"
#include "session/BlockBus.h"
#include "session/CycleSnapshot.h"
#include "session/GeneratorSession.h"
#include "session/InstrumentArbiter.h"
#include "settings/CalibrationSettings.h"
#include "settings/WindowPlacement.h"

class QPushButton;
class QLabel;
class QLayout;
class QTabWidget;

namespace qm::app {

class FitToContent;
class GeneratorPage;
class LargeReadoutWindow;
class LibraryWindow;
class MeasurementSweepSignal;
class MainMenus;
class MeterOptions;
class MeterPage;
class SignalViewWindow;
class MeasurementSweepSession;
class MeasurementSweepWindow;
class FigureWindow;
enum class SweepKind;

class frmMain : public QMainWindow,
                public audio::EventReceiver,
                public audio::StreamHost,
                public audio::DeviceDialogHost {
  public:
    explicit frmMain(const MainWindowServices& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up. Returns false when the process must end at once (second instance).
    bool Form_Load();
    // Opens the sound devices and starts capture; false when the program has been ended on
    // the way.
    bool StartAudio();
    // Shutdown; runs once, whichever way the window closes.
    void Form_QueryUnload();
    // "End Program" of the fatal sound-card error window: the normal shutdown (the card's
    // levels given back, the mixer snapshots put back, the generator's memory saved), then the
    // process ends with `exitCode`. When the shutdown does not end within kShutdownGraceMs (a
    // sound server that stopped answering), the process ends anyway.
    void EndAfterShutdown(int exitCode);
    static constexpr int kShutdownGraceMs = 3000;
    bool unloaded() const { return unloaded_; }

    // Current signal and memory.
    bool CheckEntries();
    void SaveCurrentSignal();
    void InitGenerator();
    void WriteMemoryToRegistry();

    std::int32_t sampleRate() const { return sampleRate_; }
    // The streams' sample format; 16-bit for a window without sound parts (the stored default).
    SampleFormat sampleFormat() const;
    std::int32_t osMajorVersion() const { return services_.osMajorVersion; }
    generator::ToneGenerator& toneGenerator() { return generator_; }
    // The instrument session: who uses the instrument, and the generator as requests set it.
    session::InstrumentArbiter& arbiter() { return arbiter_; }
    session::GeneratorSession& generatorSession() { return generatorSession_; }
    // The device row's captions, as a person reads them: the input's or the output's (kept as
    // they are set, not read back from the labels).
    std::string DeviceCaption(bool output) const;
    engine::MeterEngine& meterEngine() { return engine_; }
    engine::CaptureHandler& captureHandler() { return captureHandler_; }
    MeterPage& meterPage() { return *meterPage_; }
    GeneratorPage& generatorPage() { return *generatorPage_; }
    // The session's last sound-path check that was not bit-exact (Setup > Check Sound Path).
    engine::PathCheckNote& pathCheckNote() { return pathCheckNote_; }
    // Opens the spectrum and scope window (made the first time), or raises it.
    void ShowSignalViewWindow();
    // View > Large Readout...: opens the large readout (made the first time), or raises it;
    // it shows the standard readings of every published cycle from then on.
    void ShowLargeReadout();
    // View > Large Readout in the Main Window: the readout in place of the pages (on), or in
    // its own window again (off: closed until it is opened).
    void SetLargeReadoutMode(bool on);
    bool largeReadoutMode() const { return largeReadoutMode_; }
    // View > Dark Plots: every plot (the spectrum, the scope, the sweeps) in the dark theme or
    // the light one, kept in the settings; the pictures they save are as shown.
    void SetDarkPlots(bool dark);
    // The spectrum and scope window; null until it is first opened.
    SignalViewWindow* signalViewWindow() { return signalViewWindow_; }
    // The automatic measurement, fed every processed block; stopped by the shutdown and by
    // a restart of the sound devices.
    MeasurementSweepSession& sweepSession() { return *sweep_; }
    // The standard readings' band, weighting and THD+N reference (Setup > Standard Readings):
    // SetReadingConventions applies them to the readings and the sweeps, shows them in the menu
    // and, with `stored`, stores them (the command line's choice is for its run alone).
    engine::ReadingConventions readingConventions() const;
    void SetReadingConventions(const engine::ReadingConventions& conventions, bool stored = true);
    // The stored calibration of the input and output devices open now (not calibrated
    // without a store or before the devices are chosen); SetCalibration stores both.
    settings::InputCalibration inputCalibration() const;
    double outputCalibration() const;
    void SetCalibration(const settings::InputCalibration& input, double outputFullScaleVrms);
    // Setup > Calibration...: the dialog, modal; what OK accepts is stored.
    void ShowCalibrationDialog();
    // Measure > Frequency Sweep / Level Sweep: shows (made at the first call) and raises the
    // window of that kind of sweep.
    MeasurementSweepWindow& ShowMeasurementSweepWindow(SweepKind kind);
    // Measure > Converter Figures...: made when first shown, a child of the window.
    FigureWindow& ShowFigureWindow();
    // Measure > Library...: shows (made at the first call, on the library of the settings) and
    // raises the measurement library's window; it reads the list again each time it is shown.
    LibraryWindow& ShowLibraryWindow();

    // A capture notification: the capture handler processes the block and announces it on
    // the bus, which then delivers it to the rest of its subscribers.
    void DirectXEvent8_DXCallback(audio::EventHandle eventid) override;
    // Sets the sliders' maxima for a new sample rate (start-up and every audio restart).
    void SetSampleRate(std::int32_t sampleRate) override;
    // The audio streams; null before the devices are opened and without sound parts.
    audio::AudioStreams* streams() { return streams_.get(); }
    AudioParts* audioParts() { return audioParts_.get(); }

    // audio::StreamHost
    void ShowStreamCaptions(const audio::StreamCaptions& captions) override;
    void SetFrequencySlidersMaximum(std::int32_t hz) override;
    void SetWaitCursor(bool wait) override;
    void DoEvents() override;
    void SetupFilter(std::int32_t low, std::int32_t high) override;
    void ResetPlayRing() override;
    void UseBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb,
                    const std::array<audio::EventHandle, 4>& handles) override;
    void UnloadMainWindow() override;
    void SoundStopped() override;
    void EndpointLibraryClosing() override;
    void EndpointLibraryOpened() override;
    void EndProcess(int exitCode) override;

    // audio::DeviceDialogHost (DoEvents and UnloadMainWindow above serve both)
    bool generatorRunning() override { return generator_.generatorRunning; }
    std::string Command1Caption() override;
    void PressCommand1() override;
    std::string cmdStartMemoryCaption() override;
    void PressCmdStartMemory() override;
    // The level controls of the card (StartupShutdown.cpp).
    void SetUpSoundControls() override;
    void ShowHelp(int helpContext) override;

    // The one way captured blocks reach their users (the readings, the sweeps, the views, the
    // headless run, the plans, the remote interface): see session::BlockBus for the order.
    session::BlockBus& blockBus() { return bus_; }
    // The readings shown, with the standard readings of both channels (calibrated where the
    // input is, with the intermodulation readings while a two-tone signal plays), as one line
    // of JSON.
    // Written from the snapshot of the published cycle of that block (taken now for another).
    std::string ReadingsLine(std::int64_t block) const;
    // The snapshot of the last published cycle: the engine's lock, the captions, both
    // channels' standard readings and what they carry, their span and spectrum.
    const session::CycleSnapshot& lastCycle() const { return cycle_; }
    // The generator was set anew from outside the window (a remote request, a plan's step):
    // the standard readings whose span began before the new output came back are not settled.
    void OutputChanged();
    // Blocks captured since the streams started (the "block" of the readings).
    std::int64_t blocksProcessed() const { return bus_.blocks(); }
    // Presses "Start Current" or "Start Memory" as a user would; false when it is disabled.
    bool PressStart(bool current);

    // What File > Print does; the item stays disabled while there is none.
    void SetPrintHandler(std::function<void()> print);

    // The tab strip, 0 meter, 1 function generator.
    QTabWidget* TabStrip1() const { return tabStrip1_; }
    const generator::SweptToneTimer& HiTimer1() const;

    // Shows the readings written since the last refresh in the widgets now.
    void RefreshDisplay();

    // The remote interface's state beside the device lines ("Remote: 127.0.0.1:PORT"); empty
    // hides it.
    void SetRemoteState(const QString& state);

    // Captions of the device labels (device selection, "Stopped" before the device dialog).
    void SetDeviceLabels(const QString& input, const QString& output, const QString& sampleRate);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLayout* BuildDeviceRow();
    void TabChanged(int index);
    void SubscribeToBlocks();
    session::CycleSnapshot SnapshotNow(std::int64_t block) const;
    void UpdateMeterBinNote();
    void SelectSoundCards();
    // The device dialog, modal; nothing in the headless run.
    void ShowDeviceDialog();

    // Start-up and shutdown steps, in their order (StartupShutdown.cpp).
    bool TakeSingleInstance();
    // The single-instance test of the devices open; false when another copy has one open.
    bool HoldOpenDevices();
    void OpenSettings();
    void PlaceWindow();
    double DotsPerInch() const;
    void ApplyStoredMeterOptions();
    void ApplyReadingConventions(const engine::ReadingConventions& conventions);
    void ChooseSampleRate();
    bool OpenSoundDevices();
    void ResetCaptureState();
    void StartCapture();
    void SelectStoredTab();
    bool StopSoundDevices();
    void SaveGeneratorState();
    void ReleaseSoundDevices();

    MainWindowServices services_;
    generator::ToneGenerator generator_;
    session::InstrumentArbiter arbiter_;
    session::GeneratorSession generatorSession_{generator_, arbiter_};
    MeterPage* meterPage_;  // owned by the tab strip; made first, the engine writes to it
    engine::MeterEngine engine_;
    engine::CaptureHandler captureHandler_{engine_, 6};
    session::BlockBus bus_;         // the capture handler's listener; counts the blocks since capture started
    session::CycleSnapshot cycle_;  // of the last published cycle
    // Before the streams, which hand their buffers back to the window as they go.
    audio::PlayBuffer* playBuffer_ = nullptr;  // not owned; the streams' play buffer
    std::unique_ptr<MeasurementSweepSession> sweep_;
    std::unique_ptr<MeasurementSweepSignal> calibrationTone_;  // the calibration dialog's 1 kHz sine
    std::unique_ptr<AudioParts> audioParts_;                   // outlives the streams
    std::unique_ptr<audio::AudioStreams> streams_;
    std::unique_ptr<MeterOptions> meterOptions_;  // made when the store is open
    bool waitCursor_ = false;
    std::int32_t sampleRate_ = 44100;  // Hz
    bool unloaded_ = false;
    std::optional<settings::WindowPosition> placedAt_;  // where start-up placed the window
    std::function<void()> printHandler_;
    engine::PathCheckNote pathCheckNote_;
    MeasurementSweepWindow* frequencySweep_ = nullptr;  // children of the window, made when first shown
    MeasurementSweepWindow* levelSweep_ = nullptr;
    FigureWindow* figures_ = nullptr;
    LibraryWindow* library_ = nullptr;  // a child of the window, made when first shown

    FitToContent* fitter_ = nullptr;                // a child of the window
    LargeReadoutWindow* largeReadout_ = nullptr;    // a child window, made when first shown
    bool largeReadoutMode_ = false;                 // the readout in place of the pages
    SignalViewWindow* signalViewWindow_ = nullptr;  // a child window of this one
    GeneratorPage* generatorPage_ = nullptr;
    MainMenus* menus_ = nullptr;
    QTabWidget* tabStrip1_ = nullptr;
    QPushButton* cmdExit_ = nullptr;
    // The device row's captions as data, input then output, for the faces that report them.
    std::array<std::string, 2> deviceCaptions_;
    QLabel* lblInput_ = nullptr;
    QLabel* lblOutput_ = nullptr;
    QLabel* lblSampleRate_ = nullptr;
    QLabel* lblSampleFormat_ = nullptr;  // "Hz, 24-bit" after the rate
    QLabel* lblRemote_ = nullptr;
    QLabel* lblSoundStopped_ = nullptr;  // shown from a failure of the running devices until they run again
};

}  // namespace qm::app
