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
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>

#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "measure/SweepPlan.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

// Runs the command-line sweeps as child processes and judges them by exit code, error text and the
// files they leave. The fixture writes the card and its model to a settings file, which a test may
// overwrite before it calls Start; the child reads that file, so later changes would come too
// late. Code 2 stands for a refused request, 1 for a run that began but gave no result, and 0 for
// a finished sweep whose CSV is then parsed. The derived fixtures repeat a test under another
// locale or sample format. Expected values follow from the loopback model stored in the settings.
class SweepCommandTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    // The card is chosen first and its model saved into the same settings after it. The store is
    // local, so it is gone before a test starts the program that reads the file.
    void SetUp() override {
        test::App();
        csvPath = folder.filePath("sweep.csv");
        ChooseBuiltInCard();
        settings::QtSettingsStore store(settingsPath.toStdString());
        // 6 dB of gain, a clip at -10 dBFS, corners at 100 Hz and 5 kHz.
        store.SaveSetting("SoundCard", "LoopbackModel", "6,-70,-90,-110,100,5000,-10");
    }

    // Only the path is prepared; the file is not created, so its existence after a run tells
    // whether the program wrote one.
    QString csvPath;
};

// Runs one process for each row of the table. A row passes when its message appears, the code is
// 2, and neither the CSV nor the configuration folder has come into being.
TEST_F(SweepCommandTest, BadArgumentsEndWithCode2AndSayWhy) {
    const QString fifo = folder.filePath("fifo");
    // A named pipe exists and has a path like a file's, but it is no regular file; the sweep has
    // to refuse it as it does /dev/null.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The arguments may hold the marks %CSV, %SETTINGS and %DIR, replaced before the run. The
    // message is a part of the expected error text, not the whole of it.
    struct Case {
        QStringList args;
        const char* message;
    };
    // A row should break one rule, so that its message is sure to come from that rule. Limits are
    // tried from both sides where there are two: 0.4 s and 61 s for the swept sine's length,
    // 2147483647 as a whole number that is too many points and 2147483648 as one that is no longer
    // accepted as a number.
    const Case cases[] = {
        {{"--sweep-frequency"}, "needs the path of the CSV file"},
        {{"--sweep-frequency", "%CSV", "--from", "10"}, "start frequency lies outside the sweep's range"},
        // Beyond 0.45 x the highest rate: outside the range at every rate.
        {{"--sweep-frequency", "%CSV", "--to", "90000"},
         "end frequency lies outside the sweep's range of 20 Hz to 0.45 x the rate (86400 Hz at 192000 Hz)"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "0"}, "at least one point per octave"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2.5"}, "--points-per-octave needs a whole"},
        {{"--sweep-frequency", "%CSV", "--level", "-3"}, "above the generator's maximum"},
        {{"--sweep-frequency", "%CSV", "--level", "loud"}, "--level needs a level in dBFS"},
        {{"--sweep-frequency", "%CSV", "--from", "20", "--from", "30"}, "--from is given twice"},
        {{"--sweep-frequency", "%CSV", "--step", "3"}, "unknown argument \"--step\""},
        {{"--sweep-level", "%CSV", "--step", "0"}, "step other than 0"},
        {{"--sweep-level", "%CSV", "--to", "0"}, "end level lies above the generator's maximum"},
        {{"--sweep-level", "%CSV", "--frequency", "1000000000"}, "frequency lies outside the sweep's range"},
        {{"--sweep-level", "%CSV", "--frequency"}, "--frequency needs a frequency in Hz"},
        {{"--sweep-level", "%CSV", "--from", "nan"}, "--from needs a level in dBFS"},
        {{"--sweep-frequency", "%CSV", "--imd", "smpte"}, "--imd goes with --sweep-level"},
        {{"--sweep-level", "%CSV", "--imd", "ccir"}, "--imd needs the kind"},
        {{"--sweep-level", "%CSV", "--imd"}, "--imd needs the kind"},
        {{"--sweep-level", "%CSV", "--imd", "din", "--imd", "din"}, "--imd is given twice"},
        {{"--sweep-frequency", "%CSV", "--method", "chirp"}, "--method needs stepped or swept"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--from", "0.5"},
         "start frequency lies outside the swept sine's range of 1 Hz to"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--to", "90000"},
         "end frequency lies outside the swept sine's range of 1 Hz to 0.45 x the rate (86400 Hz at 192000 "
         "Hz)"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--from", "2000", "--to", "1000"},
         "must lie below the end frequency"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--seconds", "0.4"}, "between 0.5 s and 60 s"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--seconds", "61"}, "between 0.5 s and 60 s"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--points-per-octave", "6"},
         "--points-per-octave goes with --method stepped"},
        {{"--sweep-frequency", "%CSV", "--seconds", "2"}, "--seconds goes with --method swept"},
        {{"--sweep-frequency", "%CSV", "--weighting", "b"},
         "--weighting needs the weighting of the noise and SNR"},
        {{"--sweep-level", "%CSV", "--bandwidth", "22k", "--bandwidth", "full"},
         "--bandwidth is given twice"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--thdn-reference", "total"},
         "go with --method stepped"},
        {{"--sweep-frequency", "%CSV", "--response", "%CSV"}, "--response needs a file of its own"},
        {{"--sweep-frequency", "%CSV", "--response"}, "--response needs the path"},
        {{"--sweep-frequency", "%CSV", "--method", "swept", "--response", folder.path()}, "is a folder"},
        {{"--sweep-level", "%CSV", "--method", "swept"}, "unknown argument \"--method\""},
        {{"--sweep-level", folder.path()}, "is a folder"},
        {{"--sweep-level", fifo}, "cannot be written"},
        {{"--sweep-level", "/dev/null"}, "cannot be written"},
        // A plan beyond the points a sweep measures is refused before any point is computed.
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2147483647"}, "too many points"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "2147483648"},
         "--points-per-octave needs a whole"},
        {{"--sweep-level", "%CSV", "--step", "0.0000001"}, "too many points"},
        // Plain decimal numbers only.
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "0x3"}, "--points-per-octave needs a whole"},
        {{"--sweep-frequency", "%CSV", "--from", " 20"}, "--from needs a frequency in Hz"},
        {{"--sweep-frequency", "%CSV", "--level", "-0x10"}, "--level needs a level in dBFS"},
        {{"--sweep-level", "%CSV", "--step", "inf"}, "--step needs a step in dB"},
        {{"--sweep-level", "%CSV", "--os-major", "0x6"}, "--os-major needs a whole number"},
        {{"--sweep-level", "%CSV", "--step", "1e-7"}, "--step needs a step in dB"},
        {{"--sweep-level", "%CSV", "--from", "-2e1"}, "--from needs a level in dBFS"},
        {{"--sweep-level", "%CSV", "--frequency", "+1000"}, "--frequency needs a frequency in Hz"},
        {{"--sweep-frequency", "%CSV", "--to", ".5"}, "--to needs a frequency in Hz"},
        {{"--sweep-frequency", "%CSV", "--points-per-octave", "+3"}, "--points-per-octave needs a whole"},
        // The pair's frequencies are fixed by its kind: a frequency beside it would be a lie in the CSV.
        {{"--sweep-level", "%CSV", "--imd", "ccif", "--frequency", "1000"},
         "--frequency and --imd exclude each other"},
        {{"--sweep-level", "%CSV", "--frequency", "1000", "--imd", "smpte"},
         "--frequency and --imd exclude each other"},
        // The settings are saved at the end of the run: over the CSV file they would replace it.
        {{"--sweep-level", "%CSV", "--settings", "%CSV"}, "--settings is given twice"},
        {{"--sweep-level", "%SETTINGS"}, "is the --settings file"},
        {{"--sweep-level", "%DIR/./settings.ini"}, "is the --settings file"},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        // The marks are replaced inside an argument too, so %DIR/./settings.ini becomes a second
        // spelling of the settings file's path. Comparing the two as plain text would not find
        // them equal.
        args.replaceInStrings("%CSV", csvPath);
        args.replaceInStrings("%SETTINGS", settingsPath);
        args.replaceInStrings("%DIR", folder.path());
        // The settings file is appended to whatever the row gives. That is what makes the row with
        // its own --settings a repeated argument. The operator changes args itself, so the trace
        // below shows the full command.
        const std::unique_ptr<QProcess> run = Start(args << "--settings" << settingsPath);
        ASSERT_TRUE(run->waitForFinished(30000));
        const QString errors = QString::fromUtf8(run->readAllStandardError());
        // The rows share these expectations, so without the trace a failure would not tell which
        // command it belongs to.
        SCOPED_TRACE(args.join(' ').toStdString() + "\n" + errors.toStdString());
        // Checked beside the code because an exit code means nothing after a crash.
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

