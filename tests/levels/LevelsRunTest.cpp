// The whole program, run headless as a separate process: the card's levels it keeps in the
// settings and gives back. On the built-in card both paths leave their snapshots and the
// stored master level acts on what the meter reads; on the test script's sound server a
// stored endpoint master level is the server's sink volume while the program runs, and the
// volume the sink had before is back after the program closes, however it closes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"

namespace qm::levels::test {
namespace {

class LevelsRun : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    void SetUp() override {
        ChooseBuiltInCard();
        extraEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    std::unique_ptr<settings::QtSettingsStore> Store() {
        return std::make_unique<settings::QtSettingsStore>(settingsPath.toStdString());
    }
    void UseDevices(const std::string& input, const std::string& output) {
        auto store = Store();
        store->SaveSetting("SoundCard", "Input", input);
        store->SaveSetting("SoundCard", "Output", output);
    }
    std::string Stored(const char* key) { return Store()->GetSetting("Settings", key, ""); }

    // The program on this fixture's settings file.
    std::unique_ptr<QProcess> Start(const QStringList& args) {
        return ProgramRun::Start(QStringList{"--settings", settingsPath} + args);
    }
    // Runs the program headless for `seconds` and returns the last published input level.
    double LastInputLevel(const QStringList& args) {
        auto run = Start(QStringList{"--headless", "3", "--start-current"} + args);
        EXPECT_TRUE(run->waitForFinished(60000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        double input = -1;
        for (const QByteArray& line : run->readAllStandardOutput().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.contains("input")) {
                input = r["input"].toString().toDouble();
            }
        }
        return input;
    }
};

TEST_F(LevelsRun, BothPathsLeaveTheirLevelsInTheSettings) {
    for (const char* os : {"6", "5"}) {
        auto store = Store();
        for (const char* key : {"SoundCard", "OutSoundCard", "VistaSoundCard"}) {
            store->SaveSetting("Settings", key, "");
        }
        store.reset();
        auto run = Start({"--headless", "2", "--os-major", os});
        ASSERT_TRUE(run->waitForFinished(60000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        EXPECT_EQ(Stored("SoundCard").rfind("QMMIXER1|", 0), 0u) << os;
        EXPECT_NE(Stored("OutSoundCard").find("|Playback/Master/Master Volume=65535,65535|"),
                  std::string::npos)
            << os;
        if (os[0] == '6') {
            EXPECT_TRUE(QRegularExpression(
                            "^100,False,(\\d+,(True|False),){2}(True|False),(True|False),(-?[\\d.]+,){3}"
                            "\\d+,\\d+,$")
                            .match(QString::fromStdString(Stored("VistaSoundCard")))
                            .hasMatch())
                << Stored("VistaSoundCard");
        } else {
            EXPECT_EQ(Stored("VistaSoundCard"), "");
        }
    }
}

TEST_F(LevelsRun, StoredMasterLevelActsOnTheBuiltInCard) {
    Store()->SaveSetting("Settings", "VistaSoundCard", "100,False,");
    const double full = LastInputLevel({"--os-major", "6"});
    Store()->SaveSetting("Settings", "VistaSoundCard", "50,False,");
    const double half = LastInputLevel({"--os-major", "6"});
    EXPECT_GT(full, 0.0);
    EXPECT_LT(half, full - 3.0);
    // The program's level stays its own: stored at exit, and the card's was given back.
    EXPECT_EQ(Stored("VistaSoundCard").rfind("50,False,", 0), 0u) << Stored("VistaSoundCard");

    // The mixer path: the built-in card's master on the output mixer.
    Store()->SaveSetting("Settings", "OutSoundCard", "QMMIXER1|Playback/Master/Master Volume=32768,32768");
    const double mixerHalf = LastInputLevel({"--os-major", "5"});
    EXPECT_LT(mixerHalf, full - 3.0);
    EXPECT_NE(Stored("OutSoundCard").find("|Playback/Master/Master Volume=32768,32768|"), std::string::npos);
}

// The test server's null sink and its monitor as the devices.
class LevelsOnServer : public LevelsRun {
  protected:
    void SetUp() override {
        LevelsRun::SetUp();
        const char* name = std::getenv("QM_TEST_SINK");
        if (name == nullptr) {
            GTEST_SKIP() << "needs the test script's sound server (QM_TEST_SINK)";
        }
        sink = name;
        UseDevices(DeviceGuid(sink + ".monitor"), DeviceGuid(sink));
        Store()->SaveSetting("Settings", "VistaSoundCard", "80,False,");
        ASSERT_TRUE(SetVolume("37%"));
        ASSERT_EQ(Volume(), 37);
    }
    void TearDown() override {
        if (!sink.empty()) {
            SetVolume("100%");
        }
    }
    static QString Pactl(const QStringList& args) {
        QProcess pactl;
        pactl.start("pactl", args);
        pactl.waitForFinished(10000);
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }
    bool SetVolume(const char* volume) {
        QProcess pactl;
        pactl.start("pactl", {"set-sink-volume", QString::fromStdString(sink), volume});
        return pactl.waitForFinished(10000) && pactl.exitCode() == 0;
    }
    // The sink's volume in percent (its first channel), or -1.
    int Volume() {
        const QString text = Pactl({"get-sink-volume", QString::fromStdString(sink)});
        const QRegularExpressionMatch m = QRegularExpression("(\\d+)%").match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The sink's volume in dB (its first channel), or +1000.
    double VolumeDb() {
        const QString text = Pactl({"get-sink-volume", QString::fromStdString(sink)});
        const QRegularExpressionMatch m = QRegularExpression("(-?[\\d.]+|-inf) dB").match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : 1000.0;
    }
    // Waits until the running program has set the sink to the library's level `percent`: an
    // amplitude of percent / 100, 20 log10(percent / 100) dB.
    bool SeenWhileRunning(QProcess& run, int percent) {
        EXPECT_TRUE(run.waitForStarted(10000));
        const double db = 20 * std::log10(percent / 100.0);
        for (int i = 0; i < 200 && run.state() == QProcess::Running; ++i) {
            if (std::abs(VolumeDb() - db) < 0.05) {
                return true;
            }
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the sink stayed at " << VolumeDb() << " dB";
        return false;
    }
    std::string sink;
};

// The sink's levels before the run, in percent of the server's scale: below -40 dB, between
// two of the library's percent steps, and on steps of their own.
constexpr int kSinkLevels[] = {20, 25, 37, 60};

TEST_F(LevelsOnServer, StoredMasterIsTheSinksVolumeUntilTheProgramEnds) {
    for (const int level : kSinkLevels) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(SetVolume((std::to_string(level) + "%").c_str()));
        const double before = VolumeDb();
        auto run = Start({"--headless", "2", "--os-major", "6"});
        EXPECT_TRUE(SeenWhileRunning(*run, 80));
        ASSERT_TRUE(run->waitForFinished(60000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        EXPECT_NEAR(VolumeDb(), before, 0.01);
        // The level the program set, not its truncated read-back (80 % set reads 79 %).
        EXPECT_EQ(Stored("VistaSoundCard").rfind("80,False,", 0), 0u) << Stored("VistaSoundCard");
    }
}

TEST_F(LevelsOnServer, ATerminatedRunGivesTheVolumeBackToo) {
    for (const int level : kSinkLevels) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(SetVolume((std::to_string(level) + "%").c_str()));
        const double before = VolumeDb();
        auto run = Start({"--headless", "60", "--os-major", "6"});
        ASSERT_TRUE(SeenWhileRunning(*run, 80));
        run->terminate();  // SIGTERM, as a logout sends it
        ASSERT_TRUE(run->waitForFinished(30000));
        EXPECT_NEAR(VolumeDb(), before, 0.01);
        EXPECT_EQ(Stored("VistaSoundCard").rfind("80,False,", 0), 0u) << Stored("VistaSoundCard");
    }
}

// Three runs in a row: the stored 80 stays 80, and the sink's level comes back each time.
TEST_F(LevelsOnServer, StoredLevelStaysOverRuns) {
    const double before = VolumeDb();
    for (int run = 0; run < 3; ++run) {
        auto program = Start({"--headless", "1", "--os-major", "6"});
        ASSERT_TRUE(program->waitForFinished(60000));
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(Stored("VistaSoundCard").rfind("80,False,", 0), 0u)
            << run << ": " << Stored("VistaSoundCard");
        EXPECT_NEAR(VolumeDb(), before, 0.01) << run;
    }
}

}  // namespace
}  // namespace qm::levels::test
