// The command-line converter figures, run as separate processes on the built-in loopback card:
// bad arguments end with code 2 before anything starts; a figure measured prints its JSON line
// (held to its schema) and writes its CSV; a run ended by SIGTERM prints and writes nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <cmath>
#include <memory>

#include "TestSupport.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class MeasureCommandTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    void SetUp() override {
        test::App();
        csvPath = folder.filePath("figure.csv");
        ChooseBuiltInCard();  // 48000 Hz, 16-bit
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "LoopbackModel", "0,-400,-400,-400,0,0,0");
    }

    QString csvPath;
};

TEST_F(MeasureCommandTest, BadArgumentsEndWithCode2AndSayWhy) {
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--measure"}, "--measure needs the figure to measure: dynamic-range, idle-noise, crosstalk"},
        {{"--measure", "snr"}, "--measure needs the figure to measure"},
        {{"--measure", "crosstalk", "--output"}, "--output needs the path of the CSV file"},
        {{"--measure", "crosstalk", "--output", "%CSV", "--output", "%CSV"}, "--output is given twice"},
        {{"--measure", "linearity", "--step", "3"}, "unknown argument \"--step\" for --measure"},
        {{"--measure", "idle-noise", "--output", "%DIR"}, "the CSV file"},
        {{"--measure", "idle-noise", "--output", "%SETTINGS"}, "is the --settings file"},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        args.replaceInStrings("%CSV", csvPath);
        args.replaceInStrings("%SETTINGS", settingsPath);
        args.replaceInStrings("%DIR", folder.path());
        const Result run = ProgramRun::Run(args << "--settings" << settingsPath, 30000);
        SCOPED_TRACE(args.join(' ').toStdString() + "\n" + run.err.toStdString());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.message));
        EXPECT_FALSE(QFile::exists(csvPath));
        EXPECT_FALSE(QFile::exists(folder.filePath("config")));  // refused before the program started
    }
}

// The perfect model passes the run's dithered samples as they stand: at 16 bits the idle
// noise is 1/4 LSB^2 (-93.32 dBFS from 0 to 24 kHz) less by the band's share of 19980 / 24000
// (-0.79 dB), and the dynamic range of a -60 dBFS tone is that noise's A-weighted level, negated.
TEST_F(MeasureCommandTest, IdleNoiseAndDynamicRangeOfThePerfectCard) {
    const double plain =
        20.0 * std::log10(0.5 / (32768.0 / std::sqrt(2.0))) + 10.0 * std::log10(19980.0 / 24000.0);
    const Result idle =
        ProgramRun::Run({"--measure", "idle-noise", "--output", csvPath, "--settings", settingsPath}, 60000);
    ASSERT_EQ(idle.exitCode, 0) << idle.err.toStdString();
    const nlohmann::json line = qm::test::ParseFaceJson(idle.out.trimmed().toStdString(), "figure");
    EXPECT_EQ(line["measure"], "idle-noise");
    EXPECT_EQ(line["sample_rate"], 48000);
    EXPECT_EQ(line["format"], "16");
    double weighted = 0.0;
    for (const char* side : {"left", "right"}) {
        EXPECT_NEAR(line[side]["noise_dbfs"].get<double>(), plain, 0.15) << side;
        // The A weighting takes 2.2 dB more off white noise in this band.
        EXPECT_NEAR(line[side]["noise_dbfs_a"].get<double>() - plain, -2.2, 0.2) << side;
        weighted += line[side]["noise_dbfs_a"].get<double>() / 2;
    }
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readLine().startsWith("channel,noise_dbfs,noise_dbfs_a"));

    const Result range = ProgramRun::Run({"--measure", "dynamic-range", "--settings", settingsPath}, 60000);
    ASSERT_EQ(range.exitCode, 0) << range.err.toStdString();
    const nlohmann::json figure = qm::test::ParseFaceJson(range.out.trimmed().toStdString(), "figure");
    EXPECT_EQ(figure["weighting"], "a");
    for (const char* side : {"left", "right"}) {
        EXPECT_NEAR(figure[side]["tone_dbfs"].get<double>(), -60.0, 0.01);
        EXPECT_NEAR(figure[side]["dynamic_range_db_a"].get<double>(), -weighted, 0.2) << side;
        EXPECT_NEAR(figure[side]["dynamic_range_db"].get<double>(), -plain, 0.2) << side;
    }
}

TEST_F(MeasureCommandTest, SigtermDuringTheMeasurementLeavesNothing) {
    const std::unique_ptr<QProcess> run =
        Start({"--measure", "crosstalk", "--output", csvPath, "--settings", settingsPath});
    ASSERT_TRUE(run->waitForStarted());
    QThread::msleep(3000);
    ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(30000));
    EXPECT_EQ(run->exitCode(), 1);
    EXPECT_TRUE(run->readAllStandardOutput().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(run->readAllStandardError()).contains("the measurement was stopped"));
    EXPECT_FALSE(QFile::exists(csvPath));
}

}  // namespace
}  // namespace qm::app