// A level sweep is run to its end and its CSV read field by field. The order of lines and the step
// from clean to clipped are checked by line number, so the list of levels and the numbers below
// belong together.
TEST_P(SweepLocaleTest, LevelSweepWritesOneRowAPointAndChannelAndShowsTheClip) {
    // The C locale is always there, so only the decimal-comma run can be skipped.
    if (std::string(GetParam()) != "C" && !qm::test::HasDecimalCommaLocale()) {
        GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps.sh makes it)";
    }
    // Has to be set before Start, as the child takes its environment when it begins. LC_ALL
    // overrides the other locale variables, so the machine's own settings do not matter.
    extraEnvironment.insert("LC_ALL", GetParam());
    // With no end given the sweep goes up to the generator's maximum. After -18 the next step
    // would be -12, just above the maximum of -12.04, so the last point is the maximum itself.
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
        // The count is also the test for the locale: one number written with a comma would split
        // in two and make 30 fields.
        ASSERT_EQ(fields.size(), 29) << lines[i].toStdString();  // 16 readings, 13 calibrated and IMD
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

// The readings' band reaches a stepped sweep: a 10.5 kHz tone's second harmonic (21 kHz, of the
// built-in card's model) lies above the default band, so its column is empty, and inside the
// 22k band, where it is read.
TEST_F(SweepCommandTest, TheReadingsBandReachesTheSweepsHarmonics) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "--bandwidth 22k" : "the default band");
        // Start and end are the same frequency, so the plan holds one point and the file three
        // lines: the header, left and right.
        QStringList args{"--sweep-frequency", csvPath,     "--from", "10500", "--to", "10500",
                         "--settings",        settingsPath};
        if (wide) {
            args << "--bandwidth"
                 << "22k";
        }
        const std::unique_ptr<QProcess> run = Start(args);
        ASSERT_TRUE(run->waitForFinished(60000));
        ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        QFile file(csvPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 3);
        // Found by name, so that columns added in front of it do not matter.
        const int h2 = static_cast<int>(lines[0].split(',').indexOf("h2_dbc"));
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray field = lines[i].split(',')[h2];
            if (wide) {
                // Read (its level in each band is held by the analysis's own tests).
                bool numeric = false;
                field.toDouble(&numeric);
                // An empty field does not convert to a number, so this tells a reading from a
                // blank without holding it to a value.
                EXPECT_TRUE(numeric) << lines[i].toStdString();
            } else {
                EXPECT_TRUE(field.isEmpty()) << lines[i].toStdString();
            }
        }
        file.close();
        // Both passes write to the same path. Removing the file makes sure the second reads its
        // own result and not the first one's.
        QFile::remove(csvPath);
    }
}

