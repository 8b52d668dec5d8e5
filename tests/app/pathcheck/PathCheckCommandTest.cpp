// QuillonMeter --check-path as a separate process on the built-in loopback card: a perfect
// model is bit-exact with the card's delay, at 16 and 24 bits and in 32-bit float, the default model is not
// but keeps its gain and routing, a card that gives nothing back ends with code 1, and wrong arguments with
// code 2.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

class PathCheckCommandTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    using ProgramRun::Run;  // not the test's own
    void SetUp() override { test::App(); }

    // The built-in card at 48000 Hz with the model `model` (empty: the default), its streams
    // in `format` (empty: as stored settings without one have them, 16-bit).
    void UseCard(const std::string& model, const std::string& format = "") {
        QFile::remove(settingsPath);
        ChooseBuiltInCard();
        settings::QtSettingsStore store(settingsPath.toStdString());
        if (!model.empty()) {
            store.SaveSetting("SoundCard", "LoopbackModel", model);
        }
        if (!format.empty()) {
            store.SaveSetting("SoundCard", "SampleFormat", format);
        }
    }

    // The findings as a strict reader takes them: one object, no key twice.
    static QJsonObject Json(const QByteArray& out) {
        qm::test::ParseFaceJson(out.trimmed().toStdString(),
                                "check-path");  // throws, failing the test, where it refuses
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(out.trimmed(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        return doc.object();
    }
};

TEST_F(PathCheckCommandTest, APerfectCardIsBitExactWithTheCardsDelay) {
    // Gain 0 dB, harmonics and noise 400 dB down: nothing the 16 bits can carry.
    UseCard("0,-400,-400,-400,0,0,0");
    const Result r = Run({"--check-path", "--settings", settingsPath});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject f = Json(r.out);
    EXPECT_TRUE(f["bit_exact"].toBool());
    EXPECT_EQ(f["gain_db"]["left"].toDouble(), 0.0);
    EXPECT_EQ(f["gain_db"]["right"].toDouble(), 0.0);
    EXPECT_EQ(f["channels"].toString(), "straight");
    EXPECT_FALSE(f["resampled"].toBool());
    EXPECT_EQ(f["drift_ppm"].toDouble(), 0.0);
    // The card itself adds no delay: the play ring's seven blocks of 2048 frames.
    EXPECT_EQ(f["latency_frames"].toInt(), 7 * 2048);
    EXPECT_EQ(f["sample_rate"].toInt(), 48000);
    EXPECT_EQ(f["verdict"].toString(), "The path is bit-exact: readings measure the device alone.");
}

// The wider streams play a sequence on the 24-bit grid, which the perfect card carries to the
// last bit in either format.
TEST_F(PathCheckCommandTest, APerfectCardIsBitExactInTheWiderFormats) {
    for (const char* format : {"24", "32f"}) {
        SCOPED_TRACE(format);
        UseCard("0,-400,-400,-400,0,0,0", format);
        const Result r = Run({"--check-path", "--settings", settingsPath});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject f = Json(r.out);
        EXPECT_EQ(f["format"].toString(), format);
        EXPECT_TRUE(f["bit_exact"].toBool()) << r.out.toStdString();
        ASSERT_TRUE(f.contains("truncated_to_bits"));
        EXPECT_TRUE(f["truncated_to_bits"].isNull());
        EXPECT_EQ(f["gain_db"]["left"].toDouble(), 0.0);
        EXPECT_EQ(f["latency_frames"].toInt(), 7 * 2048);
        EXPECT_TRUE(f["dc_dbfs"]["left"].isNull());
        EXPECT_TRUE(f["residual_db"]["left"].isNull());
        EXPECT_EQ(f["verdict"].toString(), "The path is bit-exact: readings measure the device alone.");
    }
}

TEST_F(PathCheckCommandTest, TheDefaultCardIsNotBitExactButKeepsItsGainAndChannels) {
    UseCard("-3,-80,-90,-100,0,0,0");  // no filters: their phase would read as resampling
    const Result r = Run({"--check-path", "--settings", settingsPath});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject f = Json(r.out);
    EXPECT_FALSE(f["bit_exact"].toBool());
    EXPECT_NEAR(f["gain_db"]["left"].toDouble(), -3.0, 0.01);
    EXPECT_NEAR(f["gain_db"]["right"].toDouble(), -3.0, 0.01);
    EXPECT_EQ(f["channels"].toString(), "straight");
    EXPECT_FALSE(f["resampled"].toBool());
    for (const char* key : {"latency_frames", "bit_exact", "truncated_to_bits", "gain_db", "resampled",
                            "drift_ppm", "channels", "polarity", "crosstalk_db", "dc_dbfs", "verdict"}) {
        EXPECT_TRUE(f.contains(key)) << key;
    }

    UseCard("");  // the default model: 0 dB
    const Result d = Run({"--check-path", "--settings", settingsPath});
    ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
    const QJsonObject g = Json(d.out);
    EXPECT_FALSE(g["bit_exact"].toBool());
    EXPECT_NEAR(g["gain_db"]["left"].toDouble(), 0.0, 0.01);
    EXPECT_EQ(g["channels"].toString(), "straight");
}

// The card's default model and a 10 Hz high-pass alone block DC and add none: the check reads
// none on either channel.
TEST_F(PathCheckCommandTest, ACardThatBlocksDcReadsNone) {
    struct Case {
        const char* model;  // empty: the default
        const char* rateIndex;
    };
    for (const Case& t : {Case{"", "0"}, Case{"0,-400,-400,-400,10,0,0", "5"}}) {  // 48000, 8000 Hz
        SCOPED_TRACE(std::string(t.model) + " at rate " + t.rateIndex);
        UseCard(t.model);
        settings::QtSettingsStore(settingsPath.toStdString())
            .SaveSetting("SoundCard", "SampleRate", t.rateIndex);
        const Result r = Run({"--check-path", "--settings", settingsPath});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject f = Json(r.out);
        EXPECT_TRUE(f["dc_dbfs"]["left"].isNull()) << r.out.toStdString();
        EXPECT_TRUE(f["dc_dbfs"]["right"].isNull()) << r.out.toStdString();
        EXPECT_NEAR(f["gain_db"]["left"].toDouble(), 0.0, 0.01);
    }
}

// The findings hold negative fractions (-3.0103 dB): the same bytes in a decimal-comma locale.
TEST_F(PathCheckCommandTest, TheSameFindingsInEveryLocale) {
    if (!qm::test::HasDecimalCommaLocale()) {
        GTEST_SKIP() << qm::test::kDecimalCommaLocale
                     << " is not installed (scripts/install-deps.sh makes it)";
    }
    UseCard("-3.0103,-400,-400,-400,0,0,0");
    const Result plain = Run({"--check-path", "--settings", settingsPath});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    extraEnvironment.insert("LC_ALL", qm::test::kDecimalCommaLocale);
    const Result comma = Run({"--check-path", "--settings", settingsPath});
    ASSERT_EQ(comma.exitCode, 0) << comma.err.toStdString();
    EXPECT_EQ(comma.out.toStdString(), plain.out.toStdString());
    const QJsonObject f = Json(comma.out);
    EXPECT_NEAR(f["gain_db"]["left"].toDouble(), -3.0103, 0.001);
}

TEST_F(PathCheckCommandTest, NothingComingBackEndsWithCodeOneAndSaysSo) {
    UseCard("-400,-400,-400,-400");
    const Result r = Run({"--check-path", "--settings", settingsPath});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("no signal came back within 3 s")) << r.err.toStdString();
}

TEST_F(PathCheckCommandTest, WrongArgumentsEndWithCodeTwo) {
    for (const QStringList& args :
         {QStringList{"--check-path", "--headless", "3"}, QStringList{"--check-path", "--settings"},
          QStringList{"--check-path", "--bogus"}, QStringList{"--check-path", "--check-path"},
          QStringList{"--check-path", "--settings", "a.ini", "--settings", "b.ini"},
          QStringList{"--check-path", "--os-major", "0x6"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("QuillonMeter: ")) << r.err.toStdString();
    }
}

}  // namespace
}  // namespace qm::app
