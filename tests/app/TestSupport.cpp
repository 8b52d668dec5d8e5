#include "TestSupport.h"

#include <cstdlib>

#include "app/AppMessages.h"

namespace qm::app::test {

QApplication& App() {
    static QTemporaryDir* home = nullptr;
    static QApplication* app = nullptr;
    if (app == nullptr) {
        home = new QTemporaryDir;
        const QByteArray path = home->path().toUtf8();
        qputenv("HOME", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
        qputenv("XDG_RUNTIME_DIR", path + "/runtime");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return *app;
}

std::string MapStore::GetSetting(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    const auto s = data_.find(section);
    if (s == data_.end()) {
        return std::string(defaultValue);
    }
    const auto k = s->second.find(std::string(key));
    return k == s->second.end() ? std::string(defaultValue) : k->second;
}

void MapStore::SaveSetting(std::string_view section, std::string_view key, std::string_view value) {
    data_[std::string(section)][std::string(key)] = std::string(value);
    ++writes;
}

void MapStore::DeleteSetting(std::string_view section) {
    const auto s = data_.find(section);
    if (s != data_.end()) {
        data_.erase(s);
    }
    ++writes;
}

bool MapStore::Has(std::string_view section, std::string_view key) const {
    const auto s = data_.find(section);
    return s != data_.end() && s->second.count(std::string(key)) != 0;
}

MessageAnswer RecordingMessages::Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                                      std::string_view title) {
    shown.push_back({std::string(text), icon, buttons, std::string(title)});
    if (answers.empty()) {
        return DefaultAnswer(buttons);
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace qm::app::test