// One run writes two files: the CSV in the stepped sweep's layout, with blanks where a swept sine
// has no reading, and the dense response. Readers of the first file need not know which method
// made it.
TEST_F(SweepCommandTest, SweptSineWritesTheSteppedColumnsAndTheDenseResponse) {
    const QString response = folder.filePath("response.csv");
    const std::unique_ptr<QProcess> run =
        Start({"--sweep-frequency", csvPath, "--method", "swept", "--seconds", "1", "--level", "-30",
               "--response", response, "--settings", settingsPath});
    ASSERT_TRUE(run->waitForFinished(60000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    ASSERT_EQ(run->exitCode(), 0) << errors.toStdString();
    // Counting line ends holds the error output to a single line, so an added warning fails here
    // as well.
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();  // one progress line
    EXPECT_TRUE(errors.contains("swept sine of ")) << errors.toStdString();

    QFile steps(csvPath);
    ASSERT_TRUE(steps.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = steps.readAll().trimmed().split('\n');
    // The swept sine is read at the default stepped points: three an octave over log2(1000) = 9.97
    // octaves are 30 intervals and 31 points, for two channels.
    ASSERT_EQ(lines.size(), 1 + 31 * 2);
    EXPECT_TRUE(lines[0].startsWith("frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent"));
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        // The stepped sweep's columns first; the calibrated and intermodulation columns after
        // them stay empty here.
        ASSERT_EQ(fields.size(), lines[0].split(',').size()) << lines[i].toStdString();
        // A value that was not measured is an empty field, never a 0, which a reader could take
        // for a reading. The field stays in place so the columns keep their positions.
        for (int c = 16; c < fields.size(); ++c) {
            EXPECT_TRUE(fields[c].isEmpty()) << lines[i].toStdString();
        }
        EXPECT_EQ(fields[3], "true");
        EXPECT_TRUE(fields[6].isEmpty());  // THD+N: not measured by a swept sine
        for (int h = 12; h < 16; ++h) {
            EXPECT_TRUE(fields[h].isEmpty()) << lines[i].toStdString();
        }
    }
    // Near 1 kHz: the model's 6 dB of gain, in the pass band of its 100 Hz and 5 kHz corners.
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        // Within 1/6 octave means about 891 to 1122 Hz. Points are some 1/3 octave apart, so this
        // picks the one near 1002 Hz, which is 20 x 1000^(17/30).
        if (std::abs(std::log2(fields[0].toDouble() / 1000)) < 1.0 / 6) {
            // The corners take about 0.2 dB at this frequency, so the reading lies near -24.2 dBFS
            // and inside the 0.3 dB allowed.
            EXPECT_NEAR(fields[4].toDouble(), -30 + 6, 0.3) << lines[i].toStdString();
        }
    }

    QFile dense(response);
    ASSERT_TRUE(dense.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = dense.readAll().trimmed().split('\n');
    EXPECT_EQ(rows[0], "frequency_hz,channel,gain_db,phase_deg,h2_dbc,h3_dbc,h4_dbc,h5_dbc");
    // 239 whole steps of 1/24 octave fit between 20 Hz and 20 kHz, which gives 240 frequencies on
    // two channels.
    ASSERT_EQ(rows.size(), 1 + 240 * 2);
    EXPECT_TRUE(rows[1].startsWith("20,left,"));
    // 1/24 octave apart from 20 Hz, the last at most 1/24 octave below the end.
    const double last = rows.back().split(',')[0].toDouble();
    // The last step lands on 20 x 2^(239/24), about 19897 Hz. One step below the end is about
    // 19431 Hz, so a missing last point would fail this.
    EXPECT_GT(last, 20000 / std::exp2(1.0 / 24)) << rows.back().toStdString();
    EXPECT_LE(last, 20000);
    EXPECT_TRUE(rows.back().contains(",right,"));
}

// The response file is offered by both methods with the same eight columns. For a stepped sweep
// the gain is worked out from its own points, so the file is as sparse as the sweep.
TEST_F(SweepCommandTest, SteppedSweepWritesItsResponseRowsToo) {
    const QString response = folder.filePath("response.csv");
    const std::unique_ptr<QProcess> run =
        Start({"--sweep-frequency", csvPath, "--from", "500", "--to", "1000", "--points-per-octave", "1",
               "--level", "-30", "--response", response, "--settings", settingsPath});
    ASSERT_TRUE(run->waitForFinished(60000));
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    QFile dense(response);
    ASSERT_TRUE(dense.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = dense.readAll().trimmed().split('\n');
    // 500 to 1000 Hz is one octave, so one point an octave gives its two ends, on two channels.
    ASSERT_EQ(rows.size(), 1 + 2 * 2);
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> fields = rows[i].split(',');
        ASSERT_EQ(fields.size(), 8);
        // Gain is the level read less the level played, about -24.2 - (-30) = 5.8 dB. The corners
        // take about 0.2 dB at 500 Hz and at 1000 Hz alike.
        EXPECT_NEAR(fields[2].toDouble(), 6, 0.3) << rows[i].toStdString();  // gain, between the corners
        EXPECT_TRUE(fields[3].isEmpty());  // a stepped sweep measures no phase
    }
}

// The sweep plays in full but the card returns next to nothing. Failure is known only when the
// recording is evaluated, so neither file may have been left behind by then.
TEST_F(SweepCommandTest, SweptSineThatDoesNotComeBackWritesNothing) {
    {
        // The block ends the store's life before the program starts, so the child finds the new
        // model in the file. It replaces the one from SetUp: a gain of -400 dB leaves nothing to
        // measure.
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "LoopbackModel", "-400,-400,-400,-400,0,0,0");
    }
    const QString response = folder.filePath("response.csv");
    const std::unique_ptr<QProcess> run =
        Start({"--sweep-frequency", csvPath, "--method", "swept", "--seconds", "0.5", "--response", response,
               "--settings", settingsPath});
    ASSERT_TRUE(run->waitForFinished(60000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    // The arguments were good and the run began, so the code is 1 and not the 2 of a refused
    // command.
    EXPECT_EQ(run->exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("did not come back at the input")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("no CSV written")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(csvPath));
    EXPECT_FALSE(QFile::exists(response));
}

// A stop in the middle of a swept sine has to end like a failure the program reports itself: its
// own message, code 1, and neither of the two files.
TEST_F(SweepCommandTest, SigtermDuringTheSweptSineLeavesNoCsv) {
    const QString response = folder.filePath("response.csv");
    const std::unique_ptr<QProcess> run =
        Start({"--sweep-frequency", csvPath, "--method", "swept", "--seconds", "30", "--response", response,
               "--settings", settingsPath});
    // The process number used for the signal is valid only once the program has started. The sweep
    // lasts 30 s and the signal comes after 3 s, so it cannot have finished by itself.
    ASSERT_TRUE(run->waitForStarted(30000));
    // Well into the sweep: the devices run and the sweep plays.
    QThread::msleep(3000);
    ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(30000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    // Code 1 together with the message shows that the program handled the signal and left in its
    // own way; a signal not handled would have ended it without either.
    EXPECT_EQ(run->exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("the swept sine was stopped; no CSV written")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(csvPath));
    EXPECT_FALSE(QFile::exists(response));
}

// The names come from the position, because a test's name may hold letters and digits but not the
// punctuation found in locale names. A further locale would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Locales, SweepLocaleTest, ::testing::Values("C", qm::test::kDecimalCommaLocale),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "C" : "DecimalComma");
                         });

// A level sweep of the DIN pair on a calibrated input: the intermodulation columns filled on
// every row, rising where the pair clips; the calibrated columns on the left channel only.
TEST_F(SweepCommandTest, IntermodulationLevelSweepOnACalibratedInput) {
    {
        // The left channel alone gets a calibration, 2 V at 0 dBFS, with a load of 8 ohms. The
        // right one is left without, to see its volts and watts stay blank.
        settings::QtSettingsStore store(settingsPath.toStdString());
        const std::string input = DeviceGuid(kLoopbackInputName);
        store.SaveSetting("Calibration", "Input " + input + " Left", " 2");
        store.SaveSetting("Calibration", "Load " + input, " 8");
    }
    // From -24 in steps of 6 the levels are -24 and -18; the next, -12, lies above the maximum of
    // -12.04, so the third point is the maximum.
    const std::unique_ptr<QProcess> run = Start({"--sweep-level", csvPath, "--from", "-24", "--step", "6",
                                                 "--imd", "din", "--settings", settingsPath});
    ASSERT_TRUE(run->waitForFinished(60000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    ASSERT_EQ(run->exitCode(), 0) << errors.toStdString();
    // The progress text states the intermodulation once for each channel, so three points give
    // six.
    EXPECT_EQ(errors.count(", IMD "), 2 * 3) << errors.toStdString();  // -24, -18, the maximum
    QFile file(csvPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + 3 * 2);
    const QList<QByteArray> header = lines[0].split(',');
    // The lambda looks a column up by its name and gives -1 when it is missing. The columns are
    // addressed this way so that their order in the file is free to change.
    const auto column = [&](const char* name) { return header.indexOf(QByteArray(name)); };
    ASSERT_GE(column("imd_percent"), 0);
    double below = 0.0;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), header.size()) << lines[i].toStdString();
        EXPECT_EQ(fields[column("imd_kind")], "din");
        EXPECT_NEAR(fields[column("imd_f1_hz")].toDouble(), 250.0, 0.1);
        EXPECT_NEAR(fields[column("imd_f2_hz")].toDouble(), 8000.0, 0.5);
        bool number = false;
        const double imd = fields[column("imd_percent")].toDouble(&number);
        ASSERT_TRUE(number) << lines[i].toStdString();
        below = i <= 4 ? std::max(below, imd) : below;
        if (i > 4) {
            EXPECT_GT(imd, 10.0 * below) << lines[i].toStdString();  // the pair clips
        }
        const double dbfs = fields[column("fundamental_dbfs")].toDouble();
        if (i % 2 == 1) {
            const double volts = fields[column("fundamental_vrms")].toDouble();
            // Volts are the calibration scaled by the level: at -20 dBFS 2 V become 0.2 V, and 0.2
            // x 0.2 / 8 = 0.005 W. The tolerance follows the value, as both span a wide range.
            EXPECT_NEAR(volts, 2.0 * std::pow(10.0, dbfs / 20.0), 1e-6 * volts);
            EXPECT_NEAR(fields[column("power_w")].toDouble(), volts * volts / 8.0, 1e-6 * volts * volts);
        } else {
            // No calibration means no value at all: a 0 here would read as a measured silence.
            EXPECT_TRUE(fields[column("fundamental_vrms")].isEmpty());
            EXPECT_TRUE(fields[column("power_w")].isEmpty());
        }
    }
}

// At 96000 Hz in 24-bit and 32-bit float the sweeps read harmonics far below the 16-bit floor:
// the stepped sweep's and the swept sine's H2 and H3 come back as the built-in card's model
// states them. The stepped sweep plays up to 0.45 x the rate, and a frequency above that is
// refused naming the rate in use.
class WideSweepTest : public SweepCommandTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // The base fixture goes first, since it chooses the card and saves a model of its own; the
    // values saved here then take the place of those.
    void SetUp() override {
        SweepCommandTest::SetUp();
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "8");  // 96000 Hz
        store.SaveSetting("SoundCard", "SampleFormat", GetParam());
        // No gain, a 2nd harmonic at -110 dBc and a 3rd at -120. With a flat response the levels
        // come back as played, which allows the tight tolerances below.
        store.SaveSetting("SoundCard", "LoopbackModel", "0,-110,-120,-400,0,0,0");
    }

    // The CSV's rows, each split into fields, with the header's index of each column.
    QList<QList<QByteArray>> ReadRows(const QString& path) {
        // A file that cannot be opened fails the expectation and still returns a single row with
        // one empty field. Callers therefore assert the number of rows before they use an index.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QList<QList<QByteArray>> rows;
        for (const QByteArray& line : file.readAll().trimmed().split('\n')) {
            rows.append(line.split(','));
        }
        return rows;
    }
};

