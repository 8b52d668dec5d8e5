// The command-line sweeps, run as separate processes on the built-in loopback card: bad
// arguments end with code 2 before anything starts, a completed sweep writes its CSV, a
// sweep ended by SIGTERM writes none.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class SweepCommandTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    void SetUp() override {
        test::App();
        csvPath = folder.filePath("sweep.csv");
        ChooseBuiltInCard();
        settings::QtSettingsStore store(settingsPath.toStdString());
        // 6 dB of gain, a clip at -10 dBFS, corners at 100 Hz and 5 kHz.
        store.SaveSetting("SoundCard", "LoopbackModel", "6,-70,-90,-110,100,5000,-10");
    }

    QString csvPath;
};

TEST_F(SweepCommandTest, BadArgumentsEndWithCode2AndSayWhy) {
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--sweep-frequency"}, "needs the path of the CSV file"},
        {{"--sweep-frequency", "%CSV", "--from", "10"}, "start frequency lies outside the band"},
        {{"--sweep-frequency", "%CSV", "--to", "30000"}, "end frequency lies outside the band"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "0"}, "at least one point per octave"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2.5"}, "--points-per-octave needs a whole"},
        {{"--sweep-frequency", "%CSV", "--level", "-3"}, "above the generator's maximum"},
        {{"--sweep-frequency", "%CSV", "--level", "loud"}, "--level needs a level in dBFS"},
        {{"--sweep-frequency", "%CSV", "--from", "20", "--from", "30"}, "--from is given twice"},
        {{"--sweep-frequency", "%CSV", "--step", "3"}, "unknown argument \"--step\""},
        {{"--sweep-level", "%CSV", "--step", "0"}, "step other than 0"},
        {{"--sweep-level", "%CSV", "--to", "0"}, "end level lies above the generator's maximum"},
        {{"--sweep-level", "%CSV", "--frequency", "1e9"}, "frequency lies outside the band"},
        {{"--sweep-level", "%CSV", "--frequency"}, "--frequency needs a frequency in Hz"},
        {{"--sweep-level", "%CSV", "--from", "nan"}, "--from needs a level in dBFS"},
        {{"--sweep-level", folder.path()}, "is a folder"},
        {{"--sweep-level", fifo}, "cannot be written"},
        {{"--sweep-level", "/dev/null"}, "cannot be written"},
        // A plan beyond the points a sweep measures is refused before any point is computed.
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2147483647"}, "too many points"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2147483648"},
         "--points-per-octave needs a whole"},
        {{"--sweep-level", "%CSV", "--step", "1e-7"}, "too many points"},
        // Plain decimal numbers only.
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "0x3"}, "--points-per-octave needs a whole"},
        {{"--sweep-frequency", "%CSV", "--from", " 20"}, "--from needs a frequency in Hz"},
        {{"--sweep-frequency", "%CSV", "--level", "-0x10"}, "--level needs a level in dBFS"},
        {{"--sweep-level", "%CSV", "--step", "inf"}, "--step needs a step in dB"},
        {{"--sweep-level", "%CSV", "--os-major", "0x6"}, "--os-major needs a whole number"},
        // The settings are saved at the end of the run: over the CSV file they would replace it.
        {{"--sweep-level", "%CSV", "--settings", "%CSV"}, "--settings is given twice"},
        {{"--sweep-level", "%SETTINGS"}, "is the --settings file"},
        {{"--sweep-level", "%DIR/./settings.ini"}, "is the --settings file"},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        args.replaceInStrings("%CSV", csvPath);
        args.replaceInStrings("%SETTINGS", settingsPath);
        args.replaceInStrings("%DIR", folder.path());
        const std::unique_ptr<QProcess> run = Start(args << "--settings" << settingsPath);
        ASSERT_TRUE(run->waitForFinished(30000));
        const QString errors = QString::fromUtf8(run->readAllStandardError());
        SCOPED_TRACE(args.join(' ').toStdString() + "\n" + errors.toStdString());
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 2);
        EXPECT_TRUE(errors.contains(c.message));
        EXPECT_FALSE(QFile::exists(csvPath));
        EXPECT_FALSE(QFile::exists(folder.filePath("config")));  // refused before the program started
    }
}

// In the C locale and in one that writes a decimal comma: the CSV's numbers are the same
// decimal-point texts in both (a decimal comma would add fields).
class SweepLocaleTest : public SweepCommandTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SweepLocaleTest, LevelSweepWritesOneRowAPointAndChannelAndShowsTheClip) {
    if (std::string(GetParam()) != "C" && !qm::test::HasDecimalCommaLocale()) {
        GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps.sh makes it)";
    }
    extraEnvironment.insert("LC_ALL", GetParam());
    const std::unique_ptr<QProcess> run =
        Start({"--sweep-level", csvPath, "--from", "-30", "--step", "6", "--settings", settingsPath});
    ASSERT_TRUE(run->waitForFinished(60000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    ASSERT_EQ(run->exitCode(), 0) << errors.toStdString();
    // -30, -24, -18 and the maximum: one progress line each.
    EXPECT_EQ(errors.count("QuillonMeter: point "), 4) << errors.toStdString();
    QFile file(csvPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + 4 * 2);
    EXPECT_TRUE(lines[0].startsWith("frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent"));
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), 16) << lines[i].toStdString();
        EXPECT_EQ(fields[2], i % 2 == 1 ? "left" : "right");
        EXPECT_EQ(fields[3], "true");
        const double thd = fields[5].toDouble();
        // Below the clip point (-18 + 6 dB of gain) clean; at the maximum (-12.04 + 6) clipped.
        if (i <= 6) {
            EXPECT_LT(thd, 0.1) << lines[i].toStdString();
        } else {
            EXPECT_GT(thd, 1.0) << lines[i].toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, SweepLocaleTest, ::testing::Values("C", qm::test::kDecimalCommaLocale),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "C" : "DecimalComma");
                         });

TEST_F(SweepCommandTest, SigtermDuringTheSweepLeavesNoCsv) {
    const std::unique_ptr<QProcess> run = Start({"--sweep-frequency", csvPath, "--settings", settingsPath});
    // Wait for the first measured point, then end the program.
    run->setReadChannel(QProcess::StandardError);
    QByteArray errors;
    while (!errors.contains("point 1 of") && run->waitForReadyRead(30000)) {
        errors += run->readAllStandardError();
    }
    ASSERT_TRUE(errors.contains("point 1 of")) << errors.toStdString();
    ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(30000));
    errors += run->readAllStandardError();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("no CSV written")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(csvPath));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).filter("sweep").size(), 0);
}

}  // namespace
}  // namespace qm::app
