#include "app/Application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/AppMessages.h"
#include "app/HelpPages.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "audio/AudioStreams.h"
#include "audio/EndpointLibrary.h"
#include "audio/LoopbackCard.h"
#include "audio/PulseSoundSystem.h"
#include "audio/QtNotificationWaker.h"
#include "errorlog/ErrorLog.h"
#include "errorlog/frmError.h"
#include "mixer/AlsaMixer.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingValues.h"

namespace qm::app {

namespace {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) close the main window
// the normal way, so that the shutdown runs and nothing the user set is lost. The handler
// only writes one byte to a socket; the window's thread reads it.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int /*signal*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalSockets[0], &byte, 1);
}

void CloseOnTerminationSignals(QWidget& window) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(signalSockets[1], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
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
    if (options.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // No desktop to integrate with: Qt's own event loop wakes for the 1 ms sweep timer at
        // a lower cost than the GLib one.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
            qputenv("QT_NO_GLIB", "1");
        }
        defaultMessageHandler = qInstallMessageHandler(HeadlessMessageHandler);
    }
    QApplication application(argc, argv);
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
    services.acquireInstance = [&instance] { return instance.Acquire(); };
    services.openStore = [&store, &options]() -> settings::SettingsStore* {
        store = options.settingsFile.empty()
                    ? std::make_unique<settings::QtSettingsStore>()
                    : std::make_unique<settings::QtSettingsStore>(options.settingsFile);
        return store.get();
    };

    services.headless = options.headless;
    services.makeAudio = [&options, &messages, &services](settings::SettingsStore& store, frmMain& window) {
        auto parts = std::make_unique<AudioParts>();
        parts->hub = std::make_unique<audio::NotificationHub>();
        parts->waker = std::make_unique<audio::QtNotificationWaker>(*parts->hub);
        parts->system = std::make_unique<audio::PulseSoundSystem>(
            *parts->hub, audio::LoopbackClock::kRealTime,
            audio::ParseLoopbackModel(settings::ReadSetting(store, settings::kLoopbackModel)));
        // The cards' mixers, then the built-in card's.
        parts->inputMixer = std::make_unique<mixer::AlsaMixer>(
            std::vector<std::shared_ptr<mixer::MixerDevice>>{audio::LoopbackCard::MixerDevice()});
        parts->outputMixer = std::make_unique<mixer::AlsaMixer>(
            std::vector<std::shared_ptr<mixer::MixerDevice>>{audio::LoopbackCard::MixerDevice()});
        if (options.headless) {
            parts->errorWindow = std::make_unique<StderrFatalErrorWindow>();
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
    if (!window.Form_Load()) {
        return 0;  // another copy runs: end at once, nothing saved
    }
    // Without a display nothing needs the window on a screen; a screenshot renders it apart.
    if (!options.headless) {
        window.show();
    }
    splash->close();
    splash.reset();
    QApplication::restoreOverrideCursor();

    CloseOnTerminationSignals(window);

    // Whatever ends the event loop, the shutdown has run when the window is gone.
    QObject::connect(&application, &QApplication::aboutToQuit, &window,
                     [&window] { window.Form_QueryUnload(); });

    if (options.headless) {
        window.SetCycleObserver([&window](std::int64_t block) {
            const std::string line = window.ReadingsLine(block);
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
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
        QTimer::singleShot(static_cast<int>(options.seconds * 1000.0), &window, [&window, &options] {
            if (!options.screenshot.empty() &&
                !window.grab().save(QString::fromStdString(options.screenshot), "PNG")) {
                std::fprintf(stderr, "QuillonMeter: cannot write the screenshot %s\n",
                             options.screenshot.c_str());
            }
            window.close();
        });
    }
    return QApplication::exec();
}

}  // namespace qm::app
