// The main window's start-up (Form_Load) and shutdown (Form_QueryUnload) as ordered steps.
// Each function below is one step group, called in the order the sequences run.

#include <QScreen>
#include <QTabWidget>

#include "app/controls/ScreenFit.h"
#include "app/controls/Version.h"
#include "app/controls/WindowControls.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterOptions.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainMenus.h"
#include "app/window/MainWindow.h"

#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"
#include "settings/WindowPlacement.h"

namespace qm::app {

// --- Start-up -------------------------------------------------------------------------------

bool frmMain::Form_Load() {
    if (!TakeSingleInstance()) {
        return false;
    }
    OpenSettings();
    {
        // The values these steps store for a first start reach the file in one write.
        const settings::SettingsWriteGroup writes(*services_.store);
        // The help pages are found beside the program (HelpPages).
        PlaceWindow();
        // osMajorVersion came with the services.
        setWindowTitle(Q(kApplicationTitle) + " & Function Generator");
        ApplyStoredMeterOptions();
        SetDarkPlots(settings::ReadSetting(*services_.store, settings::kDarkPlots) == "1");
        ChooseSampleRate();
        InitGenerator();
    }
    if (!StartAudio()) {
        return false;
    }
    SelectStoredTab();
    if (SignalViewWindow::WasOpen(*services_.store)) {
        ShowSignalViewWindow();  // it was open as the program last ended
    }
    return true;
}

bool frmMain::StartAudio() {
    if (!OpenSoundDevices()) {
        return false;
    }
    captureHandler_.ResetPlayRing();
    // The analysis filter from 25 Hz to 100 Hz below half the rate.
    engine_.SetupFilter(25, sampleRate_ / 2 - 100, sampleRate_);
    // The system's mixer and endpoint levels remembered and the program's own applied, then
    // the level controls set up.
    if (audioParts_) {
        AudioParts& p = *audioParts_;
        p.levels = std::make_unique<CardLevels>(CardLevelsParts{
            *p.inputMixer, *p.outputMixer, *p.endpointLibrary, *services_.store, services_.osMajorVersion,
            this, [this] { return streams_ ? streams_->inputDescription() : std::string(); },
            [this] { return streams_ ? streams_->outputDescription() : std::string(); }});
        p.levels->RememberAndApply();
    }
    SetUpSoundControls();
    ResetCaptureState();
    StartCapture();
    return true;
}

// A second copy says so and ends at once, before it touches the settings.
bool frmMain::TakeSingleInstance() {
    if (services_.acquireInstance && !services_.acquireInstance()) {
        services_.messages->Show("Another instance of Tarvi Quillon Meter is running",
                                 MessageIcon::kCritical);
        return false;
    }
    return true;
}

void frmMain::OpenSettings() {
    if (services_.store == nullptr && services_.openStore) {
        services_.store = services_.openStore();
    }
    generatorPage_->SetStore(services_.store);
}

double frmMain::DotsPerInch() const {
    const QScreen* screen = this->screen();
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

// The stored position, in twips of the screen the window opens on.
void frmMain::PlaceWindow() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    // The meter page's frames in two columns where the screen is wide enough for them.
    const QRect area = screen->availableGeometry();
    meterPage_->SetWide(true);
    if (sizeHint().width() > area.width() - FrameAllowance(*this).width()) {
        meterPage_->SetWide(false);
    }
    // Its whole size where the screen has room for it, else as much as fits: the pages scroll.
    ResizeWithinScreen(*this, sizeHint());
    const double dpi = DotsPerInch();
    const QSize frame = size() + FrameAllowance(*this);
    const settings::TwipSize screenTwips{settings::TwipsFromPixels(area.width(), dpi),
                                         settings::TwipsFromPixels(area.height(), dpi)};
    const settings::TwipSize windowTwips{settings::TwipsFromPixels(frame.width(), dpi),
                                         settings::TwipsFromPixels(frame.height(), dpi)};
    const settings::WindowPosition position =
        settings::GetWindowPosition(*services_.store, settings::kFrmMain, screenTwips, windowTwips);
    move(area.left() + settings::PixelsFromTwips(position.left, dpi),
         area.top() + settings::PixelsFromTwips(position.top, dpi));
    placedAt_ = position;
    KeepOnScreen(*this);  // a place stored on a larger screen, or for a smaller window
    fitter_->TakeSize();
}

// chkAuto, chkBaseline, chkMuteOutput and the output's dither from the store.
void frmMain::ApplyStoredMeterOptions() {
    meterOptions_ = std::make_unique<MeterOptions>(*meterPage_, engine_.baseline(), *services_.store,
                                                   *services_.messages);
    meterPage_->SetOptions(meterOptions_.get());
    meterOptions_->ApplyStoredOptions();
    meterPage_->SetChkMuteOutputChecked(settings::ReadWholeNumber(*services_.store, settings::kMuteMeter) !=
                                        0);
    // The output's dither as stored.
    const bool dither = settings::ReadWholeNumber(*services_.store, settings::kDither) != 0;
    engine_.dither().SetEnabled(dither);
    generatorSession_.NoteDither(dither);
    menus_->ConnectDither(dither, [this](bool on) {
        generatorSession_.DitherToggled(on);
        engine_.dither().SetEnabled(on);
        settings::WriteSetting(*services_.store, settings::kDither, on ? "1" : "0");
    });
    // The standard readings' conventions as stored; an unknown text is the default.
    auto& store = *services_.store;
    engine::ReadingConventions conventions;
    conventions.bandwidth = engine::ParseBandwidth(settings::ReadSetting(store, settings::kReadingsBandwidth))
                                .value_or(conventions.bandwidth);
    conventions.highPass400 = settings::ReadSetting(store, settings::kReadingsHighPass) == "1";
    conventions.weighting = engine::ParseWeighting(settings::ReadSetting(store, settings::kReadingsWeighting))
                                .value_or(conventions.weighting);
    conventions.thdnReference =
        engine::ParseThdnReference(settings::ReadSetting(store, settings::kReadingsThdnReference))
            .value_or(conventions.thdnReference);
    ApplyReadingConventions(conventions);
    menus_->ConnectConventions(conventions,
                               [this](const engine::ReadingConventions& c) { SetReadingConventions(c); });
}

void frmMain::ApplyReadingConventions(const engine::ReadingConventions& conventions) {
    meterPage_->standardReadings().SetConventions(conventions);
    sweep_->SetConventions(conventions);
}

void frmMain::SetReadingConventions(const engine::ReadingConventions& conventions, bool stored) {
    ApplyReadingConventions(conventions);
    menus_->ShowConventions(conventions);
    if (!stored || services_.store == nullptr) {
        return;
    }
    auto& store = *services_.store;
    settings::WriteSetting(store, settings::kReadingsBandwidth, engine::BandwidthName(conventions.bandwidth));
    settings::WriteSetting(store, settings::kReadingsHighPass, conventions.highPass400 ? "1" : "0");
    settings::WriteSetting(store, settings::kReadingsWeighting, engine::WeightingName(conventions.weighting));
    settings::WriteSetting(store, settings::kReadingsThdnReference,
                           engine::ThdnReferenceName(conventions.thdnReference));
}

engine::ReadingConventions frmMain::readingConventions() const {
    return meterPage_->standardReadings().feed().analysis().conventions();
}

// The stored sample rate, or 22050 Hz with a message when the stored index is unusable; the
// frequency sliders end at half of it.
void frmMain::ChooseSampleRate() {
    auto& store = *services_.store;
    const std::int32_t index =
        settings::ReadWholeNumber(store, settings::SampleRateAtStartUp(services_.osMajorVersion));
    std::int32_t rate = 22050;
    if (index >= 0 && index < static_cast<std::int32_t>(settings::kSampleRates.size())) {
        rate = settings::kSampleRates[static_cast<std::size_t>(index)];
    } else {
        settings::WriteSetting(store, settings::kSampleRateStartUp6OrAbove, settings::kSampleRateResetText);
        services_.messages->Show("Invalid Sampling Rate. Resetting to 22050.", MessageIcon::kInformation);
    }
    SetSampleRate(rate);
}

// The devices and their notifications. When the devices cannot be opened the user chooses
// others in the device dialog, and start-up goes on; false when the program was ended.
bool frmMain::OpenSoundDevices() {
    if (!services_.makeAudio) {
        return true;  // a window without sound parts
    }
    auto& store = *services_.store;
    audioParts_ = services_.makeAudio(store, *this);
    AudioParts& p = *audioParts_;
    const audio::AudioStreamsParts parts{
        *p.system,          store, *p.inputMixer, *p.outputMixer, *services_.messages, *p.errorLog,
        *p.endpointLibrary, *this, *this};
    streams_ = std::make_unique<audio::AudioStreams>(parts, services_.osMajorVersion, sampleRate_);
    streams_->WatchForDeviceLoss(*p.hub);
    const bool ok = streams_->CreateDevices();
    if (streams_->ended()) {
        return false;
    }
    if (!ok) {
        ShowDeviceDialog();
        if (unloaded_) {
            return false;  // the dialog ended the program
        }
    }
    // A copy on other settings may run beside this one, but not through the same card.
    if (!HoldOpenDevices()) {
        services_.messages->Show("Another instance of Tarvi Quillon Meter is running",
                                 MessageIcon::kCritical);
        return false;
    }
    streams_->SetEvents();
    return !streams_->ended();
}

bool frmMain::HoldOpenDevices() {
    return !services_.holdDevices || !streams_ ||
           services_.holdDevices({streams_->outputGuid(), streams_->inputGuid()});
}

// The mixer-control references, or the endpoint path's speaker controls: at start-up and
// after the device dialog's OK.
void frmMain::SetUpSoundControls() {
    if (audioParts_ && audioParts_->levels) {
        audioParts_->levels->SetUpSoundControls();
    }
}

// A device change reopens the endpoint library, which gives the system's levels back: the
// program's own are applied again after it.
void frmMain::EndpointLibraryClosing() {
    if (audioParts_ && audioParts_->levels) {
        audioParts_->levels->HoldLevels();
    }
}

void frmMain::EndpointLibraryOpened() {
    if (audioParts_ && audioParts_->levels) {
        audioParts_->levels->ApplyHeldLevels();
    }
}

// Capture and play state from the start, and the sweep timer disabled.
void frmMain::ResetCaptureState() {
    captureHandler_.ResetPlayRing();
    bus_.StreamsRestarted();
    meterPage_->standardReadings().feed().StreamsRestarted();
    generatorSession_.StopSweepTimer();
}

// Capture, looping; playback follows seven blocks later.
void frmMain::StartCapture() {
    if (streams_ && streams_->dscb() != nullptr) {
        streams_->dscb()->Start(1);
    }
}

// The last tab; an unusable value selects the meter.
void frmMain::SelectStoredTab() {
    const std::int32_t tab = settings::ReadWholeNumber(*services_.store, settings::kLastTab);
    tabStrip1_->setCurrentIndex(tab >= 0 && tab < tabStrip1_->count() ? static_cast<int>(tab) : 0);
    TabChanged(tabStrip1_->currentIndex());
}

// --- Shutdown -------------------------------------------------------------------------------

void frmMain::Form_QueryUnload() {
    if (unloaded_ || services_.store == nullptr) {
        return;  // closed already, or never loaded
    }
    unloaded_ = true;
    // Everything the shutdown stores reaches the file in one write.
    const settings::SettingsWriteGroup writes(*services_.store);
    sweep_->Stop();  // the generator's own signal back before it is saved
    // The position is taken before the window hides; it is stored last.
    const QScreen* screen = this->screen();
    const QPoint origin = screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
    const double dpi = DotsPerInch();
    std::int32_t top = settings::TwipsFromPixels(y() - origin.y(), dpi);
    std::int32_t left = settings::TwipsFromPixels(x() - origin.x(), dpi);
    if (!isVisible() && placedAt_) {
        // Never shown (the headless run): nobody moved it, and its frame, which a window
        // opened above it may have made up, says nothing. It stays where it was placed.
        top = placedAt_->top;
        left = placedAt_->left;
    }
    // The spectrum window keeps its state, and whether it is to open at the next start.
    if (signalViewWindow_ != nullptr) {
        signalViewWindow_->SaveState(signalViewWindow_->isVisible());
        signalViewWindow_->hide();
    }

    hide();
    generatorSession_.StopSweepTimer();
    const bool devicesAnswer = StopSoundDevices();
    SaveGeneratorState();
    // An open level dialog unloaded, the program's levels saved, the system's given back and
    // the endpoint library closed; with devices that are gone (a sound server that no longer
    // answers or has ended), whose levels can be neither read nor set, they stay as stored.
    if (audioParts_ && audioParts_->levels) {
        audioParts_->levels->SaveAndGiveBack(devicesAnswer);
    }
    ReleaseSoundDevices();
    settings::SaveWindowPosition(*services_.store, settings::kFrmMain, top, left);
}

// Capture, then playback. False when the devices are gone: the sound server did not answer
// (DSERR_NODRIVER: the stall is reported, and nothing more is asked of the server), or a device
// was reported lost while running.
bool frmMain::StopSoundDevices() {
    if (!streams_) {
        return true;
    }
    std::int32_t capture = audio::kOk;
    std::int32_t play = audio::kOk;
    if (streams_->dscb() != nullptr) {
        capture = streams_->dscb()->Stop();
    }
    if (streams_->dsb() != nullptr) {
        play = streams_->dsb()->Stop();
    }
    return capture != audio::DSERR_NODRIVER && play != audio::DSERR_NODRIVER && !streams_->devicesLost();
}

// The memory, the current signal and the tab shown.
void frmMain::SaveGeneratorState() {
    WriteMemoryToRegistry();
    settings::WriteNumberText(*services_.store, settings::kLastTab, tabStrip1_->currentIndex());
}

// Queued notifications run, then the events and the audio objects go.
void frmMain::ReleaseSoundDevices() {
    if (!streams_) {
        return;
    }
    streams_->Release();
    captureHandler_.SetBuffers(nullptr, nullptr);
    generatorPage_->SetPlayBuffer(nullptr);
    playBuffer_ = nullptr;
}

}  // namespace qm::app
