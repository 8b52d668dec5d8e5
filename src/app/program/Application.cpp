#include "app/program/Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/pathcheck/PathCheckWindow.h"
#include "app/plan/PlanFace.h"
#include "app/program/AppMessages.h"
#include "app/program/AudioPartsFactory.h"
#include "app/program/HeadlessFaces.h"
#include "app/program/QtSetUp.h"
#include "app/program/RunFiles.h"
#include "app/program/SingleInstance.h"
#include "app/program/SplashWindow.h"
#include "app/program/SweepStoring.h"
#include "app/remote/RemoteControl.h"
#include "app/window/MainWindow.h"
#include "app/window/PrintCommand.h"
#include "common/ConsoleMessage.h"
#include "common/SampleRates.h"
#include "settings/OverlaySettingsStore.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingKeys.h"

namespace qm::app {

namespace {

// What the main window is handed by the program, and what it tells the program back: the
// message boxes (or standard error), the single instance, the store opened once that test
// passed, and a fatal sound-card error of a headless run.
class ProgramServices {
  public:
    explicit ProgramServices(const AppOptions& options)
        : options_(options), instance_(SingleInstance::SettingsLockPath(options.settingsFile)) {
        services.messages = &messages();
        services.osMajorVersion = options.osMajor.value_or(KernelMajorVersion());
        services.openUrl = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
        services.startProgram = [](const QString& program, const QStringList& args) {
            return QProcess::startDetached(program, args);
        };
        services.acquireInstance = [this] { return instance_.Acquire(); };
        services.holdDevices = [this](const std::vector<std::string>& devices) {
            return devices_.Hold(devices);
        };
        // The fatal exits of the sound devices: the window face ends as it always has; a
        // headless run reports the failure in its exit code.
        services.endProcess = [&options](int exitCode) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(options.headless ? 1 : exitCode);
        };
        // The store is opened only after the single-instance test has passed, so that a
        // second copy never touches the settings.
        services.openStore = [this]() -> settings::SettingsStore* {
            store_ = options_.settingsFile.empty()
                         ? std::make_unique<settings::QtSettingsStore>()
                         : std::make_unique<settings::QtSettingsStore>(options_.settingsFile);
            // A plan's device block: its rate and format for this run; the settings keep theirs.
            const measure::PlanDevice* device = options_.plan ? &options_.plan->plan.device : nullptr;
            if (device == nullptr || (!device->rate && !device->format)) {
                return store_.get();
            }
            overlay_ = std::make_unique<settings::OverlaySettingsStore>(*store_);
            if (device->rate) {
                const auto index = std::find(kSampleRates.begin(), kSampleRates.end(), *device->rate);
                overlay_->Hold(settings::kSampleRateDeviceDialog.section(),
                               settings::kSampleRateDeviceDialog.key(),
                               std::to_string(std::distance(kSampleRates.begin(), index)));
            }
            if (device->format) {
                overlay_->Hold(settings::kSampleFormat.section(), settings::kSampleFormat.key(),
                               *device->format);
            }
            return overlay_.get();
        };
        services.headless = options.headless;
        services.showCheckPathWindow = ShowCheckPathWindow;
        services.storeSweep = [this](frmMain& window, const SweepToStore& sweep) {
            return StoreSweepFromWindow(window, store_.get(), sweep);
        };
        services.makeAudio = [this](settings::SettingsStore& store, frmMain& window) {
            ProgramAudioLinks links;
            links.headless = options_.headless;
            links.messages = &messages();
            links.openUrl = services.openUrl;
            links.onHeadlessFatalError = [this] { SoundCardFailed(); };
            links.recordingRefused = [this](const std::string& recording) {
                return RecordingOverRunFile(options_, store_ ? store_->filePath() : std::string(), recording)
                    .value_or(std::string());
            };
            return MakeProgramAudioParts(store, window, links);
        };
    }

    // The settings store; null until the window's start-up opens it.
    settings::SettingsStore* store() { return store_.get(); }
    UserMessages& messages() { return options_.headless ? static_cast<UserMessages&>(printed_) : boxes_; }
    QtUserMessages& boxes() { return boxes_; }