// Five runs in turn: two refusals, a stepped sweep beyond 20 kHz, a stepped one for the harmonics,
// and a swept sine. The measuring runs share csvPath, so a file must be read before the next run
// replaces it.
TEST_P(WideSweepTest, SteppedAndSweptSineReadHarmonicsBelowTheSixteenBitFloor) {
    const std::unique_ptr<QProcess> refused =
        Start({"--sweep-frequency", csvPath, "--from", "1000", "--to", "50000", "--settings", settingsPath});
    // 50000 Hz is below 86400, the limit at the highest rate, so it cannot be refused from the
    // arguments alone. It fails against the rate in use: 0.45 x 96000 = 43200 Hz.
    ASSERT_TRUE(refused->waitForFinished(30000));
    EXPECT_EQ(refused->exitCode(), 2);
    const QByteArray refusal = refused->readAllStandardError();
    EXPECT_TRUE(
        refusal.contains("end frequency lies outside the sweep's range of 20 Hz to 43200 Hz at 96000 Hz"))
        << refusal.toStdString();
    EXPECT_FALSE(QFile::exists(csvPath));
    const std::unique_ptr<QProcess> sweptRefused = Start(
        {"--sweep-frequency", csvPath, "--method", "swept", "--to", "50000", "--settings", settingsPath});
    // The upper limit is the same 43200 Hz for both methods; the lower one, 1 Hz, is the swept
    // sine's own.
    ASSERT_TRUE(sweptRefused->waitForFinished(30000));
    EXPECT_EQ(sweptRefused->exitCode(), 2);
    const QByteArray sweptRefusal = sweptRefused->readAllStandardError();
    EXPECT_TRUE(sweptRefusal.contains(
        "end frequency lies outside the swept sine's range of 1 Hz to 43200 Hz at 96000 Hz"))
        << sweptRefusal.toStdString();

    // Above the band's 20 kHz the tone is measured with the band read around it.
    const std::unique_ptr<QProcess> high =
        Start({"--sweep-frequency", csvPath, "--from", "1000", "--to", "30000", "--points-per-octave", "1",
               "--level", "-12.5", "--settings", settingsPath});
    ASSERT_TRUE(high->waitForFinished(60000));
    ASSERT_EQ(high->exitCode(), 0) << high->readAllStandardError().toStdString();
    const QList<QList<QByteArray>> highRows = ReadRows(csvPath);
    ASSERT_EQ(highRows.size(), 1 + 6 * 2);  // 1 kHz x 30^(k/5), k = 0 .. 5
    // The end point is moved to the nearest frequency of the sweep's grid, which is at most half a
    // grid step from the 30000 Hz asked for.
    EXPECT_NEAR(highRows.back()[0].toDouble(), 30000.0, measure::kFrequencyGridHz / 2);
    for (int i = 1; i < highRows.size(); ++i) {
        SCOPED_TRACE(highRows[i].join(',').toStdString());
        EXPECT_EQ(highRows[i][highRows[0].indexOf("settled")], "true");
        // The model has no gain, so the level read is the level played, also for the last point,
        // which lies above the 20 kHz band.
        EXPECT_NEAR(highRows[i][highRows[0].indexOf("fundamental_dbfs")].toDouble(), -12.5, 0.01);
    }

    const std::unique_ptr<QProcess> stepped =
        Start({"--sweep-frequency", csvPath, "--from", "500", "--to", "2000", "--points-per-octave", "1",
               "--level", "-12.5", "--settings", settingsPath});
    ASSERT_TRUE(stepped->waitForFinished(60000));
    ASSERT_EQ(stepped->exitCode(), 0) << stepped->readAllStandardError().toStdString();
    const QList<QList<QByteArray>> rows = ReadRows(csvPath);
    // 500 to 2000 Hz is two octaves: three points on two channels.
    ASSERT_EQ(rows.size(), 1 + 3 * 2);
    const auto column = [&](const char* name) { return rows[0].indexOf(QByteArray(name)); };
    for (int i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].join(',').toStdString());
        EXPECT_EQ(rows[i][column("settled")], "true");
        // A tolerance of 1 dB is enough to tell these harmonics from noise: a reading lost in the
        // floor would lie well above -110 dBc.
        EXPECT_NEAR(rows[i][column("h2_dbc")].toDouble(), -110.0, 1.0);
        EXPECT_NEAR(rows[i][column("h3_dbc")].toDouble(), -120.0, 1.0);
        // sqrt(-110 dB^2 + -120 dB^2): 0.00033 %, a third of the 16-bit dithered floor's 0.001 %.
        EXPECT_NEAR(rows[i][column("thd_percent")].toDouble(), 100.0 * std::hypot(std::pow(10.0, -5.5), 1e-6),
                    0.00002);
    }

    const QString response = folder.filePath("response.csv");
    const std::unique_ptr<QProcess> swept =
        Start({"--sweep-frequency", csvPath, "--method", "swept", "--seconds", "2", "--level", "-12.5",
               "--response", response, "--settings", settingsPath});
    ASSERT_TRUE(swept->waitForFinished(60000));
    ASSERT_EQ(swept->exitCode(), 0) << swept->readAllStandardError().toStdString();
    const QList<QList<QByteArray>> dense = ReadRows(response);
    ASSERT_EQ(dense.size(), 1 + 240 * 2);
    // Counts the rows that have a 2nd harmonic. Blanks are accepted in part of the range, so
    // without the count an empty column could pass unnoticed.
    int read = 0;
    for (int i = 1; i < dense.size(); ++i) {
        const double hz = dense[i][0].toDouble();
        // Only the middle of the sweep is held to tight figures; the rows towards its two ends are
        // passed over.
        if (hz < 200 || hz > 5000) {
            continue;
        }
        SCOPED_TRACE(dense[i].join(',').toStdString());
        EXPECT_NEAR(dense[i][2].toDouble(), 0.0, 0.05);  // gain
        EXPECT_NEAR(dense[i][3].toDouble(), 0.0, 0.05);  // phase
        // The second harmonic reads wherever it stands clear of the deconvolution's noise,
        // which falls with frequency: from about 1 kHz up at this rate and length.
        if (!dense[i][4].isEmpty()) {
            EXPECT_NEAR(dense[i][4].toDouble(), -110.0, 1.0);
            ++read;
        } else {
            // A blank is allowed below 1 kHz alone. Above it, a missing harmonic is a failure.
            EXPECT_LT(hz, 1000);
        }
    }
    // Between 1 and 5 kHz lie 56 of the 1/24 octave steps, so 112 rows can be read. More than 100
    // must have been.
    EXPECT_GT(read, 2 * 50);
}

