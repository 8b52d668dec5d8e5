#pragma once
// The main window tests' fixture: a window loaded from a settings store in memory as the
// program loads it, its messages recorded, the pages it would open and the programs it would
// start noted, and the typing and clicking the tests do on it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/window/MainWindow.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {

inline constexpr std::uint32_t kGreen = 0x00FF00;
inline constexpr std::uint32_t kRed = 0xFF0000;
inline const std::string kGen = "Signal Generator";

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { test::App(); }

    // A window loaded from `store` as the program loads it.
    std::unique_ptr<frmMain> Open(int osMajor = 6) {
        MainWindowServices services;
        services.store = &store;
        services.messages = &messages;
        services.osMajorVersion = osMajor;
        services.openUrl = [this](const QString& url) {
            opened.push_back(url);
            return browser;
        };
        services.startProgram = [this](const QString& program, const QStringList& args) {
            started.push_back(QStringList{program} + args);
            return true;
        };
        auto window = std::make_unique<frmMain>(services);
        EXPECT_TRUE(window->Form_Load());
        return window;
    }

    template <typename T>
    static T* Get(frmMain& w, const char* name) {
        T* child = w.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static void Type(frmMain& w, const char* box, const QString& text) {
        auto* edit = Get<QLineEdit>(w, box);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        emit edit->editingFinished();
    }

    static void Click(frmMain& w, const char* button) {
        QTest::mouseClick(Get<QPushButton>(w, button), Qt::LeftButton);
    }

    // Fills the memory with fixed tones of 100, 200, ... Hz.
    static void AddTones(frmMain& w, int count) {
        for (int i = 1; i <= count; ++i) {
            Type(w, "txtGenFreq", QString::number(100 * i));
            Click(w, "cmdGenAdd");
        }
    }

    settings::MemorySettingsStore store;
    test::RecordingMessages messages;
    std::vector<QString> opened;
    bool browser = true;  // whether openUrl finds a program to open a page
    std::vector<QStringList> started;
};

}  // namespace qm::app
