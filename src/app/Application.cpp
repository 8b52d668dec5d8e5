#include "app/Application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/AppMessages.h"
#include "app/HelpPages.h"
#include "app/MainWindow.h"
#include "app/MeterPage.h"
#include "app/PathCheckCommand.h"
#include "app/PrintCommand.h"
#include "app/ReadingsJson.h"
#include "app/SignalViewWindow.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "app/StandardReadingsFrame.h"
#include "app/SweepFace.h"
#include "app/plan/PlanFace.h"
#include "app/remote/RemoteControl.h"
#include "audio/AudioStreams.h"
#include "audio/EndpointLibrary.h"
#include "audio/LoopbackCard.h"
#include "audio/PulseSoundSystem.h"
#include "audio/QtNotificationWaker.h"
#include "common/SafeFileWriter.h"
#include "errorlog/ErrorLog.h"
#include "errorlog/frmError.h"
#include "mixer/AlsaMixer.h"
#include "report/PdfReport.h"
#include "report/ReportLines.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingValues.h"

namespace qm::app {

namespace {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) close the main window
// the normal way, so that the shutdown runs and nothing the user set is lost. The handler
// only writes one byte to a socket; the window's thread reads it. The handlers are set before
// anything that the shutdown undoes, so that a signal during start-up is kept until the window
// can close.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int /*signal*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalSockets[0], &byte, 1);
}

void CatchTerminationSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
}

// From now on a caught signal (also one that came during start-up) closes `window`.
void CloseOnTerminationSignals(QWidget& window) {
    if (signalSockets[1] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (read(signalSockets[1], bytes, sizeof bytes) > 0) {
        }
        window.close();
    });
}

// Whether the window face can reach a display: Qt's platform plugin aborts the process
// without one.
bool DisplayNamed() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty()) {
        return set("DISPLAY") || set("WAYLAND_DISPLAY");
    }
    if (platform.startsWith("xcb")) {
        return set("DISPLAY");
    }
    if (platform.startsWith("wayland")) {
        return set("WAYLAND_DISPLAY");
    }
    return true;
}

constexpr const char* kNoDisplayMessage =
    "QuillonMeter: no display was found for the window; to run without one, use --headless SECONDS\n";

// While the application object is made, a fatal message can only be the platform failing to
// start (a display named but not reachable): said in one line with exit code 2, not an abort.
QtMessageHandler previousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayMessage, stderr);
        std::_Exit(2);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

// Writes the window's picture as a PNG file; false (with a line on standard error) when the
// file cannot be written.
bool SaveScreenshot(QWidget& window, const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!window.grab().save(&buffer, "PNG")) {
        std::fprintf(stderr, "QuillonMeter: the screenshot %s cannot be made\n", path.c_str());
        return false;
    }
    try {
        SafeFileWriter file(path);
        file.Write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        file.Commit();
    } catch (const SafeFileError& e) {
        std::fprintf(stderr, "QuillonMeter: the screenshot %s cannot be written: %s\n", path.c_str(),
                     e.reason().c_str());
        return false;
    }
    return true;
}

// The spectrum and scope window's picture, laid out at its default size and painted off
// screen, with the latest blocks shown.
bool SaveSpectrumScreenshot(frmMain& window, const std::string& path, bool keepOpen) {
    SignalViewWindow* spectrum = window.spectrumWindow();
    if (spectrum == nullptr) {
        std::fprintf(stderr, "QuillonMeter: the screenshot %s cannot be made\n", path.c_str());
        return false;
    }
    spectrum->resize(spectrum->sizeHint());
    spectrum->Refresh();
    const bool saved = SaveScreenshot(*spectrum, path);
    if (!keepOpen) {
        spectrum->close();
    }
    return saved;
}

}  // namespace

namespace {

// The offscreen platform says once per window that it cannot pass size hints on; in the
// headless run that is expected and only clutters standard error.
QtMessageHandler defaultMessageHandler = nullptr;

void HeadlessMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("does not support propagateSizeHints")) {
        return;
    }
    defaultMessageHandler(type, context, message);
}

}  // namespace

