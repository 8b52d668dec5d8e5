#include "common/ConsoleMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Control characters become escapes, so that a message is one line and a terminal shows
// the path as it is; letters of any script stay as they are.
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLine(c.text), c.line);
    }
}

}  // namespace
}  // namespace qm
