#include "common/ConsoleMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Control characters and bytes that are not UTF-8 become escapes, so that a message is one
// line and a terminal shows the path as it is; letters of any script stay as they are.
TEST(ConsoleMessage, ControlCharactersAreShownEscaped) {
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"plain /tmp/out.wav", "plain /tmp/out.wav"},
        {"a\nb", "a\\nb"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"Grüße, 音", "Grüße, 音"},
        {"back\\slash", "back\\slash"},
        // Bytes that are not UTF-8 (a stray byte, a cut sequence, an overlong form, a
        // surrogate, beyond U+10FFFF) are shown as bytes; C1 controls as code points.
        {"plan\xff.json", "plan\\xff.json"},
        {"cut \xc3", "cut \\xc3"},
        {"\xe2\x82 x", "\\xe2\\x82 x"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\u009b2J"},
        {"\xc2\xa0nbsp \xf0\x9f\x8e\xb5 \xef\xbf\xbf", "\xc2\xa0nbsp \xf0\x9f\x8e\xb5 \xef\xbf\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLine(c.text), c.line);
    }
}

}  // namespace
}  // namespace qm