int RunApplication(int argc, char** argv, const AppOptions& options) {
    CatchTerminationSignals();
    if ((!options.headless || options.showWindow) && !DisplayNamed()) {
        std::fputs(kNoDisplayMessage, stderr);
        return 2;
    }
    // A settings path that cannot be a file is refused before anything starts.
    const std::string settingsPath =
        options.settingsFile.empty() ? settings::QtSettingsStore::UserFilePath() : options.settingsFile;
    if (const std::string reason = settings::QtSettingsStore::UnusableReason(settingsPath); !reason.empty()) {
        std::fprintf(stderr, "QuillonMeter: the settings file %s %s\n", settingsPath.c_str(), reason.c_str());
        return 2;
    }
    if (options.headless && !options.showWindow) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No desktop to integrate with: Qt's own event loop wakes for the capture
        // notifications at a lower cost than the GLib one.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
            qputenv("QT_NO_GLIB", "1");
        }
        defaultMessageHandler = qInstallMessageHandler(HeadlessMessageHandler);
    }
    previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    // The installed menu entry (data/), so that the desktop shows its name and icon for the window.
    QGuiApplication::setDesktopFileName("org.quillonmeter.QuillonMeter");

    // The splash window shows while the main window loads.
    auto splash = std::make_unique<frmSplash>();
    splash->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();

    QtUserMessages boxes;
    StderrUserMessages printed;
    UserMessages& messages = options.headless ? static_cast<UserMessages&>(printed) : boxes;
    SingleInstance instance;

    // The store is opened only after the single-instance test has passed, so that a second
    // copy never touches the settings.
    std::unique_ptr<settings::QtSettingsStore> store;
    MainWindowServices services;
    services.messages = &messages;
    services.osMajorVersion = options.osMajor.value_or(KernelMajorVersion());
    services.openUrl = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    services.startProgram = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    bool secondInstance = false;
    services.acquireInstance = [&instance, &secondInstance] {
        secondInstance = !instance.Acquire();
        return !secondInstance;
    };
    // The fatal exits of the sound devices: the window face ends as it always has; a headless
    // run reports the failure in its exit code.
    services.endProcess = [&options](int exitCode) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(options.headless ? 1 : exitCode);
    };
    // A headless run ends after a fatal sound-card error (also a device lost while running),
    // through the normal shutdown, with exit code 1.
    bool soundCardFailed = false;
    frmMain* running = nullptr;  // the main window once start-up is done
    const auto onFatalError = [&soundCardFailed, &running] {
        soundCardFailed = true;
        if (running != nullptr) {
            QTimer::singleShot(0, running, [&running] { running->close(); });
        }
    };
    services.openStore = [&store, &options]() -> settings::SettingsStore* {
        store = options.settingsFile.empty()
                    ? std::make_unique<settings::QtSettingsStore>()
                    : std::make_unique<settings::QtSettingsStore>(options.settingsFile);
        return store.get();
    };

    services.headless = options.headless;
    services.makeAudio = [&options, &messages, &services, &onFatalError](settings::SettingsStore& store,
                                                                         frmMain& window) {
        auto parts = std::make_unique<AudioParts>();
        parts->hub = std::make_unique<audio::NotificationHub>();
        parts->waker = std::make_unique<audio::QtNotificationWaker>(*parts->hub);
        auto system = std::make_unique<audio::PulseSoundSystem>(
            *parts->hub, audio::LoopbackClock::kRealTime,
            audio::ParseLoopbackModel(settings::ReadSetting(store, settings::kLoopbackModel)));
        const std::string recording = settings::ReadSetting(store, settings::kLoopbackRecording);
        if (!recording.empty() && !system->Card().RecordTo(recording)) {
            std::fprintf(stderr, "QuillonMeter: cannot record the built-in card to %s\n", recording.c_str());
        }
        parts->system = std::move(system);
        // The cards' mixers, then the built-in card's.
        parts->inputMixer = std::make_unique<mixer::AlsaMixer>(
            std::vector<std::shared_ptr<mixer::MixerDevice>>{audio::LoopbackCard::MixerDevice()});
        parts->outputMixer = std::make_unique<mixer::AlsaMixer>(
            std::vector<std::shared_ptr<mixer::MixerDevice>>{audio::LoopbackCard::MixerDevice()});
        if (options.headless) {
            parts->errorWindow = std::make_unique<StderrFatalErrorWindow>(onFatalError);
        } else {
            audio::SoundSystem& system = *parts->system;
            errorlog::FatalErrorActions actions;
            actions.selectNewSoundDevices = [&store, &system, &window] {
                audio::SelectNewSoundDevices(store, system, window.osMajorVersion());
            };
            actions.endProgram = [&window] { window.EndProcess(0); };
            actions.showHelp = [&services](int context) { services.openUrl(HelpContextUrl(context)); };
            parts->errorWindow = std::make_unique<errorlog::QtFatalErrorWindow>(
                store, messages, std::move(actions), errorlog::DesktopFolder(), &window);
        }
        parts->errorLog = std::make_unique<errorlog::ErrorLog>(store, *parts->system, *parts->errorWindow);
        parts->endpointLibrary = std::make_unique<audio::DlopenEndpointLibrary>();
        return parts;
    };

    frmMain window(services);
    boxes.SetParent(&window);
    const PrintCommand printCommand(window, messages);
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

    CloseOnTerminationSignals(window);
    running = &window;
    if (soundCardFailed && options.headless) {
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    }

    // Whatever ends the event loop, the shutdown has run when the window is gone.
    QObject::connect(&application, &QApplication::aboutToQuit, &window,
                     [&window] { window.Form_QueryUnload(); });

    // The local HTTP/JSON interface: --serve for this run, else as Setup > Remote Control... set it.
    bool serveFailed = false;
    RemoteControl remoteControl(window, *store, messages);
    remoteControl.AddMenuItem();
    const WindowRemote& remote = remoteControl.remote();
    if (!options.servePort && !options.headless) {
        remoteControl.StartFromSettings();
    }
    if (options.servePort) {
        std::string error;
        if (remoteControl.Start(*options.servePort, error)) {
            std::fprintf(stderr,
                         "QuillonMeter: serving http://127.0.0.1:%u/api/v1/ and http://[::1]:%u/api/v1/; "
                         "the token is in %s\n",
                         remote.port(), remote.port(), remote.tokenPath().c_str());
        } else {
            std::fprintf(stderr, "QuillonMeter: the remote interface cannot start: %s\n", error.c_str());
            serveFailed = true;
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        }
    }

    bool screenshotFailed = false;
    bool reportFailed = false;     // --print-pdf could not write its file: exit code 2
    bool reportAfterLine = false;  // the end waits for the line of the next published cycle
    // The report of the readings on screen, written before the shutdown changes anything.
    const auto printPdfAndClose = [&] {
        reportAfterLine = false;
        std::string error;
        if (!options.printPdf.empty() &&
            !report::WritePdfReport(options.printPdf, printCommand.readings(), report::TodayText(), error)) {
            std::fprintf(stderr, "QuillonMeter: cannot write the report: %s\n", error.c_str());
            reportFailed = true;
        }
        window.close();
    };
    std::unique_ptr<SweepFace> sweepFace;
    std::unique_ptr<PlanFace> planFace;
    int checkExitCode = 1;  // --check-path: 0 once the check ran
    if (options.sweep) {
        sweepFace = std::make_unique<SweepFace>(window, *options.sweep);
        QTimer::singleShot(0, &window, [&sweepFace] { sweepFace->Start(); });
    } else if (options.plan) {
        planFace = std::make_unique<PlanFace>(window, *options.plan);
        QTimer::singleShot(0, &window, [&planFace] { planFace->Start(); });
    } else if (options.checkPath) {
        QTimer::singleShot(0, &window, [&] {
            StartHeadlessPathCheck(window, [&](int exitCode) {
                checkExitCode = exitCode;
                QTimer::singleShot(0, &window, [&window] { window.close(); });
            });
        });
    } else if (options.headless) {
        window.SetCycleObserver([&](std::int64_t block) {
            const engine::StandardReadingsFeed& standard = window.meterPage().standardReadings().feed();
            const std::string line =
                WithChannelReadings(window.ReadingsLine(block), standard.left(), standard.right());
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            if (reportAfterLine) {
                QTimer::singleShot(0, &window, printPdfAndClose);  // out of the capture notification
            }
        });
        if (options.start != StartSignal::kNone) {
            QTimer::singleShot(0, &window, [&window, &options] {
                const bool current = options.start == StartSignal::kCurrent;
                if (!window.PressStart(current)) {
                    std::fputs(current ? "QuillonMeter: Start Current is not available now\n"
                                       : "QuillonMeter: Start Memory needs a selected stored signal\n",
                               stderr);
                }
            });
        }
        // The spectrum window's picture needs the window open through the run; it goes back to
        // closed at the end unless it was open when the run started.
        const bool spectrumWasOpen = window.spectrumWindow() != nullptr;
        if (!options.spectrumScreenshot.empty()) {
            window.ShowSignalViewWindow();
        }
        // --headless 0 runs until a signal or a quit request closes the window.
        if (options.seconds > 0.0) {
            QTimer::singleShot(static_cast<int>(options.seconds * 1000.0), &window, [&, spectrumWasOpen] {
                if (!options.screenshot.empty() && !SaveScreenshot(window, options.screenshot)) {
                    screenshotFailed = true;
                }
                if (!options.spectrumScreenshot.empty() &&
                    !SaveSpectrumScreenshot(window, options.spectrumScreenshot, spectrumWasOpen)) {
                    screenshotFailed = true;
                }
                // The report waits for the next published cycle (at most 19 blocks), so that it shows
                // what the run's last line shows.
                if (!options.printPdf.empty()) {
                    reportAfterLine = true;
                    QTimer::singleShot(3000, &window, [&] {
                        if (reportAfterLine) {
                            printPdfAndClose();  // no cycle came
                        }
                    });
                    return;
                }
                printPdfAndClose();
            });
        }
    }
    const int exitCode = QApplication::exec();
    remoteControl.Stop();
    running = nullptr;
    if (serveFailed) {
        return 2;
    }
    if (options.headless && soundCardFailed) {
        return 1;
    }
    if (sweepFace) {
        return sweepFace->exitCode();
    }
    if (planFace) {
        return planFace->exitCode();
    }
    if (options.checkPath) {
        return checkExitCode;
    }
    return screenshotFailed || reportFailed ? 2 : exitCode;
}

}  // namespace qm::app