// The order of the values fixes the names: position 0 is 24-bit, position 1 is 32-bit float.
INSTANTIATE_TEST_SUITE_P(Formats, WideSweepTest, ::testing::Values("24", "32f"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Int24" : "Float32"); });

// The stepped counterpart of the swept-sine stop. Here the signal waits for a printed point
// instead of a fixed time, so at least one result exists and has to be thrown away.
TEST_F(SweepCommandTest, SigtermDuringTheSweepLeavesNoCsv) {
    const std::unique_ptr<QProcess> run = Start({"--sweep-frequency", csvPath, "--settings", settingsPath});
    // Wait for the first measured point, then end the program.
    run->setReadChannel(QProcess::StandardError);
    // The text is gathered over several reads, because output can arrive in pieces and "point 1
    // of" may be split between two of them.
    QByteArray errors;
    // The read channel was set to the error output because waitForReadyRead watches the current
    // channel only. It returns false after 30 s without output or when the program ends, so the
    // loop cannot hang; the ASSERT below tells the two outcomes apart from success.
    while (!errors.contains("point 1 of") && run->waitForReadyRead(30000)) {
        errors += run->readAllStandardError();
    }
    ASSERT_TRUE(errors.contains("point 1 of")) << errors.toStdString();
    ::kill(static_cast<pid_t>(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(30000));
    // The closing message is written after the signal, so what is left in the channel is added
    // once the program has ended.
    errors += run->readAllStandardError();
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("no CSV written")) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(csvPath));
    // The search is for any file with "sweep" in its name, so a partly written file beside the CSV
    // would be found as well.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).filter("sweep").size(), 0);
}

}  // namespace
}  // namespace qm::app
