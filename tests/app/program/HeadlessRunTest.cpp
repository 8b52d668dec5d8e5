// The whole program, run headless as a separate process on the built-in loopback card: the
// meter locks onto the generator's 1000 Hz sine and publishes THD readings; a second copy
// ends at once; wrong arguments end with code 2.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class HeadlessRunTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    void SetUp() override {
        test::App();
        ChooseBuiltInCard();
    }
};

// The same run in the C locale and in one that writes a decimal comma: the lines are JSON
// that a strict reader takes (no key twice, numbers with a decimal point) in both.
class HeadlessLocaleTest : public HeadlessRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeadlessLocaleTest, MeterLocksOntoTheGeneratorsSine) {
    if (std::string(GetParam()) != "C" && !qm::test::HasDecimalCommaLocale()) {
        GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps.sh makes it)";
    }
    extraEnvironment.insert("LC_ALL", GetParam());
    const QString shot = folder.filePath("shot.png");
    const QString spectrumShot = folder.filePath("spectrum.png");
    std::unique_ptr<QProcess> run(Start({"--headless", "5", "--settings", settingsPath, "--start-current",
                                         "--screenshot", shot, "--spectrum-screenshot", spectrumShot}));
    ASSERT_TRUE(run->waitForFinished(60000));
    const QString errors = QString::fromUtf8(run->readAllStandardError());
    ASSERT_EQ(run->exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(run->exitCode(), 0) << errors.toStdString();
    const QList<QByteArray> lines = run->readAllStandardOutput().split('\n');
    QList<QJsonObject> readings;
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        qm::test::ParseFaceJson(line.toStdString(),
                                "readings-line");  // throws, failing the test, where a strict reader refuses
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        readings.push_back(doc.object());
    }
    // 48000 Hz gives 23.4 blocks per second: about six cycles of 19 blocks in five seconds.
    ASSERT_GE(readings.size(), 3) << errors.toStdString();
    for (const QJsonObject& r : readings) {
        for (const char* key :
             {"block", "locked", "peak_bin", "frequency", "input", "output", "thd", "db", "total"}) {
            EXPECT_TRUE(r.contains(key)) << key;
        }
        EXPECT_EQ(r["block"].toInt() % 19, 18);  // the block that completes a cycle
        EXPECT_EQ(r["thd"].toArray().size(), 8);
        EXPECT_EQ(r["db"].toArray().size(), 8);
        // The standard readings of each channel over the same cycle.
        for (const char* side : {"left", "right"}) {
            const QJsonObject channel = r[side].toObject();
            for (const char* key :
                 {"fundamental_hz", "fundamental_dbfs", "harmonics_dbc", "thd_percent", "noise_dbfs",
                  "thdn_percent", "thdn_db", "sinad_db", "snr_db", "enob", "settled"}) {
                EXPECT_TRUE(channel.contains(key)) << side << " " << key;
            }
            EXPECT_EQ(channel["harmonics_dbc"].toArray().size(), 8);
        }
    }
    const QJsonObject last = readings.back();
    EXPECT_TRUE(last["locked"].toBool());
    EXPECT_NEAR(last["peak_bin"].toInt(), 85, 1);  // 1000 Hz / (48000 / 4096 Hz)
    EXPECT_NEAR(last["frequency"].toString().toInt(), 1000, 14);
    EXPECT_EQ(last["output"].toString(), "Muted");
    EXPECT_NEAR(last["left"].toObject()["fundamental_hz"].toDouble(), 1000.0, 0.01);
    EXPECT_TRUE(last["left"].toObject()["settled"].toBool());
    bool numeric = false;
    const double total = last["total"].toString().toDouble(&numeric);
    ASSERT_TRUE(numeric) << last["total"].toString().toStdString();
    EXPECT_GT(total, 0.0);
    // A 1000 Hz tone off the analysis bins reads about 0.84 %, as from a sound file.
    EXPECT_LT(total, 2.0);
    const double second = last["db"].toArray()[0].toString().toDouble(&numeric);
    ASSERT_TRUE(numeric);
    EXPECT_LT(second, -30.0);
    EXPECT_TRUE(QFile::exists(shot));
    // The spectrum window's picture at its default size; opened for the picture only, it is
    // not to open at the next start.
    const QImage spectrum(spectrumShot);
    EXPECT_GT(spectrum.width(), 600);
    EXPECT_GT(spectrum.height(), 400);
    settings::QtSettingsStore after(settingsPath.toStdString());
    EXPECT_EQ(after.GetSetting("Windows", "frmSpectrum Open", "<none>"), "0");
}

