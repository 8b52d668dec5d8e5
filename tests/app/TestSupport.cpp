/*
 * Gives the tests one shared offscreen QApplication, made on the first call of App, and reads
 * stored settings with a marker text for a missing key.
 */
#include "TestSupport.h"

#include <cstdlib>

namespace qm::app::test {

QApplication& App() {
    static QTemporaryDir* home = nullptr;
    static QApplication* app = nullptr;
    if (app == nullptr) {
        home = new QTemporaryDir;
        const QByteArray path = home->path().toUtf8();
        // The environment is set before the QApplication is constructed, since its constructor
        // picks the platform plugin.
        qputenv("HOME", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
        qputenv("XDG_RUNTIME_DIR", path + "/runtime");
        if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");  // a test's own offscreen screens are kept
        }
        // QApplication keeps using argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return *app;
}

std::string Stored(const settings::SettingsStore& store, std::string_view section, std::string_view key) {
    return store.GetSetting(section, key, "<none>");
}

bool Has(const settings::SettingsStore& store, std::string_view section, std::string_view key) {
    return store.GetSetting(section, key, "<none>") != "<none>";
}

}  // namespace qm::app::test
