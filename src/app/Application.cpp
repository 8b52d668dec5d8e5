#include "app/Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "app/AppMessages.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "settings/QtSettingsStore.h"

namespace qm::app {

int RunApplication(int argc, char** argv, const AppOptions& options) {
    if (options.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));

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

    frmMain window(services);
    boxes.SetParent(&window);
    if (!window.Form_Load()) {
        return 0;  // another copy runs: end at once, nothing saved
    }
    window.show();
    splash->close();
    splash.reset();
    QApplication::restoreOverrideCursor();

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
                window.PressStart(options.start == StartSignal::kCurrent);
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
