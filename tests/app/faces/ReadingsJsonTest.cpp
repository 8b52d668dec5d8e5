// The readings' JSON line is valid UTF-8 whatever bytes a caption holds.

#include "app/faces/ReadingsJson.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "engine/PlainMeterControls.h"

namespace qm::app {
namespace {

// Puts captions that hold broken or awkward bytes through ReadingsJson and checks the line it
// returns. Each row passes the same bytes as the frequency caption and as the input argument,
// compares the raw text with the expected content, then parses the line with Qt and checks that
// both fields decode alike.
struct TextCase {
    const char* name;
    std::string in;
    std::string out;  // the JSON string's content
};

TEST(ReadingsJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    // A malformed sequence costs one replacement character per byte, not one per sequence: the
    // three surrogate bytes ED A0 80 expect three.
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
        const std::string line = ReadingsJson(1, false, 0, controls, c.in, "", "24");
        // Searched in the raw line because parsing would undo the escapes that the last row
        // expects.
        EXPECT_NE(line.find("\"frequency\":\"" + c.out + "\""), std::string::npos) << line;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_EQ(doc.object()["input"].toString().toStdString(),
                  doc.object()["frequency"].toString().toStdString());
        EXPECT_EQ(doc.object()["format"].toString().toStdString(), "24");
    }
}

}  // namespace
}  // namespace qm::app
