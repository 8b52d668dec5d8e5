/*
 * Builds the main window around the meter page and the generator page and joins them to the menus,
 * the sound streams, the sweeps and the secondary windows. The parts rarely hold each other: the
 * constructor hands them lambdas that capture the window and look up its members when called. Menu
 * commands come in through MainMenuActions, captured blocks go out through the bus, and the
 * readings are taken from the meter page's standard-readings feed. Secondary windows are made on
 * first use and then kept. Calibration lives in the settings store under each device's GUID and is
 * read again whenever it is needed.
 */
#include "app/window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/controls/ScreenFit.h"
#include "app/controls/Version.h"
#include "app/controls/WindowControls.h"
#include "app/faces/ReadingsJson.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/library/LibraryAddress.h"
#include "app/library/LibraryWindow.h"
#include "app/meter/ImdFrame.h"
#include "app/meter/MeterOptions.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/FigureWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/sweep/MeasurementSweepWindow.h"
#include "app/window/CalibrationDialog.h"
#include "app/window/HelpPages.h"
#include "app/window/LargeReadoutWindow.h"
#include "app/window/MainMenus.h"
#include "audio/frmDevices.h"
#include "errorlog/ErrorLog.h"
#include "measure/SweepPlan.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"
#include "views/PlotStyle.h"