INSTANTIATE_TEST_SUITE_P(Locales, HeadlessLocaleTest, ::testing::Values("C", qm::test::kDecimalCommaLocale),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "C" : "DecimalComma");
                         });

TEST_F(HeadlessRunTest, SecondCopyEndsAtOnceWithoutTouchingTheSettings) {
    std::unique_ptr<QProcess> first(Start({"--headless", "6", "--settings", settingsPath}));
    ASSERT_TRUE(first->waitForStarted());
    // The first copy holds the lock once its output shows a published cycle.
    ASSERT_TRUE(first->waitForReadyRead(20000));
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    std::unique_ptr<QProcess> second(Start({"--headless", "6", "--settings", settingsPath}));
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 1) << "a headless run that cannot run is a failure";
    EXPECT_TRUE(
        second->readAllStandardError().contains("Another instance of Tarvi Quillon Meter is running"));
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    ASSERT_TRUE(first->waitForFinished(30000));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(HeadlessRunTest, WrongArgumentsEndWithCodeTwo) {
    for (const QStringList& args :
         {QStringList{"--headless"}, QStringList{"--headless", "x"}, QStringList{"--frobnicate"},
          QStringList{"--start-memory"}, QStringList{"--headless", "0x2"}, QStringList{"--headless", " 1"},
          QStringList{"--headless", "1", "--settings", settingsPath, "--settings", settingsPath},
          QStringList{"--headless", "1", "--settings", settingsPath, "--print-pdf", settingsPath},
          QStringList{"--version", "extra"}, QStringList{"--help", "extra"}}) {
        std::unique_ptr<QProcess> run(Start(args));
        ASSERT_TRUE(run->waitForFinished(10000));
        EXPECT_EQ(run->exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run->readAllStandardError().isEmpty());
    }
}

// The options of each face, as `--help` lists them after "QuillonMeter --FACE" (and on the
// lines that carry on its entry) and as the manual page's synopsis lists them after ".B \-\-FACE".
using FaceOptions = std::map<std::string, std::set<std::string>>;

FaceOptions OptionsInUsage(const std::string& usage) {
    FaceOptions faces;
    std::string face;
    const std::regex option("--[a-z][a-z-]*");
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t program = line.find("QuillonMeter");
        if (program != std::string::npos) {
            std::smatch first;
            const std::string rest = line.substr(program);
            face = std::regex_search(rest, first, std::regex(R"(^QuillonMeter (--[a-z-]+))")) ? first[1].str()
                                                                                              : "";
        } else if (line.rfind("  ", 0) != 0) {
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator();
             ++it) {
            faces[face].insert(it->str());
        }
    }
    return faces;
}

FaceOptions OptionsInSynopsis(const std::string& page) {
    FaceOptions faces;
    const std::size_t start = page.find(".SH SYNOPSIS");
    const std::size_t end = page.find(".SH", start + 1);
    std::istringstream lines(page.substr(start, end - start));
    std::string face;
    bool first = false;
    const std::regex option(R"(\\-\\-([a-z][a-z\\-]*))");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SY", 0) == 0) {
            face.clear();
            first = true;
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator();
             ++it) {
            std::string name = "--" + std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-");
            if (first && line.rfind(".B ", 0) == 0) {
                face = name;
            }
            faces[face].insert(name);
        }
        first = first && line.rfind(".B ", 0) != 0 && line.rfind(".OP", 0) != 0;
    }
    return faces;
}

TEST_F(HeadlessRunTest, HelpListsEveryFacesOptionsAsTheManualPageDoes) {
    const ProgramRun::Result help = ProgramRun::Run({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::ifstream page(QM_MAN_PAGE);
    ASSERT_TRUE(page) << QM_MAN_PAGE;
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const FaceOptions usage = OptionsInUsage((help.out + help.err).toStdString());
    const FaceOptions synopsis = OptionsInSynopsis(text);
    EXPECT_GE(usage.size(), 10u);
    for (const auto& [face, options] : synopsis) {
        SCOPED_TRACE(face.empty() ? std::string("the window") : face);
        ASSERT_TRUE(usage.count(face));
        EXPECT_EQ(usage.at(face), options);
    }
    EXPECT_EQ(usage.size(), synopsis.size());
}

}  // namespace
}  // namespace qm::app
