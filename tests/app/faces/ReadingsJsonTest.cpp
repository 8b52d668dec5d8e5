// The readings' JSON line is valid UTF-8 whatever bytes a caption holds; each channel's
// object says whether another tone plays; the readings' invariants catch a broken object.

#include "app/faces/ReadingsJson.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "engine/PlainMeterControls.h"
#include "support/ReadingInvariants.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

// One byte string to feed in and what the line must hold for it. The output is compared with the
// raw line, so it is written as escaped JSON text, not as the decoded value.
struct TextCase {
    const char* name;
    std::string in;
    std::string out;  // the JSON string's content
};

TEST(ReadingsJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // U+FFFD, the replacement character, as its three UTF-8 bytes.
    const std::string r = "\xEF\xBF\xBD";
    // Each offending byte gets its own replacement, not each broken sequence: the two bytes of the
    // overlong slash give two, the three of the surrogate give three. The stray continuation is
    // split into two literals because a hex escape would otherwise take the following "b" as
    // another digit.
    const TextCase cases[] = {
        {"plain", "1000", "1000"},
        {"valid multi-byte", "\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5",
         "\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"invalid byte", "\xFF", r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut off at the end", "1000\xE6\x97", "1000" + r + r},
        {"quote and control", "\"\x01", "\\\"\\u0001"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine::PlainMeterControls controls;
        controls.SetTxtFreqText(c.in);
        // The same bytes go in twice, as the control's frequency text and as the input argument,
        // so both routes into the line are exercised.
        const std::string line = ReadingsJson(1, false, 0, controls, c.in, "", "24");
        // Searched in the raw line, since parsing would undo the escapes that the last case
        // expects.
        EXPECT_NE(line.find("\"frequency\":\"" + c.out + "\""), std::string::npos) << line;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        // The input text is checked through the frequency: after decoding, both must give the same
        // string.
        EXPECT_EQ(doc.object()["input"].toString().toStdString(),
                  doc.object()["frequency"].toString().toStdString());
        EXPECT_EQ(doc.object()["format"].toString().toStdString(), "24");
    }
}

// "multitone" follows "settled" once, true while another tone plays; a channel without a
// tone holds nulls and passes the invariants as a line with readings does.
TEST(ReadingsJson, EachChannelSaysWhetherAnotherTonePlays) {
    // The values must agree with each other: THD+N of -27 dB is about 4.47 %, SINAD is its
    // opposite, and the noise lies 37 dB below the fundamental (-40 against -3 dBFS), so under
    // THD+N.
    engine::ChannelReadings pair;
    pair.fundamentalHz = 60.0;
    pair.fundamentalDbfs = -3.0;
    pair.harmonicsDbc[0] = -90.0;
    pair.thdPercent = 100.0 * std::pow(10.0, -90.0 / 20.0);
    pair.noiseDbfs = -40.0;
    pair.thdnPercent = 100.0 * std::pow(10.0, -27.0 / 20.0);
    pair.thdnDb = -27.0;
    pair.sinadDb = 27.0;
    pair.snrDb = 27.0;
    pair.enob = 4.2;
    pair.multitone = true;
    const engine::ChannelReadings none;
    engine::PlainMeterControls controls;
    const std::string line = ReadingsJson(1, false, 0, controls, "", "", "16", &pair, &none);
    const nlohmann::json json = test::ParseStrictJson(line);
    EXPECT_EQ(json["left"]["multitone"], true);
    EXPECT_EQ(json["right"]["multitone"], false);
    // Order is checked in the text because nlohmann::json sorts its keys. The right channel's
    // multitone is false, so this match can come from the left alone.
    EXPECT_NE(line.find(R"("settled":true,"multitone":true)"), std::string::npos) << line;
}

struct BrokenCase {
    const char* name;
    const char* channel;  // a channel's object, in a line of format "24"
    // Part of the failure message the helper must give.
    const char* says;
};

// Each object breaks one invariant; the helper reports it (and only through the test).
TEST(ReadingInvariants, CatchEveryBrokenReading) {
    // The shared start of each object. It ends in a comma so that a case's fields can follow
    // directly. With the fundamental at -12 dBFS, noise of -120 dBFS is -108 dB relative to it,
    // which is above the second case's THD+N of -120 dB.
    const std::string good =
        R"("fundamental_hz":1000,"fundamental_dbfs":-12,"harmonics_dbc":[-100,null,null,null,null,null,null,null],)";
    const BrokenCase cases[] = {
        {"THD+N below THD",
         R"("thd_percent":0.001,"noise_dbfs":-140,"thdn_percent":0.0005,"thdn_db":-106.021,"sinad_db":106.021,"enob":20)",
         "THD+N below THD"},
        {"THD+N below the noise",
         R"("thd_percent":0.00001,"noise_dbfs":-120,"thdn_percent":0.0001,"thdn_db":-120,"sinad_db":120,"enob":18)",
         "below the noise"},
        {"SINAD not -THD+N",
         R"("thd_percent":0.00001,"noise_dbfs":-140,"thdn_percent":0.0001,"thdn_db":-120,"sinad_db":120.1,"enob":18)",
         "SINAD is not -THD+N"},
        {"ENOB above 25 bits from a 24-bit stream",
         R"("thd_percent":0.0000001,"noise_dbfs":-180,"thdn_percent":0.000001,"thdn_db":-160,"sinad_db":160,"enob":25.9)",
         "ENOB above"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json line =
            nlohmann::json::parse(std::string(R"({"format":"24","left":{)") + good + c.channel + "}}");
        ::testing::TestPartResultArray failures;
        {
            // While this reporter lives, failures raised on this thread go into the array instead
            // of failing the test. The inner block ends its life before the assertions below,
            // which must report normally.
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            test::ExpectReadingInvariantsIn(line);
        }
        // Exactly one failure shows that the object breaks no second rule. It must be an ASSERT,
        // as reading result 0 of an empty array aborts the program.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.says), std::string::npos)
            << failures.GetTestPartResult(0).message();
    }
    // Nothing measured is null: a THD of 0 without a harmonic, a SINAD without a fundamental.
    for (
        const char* line :
        {R"({"left":{"fundamental_hz":15000,"harmonics_dbc":[null,null,null,null,null,null,null,null],"thd_percent":0,"thdn_db":-90,"sinad_db":90}})",
         R"({"left":{"fundamental_hz":null,"thd_percent":null,"thdn_db":null,"sinad_db":90}})"}) {
        ::testing::TestPartResultArray failures;
        {
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            test::ExpectReadingInvariantsIn(nlohmann::json::parse(line));
        }
        // At least one rather than exactly one, since a null can clash with more than one other
        // reading.
        EXPECT_GE(failures.size(), 1) << line;
    }
}

}  // namespace
}  // namespace qm::app
