/*
 * Lets the user pick the playback device, the capture device, the sample rate and the sample
 * format, and puts the choice into effect. The constructor builds the widgets and then runs
 * Load(), which stops the streams and fills the lists; Run() opens the dialog only if that worked.
 * The OK button stores and applies the choice through Okay(), which accepts the dialog once the
 * streams have restarted. Accepting and rejecting both end in done(), where Closing() decides
 * whether the dialog may go, depending on whether the streams' events are armed.
 */
#include "audio/frmDevices.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/SampleFormat.h"
#include "settings/SettingValues.h"
#include "settings/WindowPlacement.h"

namespace qm::audio {

namespace {

constexpr const char* kNoSoundCardMessage =
    "No Sound Card found and/or DirectX is currupt.\r\rProgram will terminate.";
constexpr const char* kNoOutputSelected = "Please select valid Playback/Output device";
constexpr const char* kNoInputSelected = "Please select valid Record/Input device";
// The two answers named here are the ones Closing() acts on: OK keeps the dialog open, anything
// else unloads the main window.
constexpr const char* kNotInitialised =
    "Sound devices not initalized properly\rSelect 'Okay' to select new sound devices or 'Cancel' to end "
    "program";

// Word wrap lets the long notes grow in height instead of widening the dialog.
QLabel* Label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Without a primary screen 96 is used, at which one pixel is 15 twips (1440 twips to the inch).
// Load() and Closing() both convert with this value, so a saved position comes back at the same
// pixels while the resolution is unchanged.
double DotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

frmDevices::frmDevices(AudioStreams& streams, settings::SettingsStore& settings, UserMessages& messages,
                       DeviceDialogHost& host, std::string desktopFolder, QWidget* parent)
    : QDialog(parent),
      streams_(streams),
      settings_(settings),
      messages_(messages),
      host_(host),
      desktopFolder_(std::move(desktopFolder)) {
    // Closing() appends file names directly to the folder, so it has to end in a slash. An empty
    // folder stays empty, since a lone slash would mean the root directory.
    if (!desktopFolder_.empty() && desktopFolder_.back() != '/') {
        desktopFolder_ += '/';
    }
    setObjectName("frmDevices");
    setWindowTitle("Select Sound Devices");
    setModal(true);

    auto* frame = new QGroupBox("Sound Devices", this);
    cmbOutputMixer = new QComboBox(frame);
    cmbOutputMixer->setObjectName("cmbOutputMixer");
    cmbOutputMixer->setToolTip(" Sound device to use for output");
    cmbInputMixer = new QComboBox(frame);
    cmbInputMixer->setObjectName("cmbInputMixer");
    cmbInputMixer->setToolTip(" Sound device to use for input (microphone input Vista) ");
    cmbSampleRate = new QComboBox(frame);
    cmbSampleRate->setObjectName("cmbSampleRate");
    // The items follow the order of kSampleRates, because the list position itself is what Load()
    // reads from the settings and what Okay() stores and uses as the array index.
    for (const std::int32_t rate : settings::kSampleRates) {
        cmbSampleRate->addItem(QString::number(rate));
    }
    cmbSampleFormat = new QComboBox(frame);
    cmbSampleFormat->setObjectName("cmbSampleFormat");
    cmbSampleFormat->setToolTip(" Sample format of both streams ");
    // Okay() uses the list position as an index into kSampleFormats, while Load() selects by the
    // enumerator's numeric value. The array must therefore stay in the order of the enumerators.
    for (const SampleFormat format : kSampleFormats) {
        cmbSampleFormat->addItem(QString::fromUtf8(
            SampleFormatCaption(format).data(), static_cast<qsizetype>(SampleFormatCaption(format).size())));
    }
    for (QComboBox* list : {cmbOutputMixer, cmbInputMixer}) {
        // With this size policy the lists don't take their width from the longest item, so a long
        // device name can't stretch the dialog; the minimum width keeps them readable.
        list->setMinimumWidth(320);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    lblVistaNote = Label("Sample Rates above 32000 is not recommended with Vista.", frame);
    lblVistaNote->setObjectName("lblVistaNote");
    lblHint = Label(
        "Check Sound Card levels after selecting a new sound device or changing the sampling rate.", frame);
    lblHint->setObjectName("lblHint");

    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel("Playback Device:", frame), 0, 0);
    grid->addWidget(cmbOutputMixer, 0, 1);
    grid->addWidget(new QLabel("Device to use for Output audio (Speakers)", frame), 1, 1);
    grid->addWidget(new QLabel("Input Device:", frame), 2, 0);
    grid->addWidget(cmbInputMixer, 2, 1);
    grid->addWidget(new QLabel("Device to use for Input", frame), 3, 1);
    grid->addWidget(new QLabel("Sample Rate :", frame), 4, 0);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(cmbSampleRate);
    rateRow->addWidget(new QLabel("Sample format:", frame));
    rateRow->addWidget(cmbSampleFormat);
    rateRow->addStretch(1);
    grid->addLayout(rateRow, 4, 1);
    grid->addWidget(lblVistaNote, 5, 1);
    grid->addWidget(lblHint, 6, 0, 1, 2);

    cmdOkay = new QPushButton("Ok", this);
    cmdOkay->setObjectName("cmdOkay");
    cmdOkay->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdHelp = new QPushButton("Help", this);
    cmdHelp->setObjectName("cmdHelp");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOkay);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // Never smaller than its wrapped notes need, with any font.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(cmdOkay, &QPushButton::clicked, this, [this] { Okay(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { host_.ShowHelp(kDeviceDialogHelpContext); });