namespace qm::app {
namespace {

constexpr double kCalibrationToneHz = 1000.0;
constexpr const char* kSoundStoppedText =
    "The sound has stopped: the devices failed. Setup > Select Sound Cards... starts them again.";

}  // namespace

// The order of construction matters. The links given to the generator page name members that are
// created further down, which works because a lambda reads them only when it runs. The setDither
// link uses menus_ without a check, so nothing may call it before the menus are made.
frmMain::frmMain(const MainWindowServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services), meterPage_(new MeterPage), engine_(*meterPage_, generator_) {
    setObjectName("frmMain");
    setWindowTitle(Q(kApplicationTitle) + " & Function Generator");
    captureHandler_.SetOsMajorVersion(services_.osMajorVersion);

    GeneratorPageLinks links;
    links.showGenOn = [this](std::uint32_t rgb) { meterPage_->SetGenOnColor(rgb); };
    links.muteOutputChecked = [this] { return meterPage_->chkMuteOutputChecked(); };
    links.imdPlaying = [this](const generator::ImdTones* tones) {
        // A null pointer means that no two-tone signal plays and becomes an empty optional.
        // Otherwise the frame gets an optional made from a copy of the tones, so the pointer need
        // only be valid during the call.
        meterPage_->imdFrame().SetTones(tones != nullptr ? std::optional(*tones) : std::nullopt);
    };
    links.setDither = [this](bool on) { menus_->SetDither(on); };
    generatorPage_ = new GeneratorPage(generator_, generatorSession_, *services_.messages, std::move(links));
    meterPage_->SetGenLockedLamp(generatorPage_->genLockedLamp());
    meterPage_->SetMeterBinsCommand([this] { generatorPage_->SetMeterBins(true); });
    // The offer is the inverse of the state: with meter bins on the meter page gets false, and
    // with them off it gets true and can offer the command linked above.
    generatorPage_->SetMeterBinsChanged([this](bool on) { meterPage_->SetMeterBinOffer(!on); });
    generatorPage_->SetSampleRate(sampleRate_);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    tabStrip1_ = new QTabWidget;
    tabStrip1_->setObjectName("TabStrip1");
    // On a small screen or with a large font a page scrolls instead of leaving the screen; the
    // tabs and the device lines below stay in view.
    tabStrip1_->addTab(new ScrollingContent(meterPage_), "Quillon Meter");
    tabStrip1_->addTab(new ScrollingContent(generatorPage_), "Function Generator");
    layout->addWidget(tabStrip1_);
    layout->addLayout(BuildDeviceRow());
    setCentralWidget(central);
    // A frame shown or hidden, the status line: the window takes the size they need.
    fitter_ = new FitToContent(*this, {this});

    MainMenuActions actions;
    // Goes through the button, so File > Exit and the Exit button share one path: click, close(),
    // closeEvent.
    actions.exit = [this] { cmdExit_->click(); };
    actions.soundCardLevels = [this] {
        if (audioParts_ && audioParts_->levels) {
            audioParts_->levels->ShowLevelDialog();
        }
    };
    actions.selectSoundCards = [this] { SelectSoundCards(); };
    actions.checkSoundPath = [this] {
        if (services_.store != nullptr && services_.showCheckPathWindow) {
            services_.showCheckPathWindow(*this, *services_.store);
        }
    };
    actions.spectrumAndScope = [this] { ShowSignalViewWindow(); };
    // There is only one readout widget. If it is embedded in the main window, the mode is ended
    // first, which makes it a separate window again and hides it; ShowLargeReadout then shows it.
    actions.largeReadout = [this] {
        if (largeReadoutMode_) {
            SetLargeReadoutMode(false);  // from the window to a window of its own
        }
        ShowLargeReadout();
    };
    actions.largeReadoutMode = [this](bool on) { SetLargeReadoutMode(on); };
    actions.darkPlots = [this](bool on) { SetDarkPlots(on); };
    actions.calibration = [this] { ShowCalibrationDialog(); };
    // Gives index 0 as long as there are no streams. With streams, the answer follows whichever
    // devices are open at the time of the call.
    actions.mixerIndex = [this](bool output) {
        // The mixer device the sound devices were matched to when they were opened.
        return !streams_ ? 0 : (output ? streams_->outputMixerIndex() : streams_->inputMixerIndex());
    };
    // The handler is looked up at the moment of printing, so SetPrintHandler may supply or replace
    // it after the menus are built.
    actions.print = [this] {
        if (printHandler_) {
            printHandler_();
        }
    };
    actions.sweep = [this](bool frequency) {
        ShowMeasurementSweepWindow(frequency ? SweepKind::kFrequency : SweepKind::kLevel);
    };
    actions.figures = [this] { ShowFigureWindow(); };
    actions.library = [this] { ShowLibraryWindow(); };
    menus_ = new MainMenus(*this, services_, std::move(actions));
    // Connected only now because TabChanged uses menus_. Adding the first tab above already
    // changes the current index, and a connection made before that would reach a null pointer.
    connect(tabStrip1_, &QTabWidget::currentChanged, this, &frmMain::TabChanged);

    MeasurementSweepSignalLinks sweepLinks;
    sweepLinks.playBuffer = [this] { return playBuffer_; };
    sweepLinks.restoreVolume = [this] { generatorPage_->SetPlayVolume(); };
    sweepLinks.muted = [this] { return meterPage_->chkMuteOutputChecked(); };
    sweepLinks.setMuted = [this](bool muted) { meterPage_->SetChkMuteOutputChecked(muted); };
    sweepLinks.setControlsEnabled = [this](bool enabled) {
        generatorPage_->setEnabled(enabled);
        // The checkbox is found by its object name, so renaming it in the meter page would
        // silently leave it enabled during a sweep. Disabling it stops clicks by the user;
        // setMuted can still change it from code.
        if (auto* mute = meterPage_->findChild<QWidget*>("chkMuteOutput"); mute != nullptr) {
            mute->setEnabled(enabled);
        }
    };
    sweepLinks.setPlaySource = [this](engine::PlaySource* source) { captureHandler_.SetPlaySource(source); };
    sweepLinks.sampleFormat = [this] { return sampleFormat(); };
    // The calibration tone takes the links as they are and the sweep session then moves them away,
    // so these two lines cannot change places.
    calibrationTone_ = std::make_unique<MeasurementSweepSignal>(generatorSession_, sweepLinks);
    sweep_ = std::make_unique<MeasurementSweepSession>(generatorSession_, std::move(sweepLinks), &arbiter_);
    // Every change of what plays, whoever made it, marks the readings' output change.
    generatorSession_.SetOutputChanged([this] { OutputChanged(); });
    captureHandler_.SetBlockListener(&bus_);
    SubscribeToBlocks();

    // Esc presses whichever button is the cancel button at the moment, on either page.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // A QShortcut works by default only while its parent's window is the active one, so Esc in a
    // dialog or another top-level window does not arrive here.
    connect(escape, &QShortcut::activated, this, [this] { generatorPage_->PressCancelButton(); });
}

frmMain::~frmMain() = default;

// Device labels and the Exit button sit below both pages.
QLayout* frmMain::BuildDeviceRow() {
    auto* bottom = new QHBoxLayout;
    // The object name lets findChild and style sheets reach a label, and the text flag lets the
    // user select a device name with the mouse and copy it.
    auto deviceLabel = [](const QString& name) {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lblInput_ = deviceLabel("lblInput");
    lblOutput_ = deviceLabel("lblOutput");
    lblSampleRate_ = deviceLabel("lblSampleRate");
    lblSampleFormat_ = deviceLabel("lblSampleFormat");
    auto* devices = new QGridLayout;
    devices->addWidget(new QLabel("Input:"), 0, 0);
    devices->addWidget(lblInput_, 0, 1);
    devices->addWidget(new QLabel("Output:"), 1, 0);
    devices->addWidget(lblOutput_, 1, 1);
    devices->addWidget(new QLabel("Sample Rate:"), 0, 2);
    devices->addWidget(lblSampleRate_, 0, 3);
    devices->addWidget(lblSampleFormat_, 0, 4);
    // The remote interface's state under the rate, where it adds no line to the window.
    lblRemote_ = deviceLabel("lblRemote");
    // Hidden until SetRemoteState brings a text that is not empty.
    lblRemote_->hide();
    // Row 1, columns 2 to 4: the label spans the three columns that hold the rate's caption, the
    // rate and the sample format in row 0.
    devices->addWidget(lblRemote_, 1, 2, 1, 3);
    devices->setColumnStretch(1, 1);
    bottom->addLayout(devices, 1);
    lblSoundStopped_ = new QLabel(kSoundStoppedText);
    lblSoundStopped_->setObjectName("lblSoundStopped");
    lblSoundStopped_->setWordWrap(true);
    QFont bold = lblSoundStopped_->font();
    bold.setBold(true);
    lblSoundStopped_->setFont(bold);
    lblSoundStopped_->setStyleSheet("color: #b00000");
    // A hidden widget takes no room in the layout, so the device lines have the full width until
    // the warning is shown.
    lblSoundStopped_->hide();
    bottom->addWidget(lblSoundStopped_, 1);
    cmdExit_ = new QPushButton("E&xit");
    cmdExit_->setObjectName("cmdExit");
    connect(cmdExit_, &QPushButton::clicked, this, [this] { close(); });
    bottom->addWidget(cmdExit_, 0, Qt::AlignBottom);
    return bottom;
}

// --- Pages ----------------------------------------------------------------------------------

bool frmMain::CheckEntries() {
    return generatorPage_->CheckEntries();
}

void frmMain::SaveCurrentSignal() {
    generatorPage_->SaveCurrentSignal();
}

void frmMain::InitGenerator() {
    generatorPage_->InitGenerator();
    // This holds until TabChanged next works out the state, on a change of tab or a new print
    // handler.
    menus_->SetPrintEnabled(false);
}

void frmMain::WriteMemoryToRegistry() {
    generatorPage_->WriteMemoryToRegistry();
}

const generator::SweptToneTimer& frmMain::HiTimer1() const {
    return generatorPage_->HiTimer1();
}

void frmMain::RefreshDisplay() {
    meterPage_->RefreshDisplay();
}

void frmMain::SetSampleRate(std::int32_t sampleRate) {
    // Kept as well as passed on: the signal view window gets the stored rate when it is created,
    // and the sweep and figure windows ask for it through their links.
    sampleRate_ = sampleRate;
    generatorPage_->SetSampleRate(sampleRate);
    if (signalViewWindow_ != nullptr) {
        signalViewWindow_->SetSampleRate(sampleRate);
    }
}

std::string frmMain::DeviceCaption(bool output) const {
    // Index 0 is the input and index 1 the output, the order in which SetDeviceLabels fills the
    // pair. After SelectSoundCards both read "Stopped" until new labels are set.
    return deviceCaptions_[output ? 1 : 0];
}

void frmMain::ShowSignalViewWindow() {
    // The set-up is done once, when the window is first wanted. It is given the bus's analysis to
    // share, and the calibration comes as a function so that a later change of device or
    // calibration is picked up without telling the window.
    if (signalViewWindow_ == nullptr) {
        signalViewWindow_ = new SignalViewWindow(*services_.store, *services_.messages, this);
        signalViewWindow_->ShareAnalysis(bus_.analysis());
        signalViewWindow_->SetSampleRate(sampleRate_);
        signalViewWindow_->SetPathCheckNote(&pathCheckNote_);
        signalViewWindow_->SetCalibrationSource([this] { return inputCalibration(); });
    }
    if (signalViewWindow_->isVisible()) {
        signalViewWindow_->raise();  // open already: brought to the front
        signalViewWindow_->activateWindow();
    }
    signalViewWindow_->show();
}

void frmMain::ShowLargeReadout() {
    // Without a store no readout can be made, and the function then ends without showing anything.
    // The bus subscription sits inside this block so that it is made once; subscribing at each
    // opening would repeat the update for every block.
    if (largeReadout_ == nullptr && services_.store != nullptr) {
        largeReadout_ = new LargeReadoutWindow(*services_.store, this);
        const auto show = [this] {
            // A hidden readout is skipped, which also saves reading the calibration from the store
            // for it.
            if (largeReadout_->isVisible()) {
                const engine::StandardReadingsFeed& feed = meterPage_->standardReadings().feed();
                largeReadout_->Show(feed.left(), feed.right(), inputCalibration());
            }
        };
        bus_.Subscribe(session::BlockStage::kCycleOthers, [show](const session::BusBlock&) { show(); });
    }
    if (largeReadout_ == nullptr) {
        return;
    }
    largeReadout_->show();
    // In large readout mode the widget is part of the main window, so there is no separate window
    // to bring to the front.
    if (!largeReadoutMode_) {
        largeReadout_->raise();
        largeReadout_->activateWindow();
    }
    // Fills the readout at once from the feed's present readings. Otherwise it would wait for the
    // next cycle on the bus, which does not come while no blocks arrive.
    const engine::StandardReadingsFeed& feed = meterPage_->standardReadings().feed();
    largeReadout_->Show(feed.left(), feed.right(), inputCalibration());
}

void frmMain::SetLargeReadoutMode(bool on) {
    // Asking for the mode already in force does nothing, and the mode cannot be entered without a
    // store, since there would be no readout to show in place of the pages.
    if (on == largeReadoutMode_ || (on && services_.store == nullptr)) {
        return;
    }
    // Set before the menu item is touched: if the item's toggle calls back into this function, the
    // test above finds the states equal and the nested call returns at once.
    largeReadoutMode_ = on;
    if (auto* mode = findChild<QAction*>("mnuLargeReadoutMode"); mode != nullptr && mode->isChecked() != on) {
        mode->setChecked(on);
    }
    // Creates the readout if this is its first use, so the pointer can be used below. On the way
    // out of the mode it exists already, because the mode could not have been entered without it.
    ShowLargeReadout();
    // The cast is unchecked and relies on the constructor giving the central widget a QVBoxLayout.
    // A different layout type there would have to be followed here.
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    if (on) {
        // The one readout moves into the window, where the pages were; the device lines stay.
        largeReadout_->setParent(centralWidget(), Qt::Widget);
        // Position 0 is above the hidden tabs and the device row, and stretch 1 gives the readout
        // the spare height.
        layout->insertWidget(0, largeReadout_, 1);
        tabStrip1_->hide();
        // Changing a widget's parent hides it in Qt, even if it was visible before, so it has to
        // be shown again.
        largeReadout_->show();
    } else {
        layout->removeWidget(largeReadout_);
        largeReadout_->hide();
        // Becomes a top-level window again but stays a child of the main window, which therefore
        // still owns and deletes it. It remains hidden until someone opens it.
        largeReadout_->setParent(this, Qt::Window);
        tabStrip1_->show();
    }
}

void frmMain::SetDarkPlots(bool dark) {
    // When the menu item disagrees, only the item is changed here and its toggle does the work.
    // For example, a call with true while the item is unchecked checks it and returns; the call
    // that comes back finds both equal, sets the style and stores "1".
    if (auto* item = findChild<QAction*>("mnuDarkPlots"); item != nullptr && item->isChecked() != dark) {
        item->setChecked(dark);  // comes back here
        return;
    }
    views::SetDarkPlots(dark);
    const char* stored = dark ? "1" : "0";
    // Written only when the stored text differs, so applying the saved theme causes no write.
    if (services_.store != nullptr &&
        settings::ReadSetting(*services_.store, settings::kDarkPlots) != stored) {
        settings::WriteSetting(*services_.store, settings::kDarkPlots, stored);
    }
    // The theme is one setting shared by all plots, and plots can be in any open window, so every
    // widget is asked to repaint. update() only schedules the painting.
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->update();
    }
}

void frmMain::SetRemoteState(const QString& state) {
    lblRemote_->setText(state);
    lblRemote_->setVisible(!state.isEmpty());
}

void frmMain::SetDeviceLabels(const QString& input, const QString& output, const QString& sampleRate) {
    deviceCaptions_ = {input.toStdString(), output.toStdString()};
    lblInput_->setText(input);
    lblOutput_->setText(output);
    lblSampleRate_->setText(sampleRate);
    // The format shown belonged to the previous devices, so it is blanked along with the new
    // labels and has to be filled in again afterwards.
    lblSampleFormat_->clear();
}

// Gathers the meter's present state into one record. The block number is only a stamp: the
// readings are those the feed holds now, whichever number is passed.
session::CycleSnapshot frmMain::SnapshotNow(std::int64_t block) const {
    const engine::StandardReadingsFeed& standard = meterPage_->standardReadings().feed();
    const settings::InputCalibration calibration = inputCalibration();
    const ImdFrame& imd = meterPage_->imdFrame();
    session::CycleSnapshot cycle;
    cycle.block = block;
    cycle.locked = engine_.locked();
    cycle.peakBin = engine_.peakBin();
    cycle.captions =
        session::CaptionsOf(*meterPage_, meterPage_->levelCaption(), meterPage_->dacLevelCaption());
    cycle.format = SampleFormatText(sampleFormat());
    cycle.conventions = standard.analysis().conventions();
    cycle.band = standard.analysis().band();
    cycle.withReadings = true;
    for (std::size_t c = 0; c < 2; ++c) {
        session::ChannelSnapshot& channel = cycle.channels[c];
        channel.readings = c == 0 ? standard.left() : standard.right();
        // Full scale is calibrated separately for the left (0) and right (1) channels, while the
        // one load resistance applies to both.
        channel.fullScaleVrms = calibration.fullScaleVrms[c];
        channel.loadOhms = calibration.loadOhms;
        // While a two-tone test signal plays, its readings of the last published cycle.
        if (imd.tones()) {
            channel.imd = imd.readings(static_cast<int>(c));
        }
    }
    cycle.span = session::SnapshotSpan{standard.firstBlock(), standard.lastBlock(), standard.madeAtSeconds(),
                                       standard.lastReadingSettled()};
    // Points at the feed's own analysis and does not copy it. The snapshot must not outlive the
    // meter page, and the spectrum seen through it can change with later blocks while the copied
    // values stay.
    cycle.spectrum = &standard.analysis();
    return cycle;
}

std::string frmMain::ReadingsLine(std::int64_t block) const {
    // Uses the kept snapshot if it was made for this block, so that the line agrees with it. For
    // any other block the meter is read as it stands now.
    return ReadingsJson(cycle_.block == block ? cycle_ : SnapshotNow(block));
}

void frmMain::ShowCalibrationDialog() {
    CalibrationLinks links;
    links.capturedDbfs = [this](int channel) {
        const engine::StandardReadingsFeed& feed = meterPage_->standardReadings().feed();
        return (channel == 0 ? feed.left() : feed.right()).fundamentalDbfs;
    };
    // Returns whether the request was met. Stopping always succeeds; starting fails without a play
    // buffer or when the arbiter refuses, and then nothing is played.
    links.playTone = [this](bool on) {
        if (!on) {
            calibrationTone_->EndSweep();
            return true;
        }
        // Not while a measurement holds the instrument.
        if (playBuffer_ == nullptr || !arbiter_.Ask(session::InstrumentUser::kPerson)) {
            return false;
        }
        // The tone is played as a sweep of a single step: BeginSweep comes before PlayTone, and
        // EndSweep above closes it when the dialog switches the tone off.
        calibrationTone_->BeginSweep();
        calibrationTone_->PlayTone({kCalibrationToneHz, measure::kMaxToneDbfs});
        return true;
    };
    // Must be the same constant as the level given to PlayTone, because the dialog is told here
    // what level is being played.
    links.playedDbfs = [] { return measure::kMaxToneDbfs; };
    links.help = [this] { ShowHelp(kHelpContextCalibration); };
    CalibrationDialog dialog(inputCalibration(), outputCalibration(), lblInput_->text(), lblOutput_->text(),
                             std::move(links), this);
    if (dialog.exec() == QDialog::Accepted) {
        SetCalibration(dialog.inputCalibration(), dialog.outputFullScaleVrms());
        // Reads the value back through inputCalibration() after storing it, so the meter works
        // with what the store holds for the open input device.
        meterPage_->standardReadings().SetCalibration(inputCalibration());
    }
}

settings::InputCalibration frmMain::inputCalibration() const {
    // With no store, no streams or no device GUID there is nothing to look up, and a
    // default-constructed calibration is returned.
    if (services_.store == nullptr || streams_ == nullptr || streams_->inputGuid().empty()) {
        return {};
    }
    return settings::ReadInputCalibration(*services_.store, streams_->inputGuid());
}

double frmMain::outputCalibration() const {
    if (services_.store == nullptr || streams_ == nullptr || streams_->outputGuid().empty()) {
        // Zero is the answer when there is no store or no identified output device.
        return 0.0;
    }
    return settings::ReadOutputCalibration(*services_.store, streams_->outputGuid());
}

void frmMain::SetCalibration(const settings::InputCalibration& input, double outputFullScaleVrms) {
    if (services_.store == nullptr || streams_ == nullptr) {
        return;
    }
    // Declared before both writes so that its lifetime covers them. Each side is stored under its
    // own GUID and skipped if that is empty, so one device can be calibrated without the other.
    settings::SettingsWriteGroup group(*services_.store);
    if (!streams_->inputGuid().empty()) {
        settings::WriteInputCalibration(*services_.store, streams_->inputGuid(), input);
    }
    if (!streams_->outputGuid().empty()) {
        settings::WriteOutputCalibration(*services_.store, streams_->outputGuid(), outputFullScaleVrms);
    }
}

SampleFormat frmMain::sampleFormat() const {
    return streams_ ? streams_->sampleFormat() : SampleFormat::kInt16;
}

bool frmMain::PressStart(bool current) {
    QPushButton* button = current ? generatorPage_->command1() : generatorPage_->cmdStartMemory();
    // click() does nothing on a disabled button, so the state is tested first to let the caller
    // know. True means that the button was pressed, not that sound is playing.
    if (!button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// --- Menus and tabs ------------------------------------------------------------------------

void frmMain::TabChanged(int index) {
    // Index 0 is the meter page because the constructor adds it first; changing the order of the
    // tabs would enable printing on the wrong page.
    menus_->SetPrintEnabled(index == 0 && static_cast<bool>(printHandler_));
}

void frmMain::SetPrintHandler(std::function<void()> print) {
    printHandler_ = std::move(print);
    // Works out the menu state again, since a handler may arrive or be removed while the meter
    // page is already showing.
    TabChanged(tabStrip1_->currentIndex());
}

MeasurementSweepWindow& frmMain::ShowMeasurementSweepWindow(SweepKind kind) {
    // A reference to the pointer, so that the assignment below fills the member for this kind. The
    // two kinds have separate windows but share the one session in sweep_.
    MeasurementSweepWindow*& sweep = kind == SweepKind::kFrequency ? frequencySweep_ : levelSweep_;
    if (sweep == nullptr) {
        MeasurementSweepWindowLinks links;
        links.owner = this;
        links.session = sweep_.get();
        links.sampleRate = [this] { return sampleRate(); };
        links.blocksTaken = [this] { return arbiter_.heldBy(session::InstrumentUser::kPathCheck); };
        links.calibration = [this] { return inputCalibration(); };
        // The store link is left unset when the services offer no way to store a sweep. An empty
        // string from it means success, and only then is the library refreshed.
        if (services_.storeSweep) {
            links.store = [this](const SweepToStore& what) {
                std::string error = services_.storeSweep(*this, what);
                if (error.empty() && library_ != nullptr) {
                    library_->Refresh();  // an open Library window shows the new entry
                }
                return error;
            };
        }
        sweep = new MeasurementSweepWindow(std::move(links), kind, *services_.messages);
    }
    sweep->show();
    sweep->raise();
    sweep->activateWindow();
    return *sweep;
}

FigureWindow& frmMain::ShowFigureWindow() {
    if (figures_ == nullptr) {
        figures_ = new FigureWindow(this, *sweep_, [this] { return sampleRate(); });
    }
    figures_->show();
    figures_->raise();
    figures_->activateWindow();
    return *figures_;
}

LibraryWindow& frmMain::ShowLibraryWindow() {
    if (library_ == nullptr) {
        library::LibraryLocation location;
        try {
            location = LibraryLocationFor({}, services_.store);
        } catch (const library::LibraryError& e) {
            // An address in the settings that cannot be used: said, and the user's own file shown.
            services_.messages->Show(e.what(), MessageIcon::kExclamation);
            location = library::ParseLibraryAddress({});
        }
        library_ = new LibraryWindow(location, *services_.messages, this);
    } else {
        // The library's address is worked out only when the window is created. While that window
        // exists, opening it again just reloads its contents, so a changed address in the settings
        // is not picked up here.
        library_->Refresh();
    }
    library_->show();
    library_->raise();
    library_->activateWindow();
    return *library_;
}

void frmMain::SelectSoundCards() {
    // The labels change before the dialog opens, and the level dialog is unloaded first because it
    // works on the devices that are about to be replaced.
    SetDeviceLabels("Stopped", "Stopped", "Stopped");
    if (audioParts_ && audioParts_->levels) {
        audioParts_->levels->UnloadLevelDialog();
    }
    ShowDeviceDialog();
}

void frmMain::ShowDeviceDialog() {
    if (!streams_ || services_.headless) {
        return;
    }
    audio::frmDevices dialog(*streams_, *services_.store, *services_.messages, *this,
                             errorlog::DesktopFolder(), this);
    // A dialog that did not load is not run, but the check below still takes place.
    if (dialog.loaded()) {
        dialog.Run();
    }
    // Devices chosen while running (start-up makes its own test): another copy's devices are
    // used as chosen, with a warning.
    if (audioParts_ && audioParts_->levels && !HoldOpenDevices()) {
        services_.messages->Show(
            "Another instance of Tarvi Quillon Meter is running on the sound devices chosen",
            MessageIcon::kExclamation);
    }
}

void frmMain::ShowHelp(int helpContext) {
    menus_->ShowHelp(helpContext);
}

// --- The device dialog's host --------------------------------------------------------------

std::string frmMain::Command1Caption() {
    return S(generatorPage_->command1()->text());
}
void frmMain::PressCommand1() {
    // The same as a press by the user: the button's own handlers run, and a disabled button
    // ignores it.
    generatorPage_->command1()->click();
}
std::string frmMain::cmdStartMemoryCaption() {
    return S(generatorPage_->cmdStartMemory()->text());
}
void frmMain::PressCmdStartMemory() {
    generatorPage_->cmdStartMemory()->click();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Runs before the event is accepted, while the window and its pages still exist. It has no say
    // in the closing: the event is accepted whatever happens in it.
    Form_QueryUnload();
    event->accept();
    // The program ends when the main window has unloaded, also when it was hidden already.
    QCoreApplication::quit();
}

}  // namespace qm::app
