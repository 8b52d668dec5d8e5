#include "app/program/QtSetUp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program/AppMessages.h"
#include "app/program/RunFiles.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "settings/QtSettingsStore.h"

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

}  // namespace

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

void OnTerminationSignals(QObject& owner, std::function<void()> react) {
    if (signalSockets[1] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [react = std::move(react)] {
        char bytes[16];
        while (read(signalSockets[1], bytes, sizeof bytes) > 0) {
        }
        react();
    });
}

namespace {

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

// The offscreen platform says once per window that it cannot pass size hints on; in the
// headless run that is expected and only clutters standard error.
QtMessageHandler defaultMessageHandler = nullptr;

void HeadlessMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("does not support propagateSizeHints")) {
        return;
    }
    defaultMessageHandler(type, context, message);
}

// The files the headless run writes at its end are tried before anything is measured: a
// missing or read-only folder is refused at once, with the message the end would give.
bool OutputsWritable(const AppOptions& options) {
    const auto writable = [](const std::string& path, const char* what) {
        if (path.empty()) {
            return true;
        }
        try {
            SafeFileWriter::CheckWritable(path);
        } catch (const SafeFileError& e) {
            PrintMessage(what == nullptr
                             ? std::string("cannot write the report: ") + e.what()
                             : std::string("the ") + what + " " + path + " cannot be written: " + e.reason());
            return false;
        }
        return true;
    };
    return writable(options.screenshot, "screenshot") && writable(options.spectrumScreenshot, "screenshot") &&
           writable(options.printPdf, nullptr);
}

// A screenshot is a PNG file: a name that says otherwise (x.jpg) is refused rather than
// given PNG data under it.
bool ScreenshotsNamedPng(const AppOptions& options) {
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string*>{"--screenshot", &options.screenshot},
          {"--spectrum-screenshot", &options.spectrumScreenshot}}) {
        if (!path->empty() && !QString::fromStdString(*path).endsWith(".png", Qt::CaseInsensitive)) {
            PrintMessage(std::string(option) + " " + *path +
                         ": a screenshot is a PNG file, and its name ends in .png");
            return false;
        }
    }
    return true;
}

}  // namespace

int RefusedBeforeStart(const AppOptions& options) {
    if ((!options.headless || options.showWindow) && !DisplayNamed()) {
        std::fputs(kNoDisplayMessage, stderr);
        return 2;
    }
    // A settings path that cannot be a file is refused before anything starts.
    const std::string settingsPath =
        options.settingsFile.empty() ? settings::QtSettingsStore::UserFilePath() : options.settingsFile;
    if (const std::string reason =
            settings::QtSettingsStore::UnusableReason(settingsPath, !options.settingsFile.empty());
        !reason.empty()) {
        PrintMessage("the settings file " + settingsPath + " " + reason);
        return 2;
    }
    if (const std::optional<std::string> collision = OutputOnSettings(options, settingsPath)) {
        PrintMessage(*collision);
        return 2;
    }
    return ScreenshotsNamedPng(options) && OutputsWritable(options) ? 0 : 2;
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const AppOptions& options) {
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
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    // The installed menu entry (data/), so that the desktop shows its name and icon for the window.
    QGuiApplication::setDesktopFileName("org.quillonmeter.QuillonMeter");
    return application;
}

}  // namespace qm::app