    // From now on a fatal sound-card error of a headless run closes `window`; one that came
    // during start-up closes it at once.
    void Running(frmMain* window) {
        running_ = window;
        if (window != nullptr && soundCardFailed_ && options_.headless) {
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
    }
    bool headlessRunFailed() const { return options_.headless && soundCardFailed_; }
    // What the face that runs wants done at a fatal sound-card error, before the window closes.
    std::function<void()> onSoundCardFailed;

    MainWindowServices services;

  private:
    // A headless run ends after a fatal sound-card error (also a device lost while running),
    // through the normal shutdown, with exit code 1.
    void SoundCardFailed() {
        soundCardFailed_ = true;
        if (onSoundCardFailed) {
            onSoundCardFailed();
        }
        if (running_ != nullptr) {
            QTimer::singleShot(0, running_, [this] { running_->close(); });
        }
    }

    const AppOptions& options_;
    QtUserMessages boxes_;
    StderrUserMessages printed_;
    SingleInstance instance_;  // of the settings file
    DeviceLocks devices_;      // of the sound devices open
    std::unique_ptr<settings::QtSettingsStore> store_;
    std::unique_ptr<settings::OverlaySettingsStore> overlay_;  // over store_ for a plan's device block
    bool soundCardFailed_ = false;
    frmMain* running_ = nullptr;  // the main window once start-up is done
};

// --serve PORT: listens, and says where on standard error; false after the reason.
bool StartServing(RemoteControl& remoteControl, int port) {
    std::string error;
    if (!remoteControl.Start(port, error)) {
        PrintMessage("the remote interface cannot start: " + error);
        return false;
    }
    // The token file is written, whole, once the server listens; this line comes after it.
    const WindowRemote& remote = remoteControl.remote();
    const std::string addresses = remote.addresses();
    PrintMessage("serving " + addresses + "; the token is in " + remote.tokenPath() +
                 (addresses.find("[::1]") == std::string::npos
                      ? " (this machine has no IPv6 loopback address: "
                        "127.0.0.1 only)"
                      : ""));
    return true;
}

// The face the options ask for, on the loaded window; its exit code.
int RunFace(frmMain& window, const AppOptions& options, const PrintCommand& printCommand,
            ProgramServices& program) {
    if (options.conventions.any()) {
        // For this run: the stored choice of the window stays as it was.
        window.SetReadingConventions(options.conventions.Over(window.readingConventions()), false);
    }
    const settings::SettingsStore* store = program.store();
    if (options.sweep) {
        return RunMeasurementSweepFace(window, *options.sweep, store);
    }
    if (options.measure) {
        return RunMeasureFace(window, *options.measure);
    }
    if (options.plan) {
        return RunPlanFace(window, *options.plan, program.onSoundCardFailed, store);
    }
    if (options.checkPath) {
        return RunPathCheckFace(window, options.store, store);
    }
    if (options.headless) {
        return RunTimedFace(window, options, printCommand, store);
    }
    return QApplication::exec();
}

}  // namespace

int RunApplication(int argc, char** argv, const AppOptions& options) {
    CatchTerminationSignals();
    if (const int refused = RefusedBeforeStart(options); refused != 0) {
        return refused;
    }
    const std::unique_ptr<QApplication> application = MakeApplication(argc, argv, options);

    // The splash window shows while the main window loads.
    auto splash = std::make_unique<frmSplash>();
    splash->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();

    ProgramServices program(options);
    frmMain window(program.services);
    program.boxes().SetParent(&window);
    const PrintCommand printCommand(window, program.messages());
    // A termination signal closes the window the normal way once start-up is done. While a
    // dialog's own event loop holds the program (a message or the fatal sound-card error
    // window at start-up, a dialog the user opened), closing the window would not end that
    // loop: the shutdown runs from there and the process ends, as the fatal error window's
    // "End Program" does. A signal during the rest of start-up is kept until it is done.
    bool started = false;
    bool endRequested = false;
    OnTerminationSignals(window, [&window, &started, &endRequested] {
        if (QApplication::activeModalWidget() != nullptr) {
            window.EndAfterShutdown(0);
        } else if (started) {
            window.close();
        } else {
            endRequested = true;
        }
    });
    if (!window.Form_Load()) {
        // Another copy runs, or the sound devices ended start-up: end at once, nothing saved.
        // Either is a failure of a headless run; the message has been printed.
        return options.headless ? 1 : 0;
    }
    // Without a display nothing needs the window on a screen; a screenshot renders it apart.
    // A timed run with --show-window draws it on the display as a user's would be.
    if (!options.headless || options.showWindow) {
        window.show();
    }
    splash->close();
    splash.reset();
    QApplication::restoreOverrideCursor();

    program.Running(&window);
    // Whatever ends the event loop, the shutdown has run when the window is gone.
    QObject::connect(application.get(), &QApplication::aboutToQuit, &window,
                     [&window] { window.Form_QueryUnload(); });

    // The local HTTP/JSON interface: --serve for this run, else as Setup > Remote Control... set it.
    RemoteControl remoteControl(window, *program.store(), program.messages());
    remoteControl.AddMenuItem();
    if (!options.servePort && !options.headless) {
        remoteControl.StartFromSettings();
    }
    if (options.servePort && !StartServing(remoteControl, *options.servePort)) {
        QTimer::singleShot(0, &window, [&window] { window.close(); });
        QApplication::exec();  // the window's shutdown, then the end
        program.Running(nullptr);
        return 2;
    }
    started = true;
    if (endRequested) {
        // In the face's own event loop, as a signal that comes from now on would.
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    }

    const int exitCode = RunFace(window, options, printCommand, program);
    remoteControl.Stop();
    program.Running(nullptr);
    return program.headlessRunFailed() ? 1 : exitCode;
}

}  // namespace qm::app