    // Comes last because Load() fills and selects in the widgets created above. If it fails, the
    // constructor still completes, and loaded_ stays false.
    loaded_ = Load();
}

frmDevices::~frmDevices() = default;

// Fills the dialog from the device lists and the settings. It returns false only when reading the
// devices throws a SoundError; the streams have not been stopped at that point and the lists on
// screen are still empty.
bool frmDevices::Load() {
    // 1. Position and the normal cursor.
    adjustSize();
    const double dpi = DotsPerInch();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen != nullptr ? screen->size() : QSize(1024, 768);
    // Positions are stored in twips, so the screen and window sizes are converted on the way in
    // and the result is converted back to pixels for move().
    const settings::WindowPosition position = settings::GetWindowPosition(
        settings_, "frmDevices",
        {settings::TwipsFromPixels(screenSize.width(), dpi),
         settings::TwipsFromPixels(screenSize.height(), dpi)},
        {settings::TwipsFromPixels(width(), dpi), settings::TwipsFromPixels(height(), dpi)});
    move(settings::PixelsFromTwips(position.left, dpi), settings::PixelsFromTwips(position.top, dpi));
    QApplication::restoreOverrideCursor();

    // 2. The stored devices, defaulting to the lists' entry 2.
    std::string storedInput;
    std::string storedOutput;
    try {
        inputs_ = streams_.dx().GetDSCaptureEnum();
        outputs_ = streams_.dx().GetDSEnum();
        // The default argument is evaluated even when a device is stored, so a SoundError raised
        // by GetGuid(2) ends loading in that case too.
        storedInput = settings::ReadSetting(settings_, settings::kInput, inputs_->GetGuid(2));
        storedOutput = settings::ReadSetting(settings_, settings::kOutput, outputs_->GetGuid(2));
    } catch (const SoundError&) {
        messages_.Show(kNoSoundCardMessage, MessageIcon::kCritical);
        host_.UnloadMainWindow();
        return false;
    }

    // 3. Audio stops while the dialog is open.
    streams_.StopForDialog();

    // 4.
    lblVistaNote->setVisible(streams_.osMajorVersion() >= 6);
    // Cancelling makes sense only if there are working streams to go back to. Other ways of
    // rejecting, such as the Escape key, remain and are handled in Closing().
    cmdCancel->setEnabled(streams_.eventsArmed());

    // 5, 6. Entry 1, the system's default device, is never offered: position k is entry k + 2.
    for (std::int32_t i = 2; i <= inputs_->GetCount(); ++i) {
        // With a count of 4, entries 2, 3 and 4 land at positions 0, 1 and 2.
        cmbInputMixer->addItem(QString::fromStdString(inputs_->GetDescription(i)));
    }
    for (std::int32_t i = 2; i <= outputs_->GetCount(); ++i) {
        cmbOutputMixer->addItem(QString::fromStdString(outputs_->GetDescription(i)));
    }
    // Adding the first item to an empty combo box selects it. Clearing the selection makes a
    // stored device that is no longer present show as no choice, which Okay() refuses, instead of
    // silently becoming the first device.
    cmbInputMixer->setCurrentIndex(-1);
    cmbOutputMixer->setCurrentIndex(-1);
    // The loop runs to the end, so if two entries shared an identifier the later one would be
    // selected.
    for (int k = 0; k < cmbInputMixer->count(); ++k) {
        if (inputs_->GetGuid(k + 2) == storedInput) {
            cmbInputMixer->setCurrentIndex(k);
        }
    }
    for (int k = 0; k < cmbOutputMixer->count(); ++k) {
        if (outputs_->GetGuid(k + 2) == storedOutput) {
            cmbOutputMixer->setCurrentIndex(k);
        }
    }

    // 7. The stored rate index; an index outside the list selects nothing. Without a stored
    // index the program runs at its start-up default, which differs by system version: the
    // dialog shows that rate, so that OK does not change the rate unasked.
    const std::int32_t rateIndex =
        settings::ReadWholeNumber(settings_, settings::SampleRateAtStartUp(streams_.osMajorVersion()));
    // An index of -1 clears the selection; Okay() then takes position 0.
    cmbSampleRate->setCurrentIndex(rateIndex >= 0 && rateIndex < cmbSampleRate->count() ? rateIndex : -1);
    // The stored sample format; absent or unknown: 16-bit.
    const SampleFormat format = ParseSampleFormat(settings::ReadSetting(settings_, settings::kSampleFormat))
                                    .value_or(SampleFormat::kInt16);
    cmbSampleFormat->setCurrentIndex(static_cast<int>(format));
    QApplication::restoreOverrideCursor();
    return true;
}

// A dialog that failed to load reports Rejected without being shown.
int frmDevices::Run() {
    return loaded_ ? exec() : QDialog::Rejected;
}

// Checks and stores the choice, hands the rate to the host and the streams, stops a running signal
// and then restarts the streams. A missing device shows a message, moves the focus to its list and
// leaves the dialog open.
void frmDevices::Okay() {
    const int output = cmbOutputMixer->currentIndex();
    if (output < 0) {
        messages_.Show(kNoOutputSelected, MessageIcon::kCritical);
        cmbOutputMixer->setFocus();
        return;
    }
    // Undoes the offset from Load(): position 0 is entry 2 of the device list.
    settings::WriteSetting(settings_, settings::kOutput, outputs_->GetGuid(output + 2));
    const int input = cmbInputMixer->currentIndex();
    if (input < 0) {
        messages_.Show(kNoInputSelected, MessageIcon::kCritical);
        cmbInputMixer->setFocus();
        return;
    }
    settings::WriteSetting(settings_, settings::kInput, inputs_->GetGuid(input + 2));
    // No rate selected: the list's first rate, as the stored index "0" would give.
    const int rateIndex = std::max(cmbSampleRate->currentIndex(), 0);
    // What is stored is the position in kSampleRates, not the rate in Hz; Load() checks its range
    // when reading it back.
    settings::WriteWholeNumber(settings_, settings::kSampleRateDeviceDialog, rateIndex);
    const std::int32_t rate = settings::kSampleRates[static_cast<std::size_t>(rateIndex)];
    // The host and the streams each get the rate, and both must have it before ReStart() below,
    // which takes no arguments.
    host_.SetSampleRate(rate);
    streams_.SetSampleRate(rate);
    const int formatIndex = std::max(cmbSampleFormat->currentIndex(), 0);
    settings::WriteSetting(settings_, settings::kSampleFormat,
                           SampleFormatText(kSampleFormats[static_cast<std::size_t>(formatIndex)]));

    // A playing signal stops: its buttons read "Stop..." while it plays.
    if (host_.generatorRunning()) {
        // Each button is pressed only while its caption begins with "Sto", so a button whose
        // signal isn't playing is left alone.
        if (host_.Command1Caption().starts_with("Sto")) {
            host_.PressCommand1();
        }
        if (host_.cmdStartMemoryCaption().starts_with("Sto")) {
            host_.PressCmdStartMemory();
        }
    }
    // accept() leads through done() to Closing(), which starts capture again if the events are
    // armed, so nothing is resumed here.
    if (streams_.ReStart()) {
        host_.DoEvents();
        host_.SetUpSoundControls();
        accept();
    }
    // Otherwise the dialog stays open; the failure went to the error log.
}

// Returns whether the dialog may close. With armed events it deletes the two diagnostics files,
// resumes the streams and saves the position; otherwise the user chooses between staying in the
// dialog and ending the program.
bool frmDevices::Closing() {
    if (streams_.eventsArmed()) {
        QFile::remove(QString::fromStdString(desktopFolder_ + kErrorLogFileName));
        QFile::remove(QString::fromStdString(desktopFolder_ + kDiagnosticsFileName));
        streams_.ResumeAfterDialog();
        const double dpi = DotsPerInch();
        // The vertical position is passed before the horizontal one.
        settings::SaveWindowPosition(settings_, "frmDevices", settings::TwipsFromPixels(y(), dpi),
                                     settings::TwipsFromPixels(x(), dpi));
        return true;
    }
    if (messages_.Show(kNotInitialised, MessageIcon::kExclamation, MessageButtons::kOkCancel) ==
        MessageAnswer::kOk) {
        return false;  // stays open for a new choice
    }
    // The dialog is allowed to close as well, so that its modal loop doesn't outlive the main
    // window.
    host_.UnloadMainWindow();
    return true;
}

// QDialog sends accept(), reject() and closing by the window frame through here, so this one
// override covers every button and key. Skipping the base call keeps the dialog open. When loading
// failed, Closing() is bypassed, as the program is already being ended.
void frmDevices::done(int result) {
    if (!loaded_ || Closing()) {
        QDialog::done(result);
    }
}

}  // namespace qm::audio
