/*
 * Checks where a window opens, given its stored position and the screen and window sizes, what is
 * stored when it closes, and the conversions between pixels and twips. The opening cases run from
 * a table, each on a fresh store, while the closing test saves a position and feeds it back into
 * the opening rule.
 */
#include "settings/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>

#include "settings/MemorySettingsStore.h"

namespace qm::settings {
namespace {

// A twip is 1/1440 inch, so at 96 dots per inch a pixel is 15 twips: 1280 * 15 = 19200 and 960 *
// 15 = 14400.
constexpr TwipSize kScreen{19200, 14400};  // 1280 x 960 pixels at 96 dots per inch
constexpr TwipSize kWindow{9000, 6000};

struct PlacementCase {
    const char* name;
    std::optional<const char*> left;  // stored texts; nullopt: key missing
    std::optional<const char*> top;
    TwipSize screen;
    TwipSize window;
    WindowPosition expected;
};

TEST(WindowPlacement, OpeningPositions) {
    // Centring gives (19200 - 9000) / 2 = 5100 and (14400 - 6000) / 2 = 4200. A bottom edge at
    // 8350 + 6000 = 14350 stays, but one twip more moves the window to 14400 - 6000 = 8400. The
    // edge rules also apply after centring: the oversized window is centred at -400, its right
    // edge at 19600 passes 19200, and it ends at 19200 - 20000 = -800.
    const PlacementCase cases[] = {
        {"first start: centred", std::nullopt, std::nullopt, kScreen, kWindow, {5100, 4200}},
        {"stored position kept", "300", "200", kScreen, kWindow, {300, 200}},
        {"left -1 centres both", "-1", "200", kScreen, kWindow, {5100, 4200}},
        {"top -1 centres both", "300", "-1", kScreen, kWindow, {5100, 4200}},
        {"not a number reads as -1", "abc", "200", kScreen, kWindow, {5100, 4200}},
        {"centre rounds half down to even", "-1", "-1", {15361, 14401}, {4000, 6000}, {5680, 4200}},
        {"centre rounds half up to even", "-1", "-1", {15363, 14403}, {4000, 6000}, {5682, 4202}},
        {"right edge on the screen edge stays", "10200", "200", kScreen, kWindow, {10200, 200}},
        {"off to the right pulled back", "10201", "200", kScreen, kWindow, {10200, 200}},
        {"far off to the right", "2147483647", "200", kScreen, kWindow, {10200, 200}},
        {"bottom within the margin stays", "300", "8350", kScreen, kWindow, {300, 8350}},
        {"bottom in the margin placed flush", "300", "8351", kScreen, kWindow, {300, 8400}},
        {"off the bottom placed flush", "300", "14000", kScreen, kWindow, {300, 8400}},
        {"negative position kept", "-500", "-300", kScreen, kWindow, {-500, -300}},
        {"window larger than the screen", "-1", "-1", kScreen, {20000, 16000}, {-800, -1600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsStore store;
        // A missing key is left unwritten instead of stored as empty text, so the first case
        // really exercises the default.
        if (c.left) {
            store.SaveSetting("Windows", "frmMain Left", *c.left);
        }
        if (c.top) {
            store.SaveSetting("Windows", "frmMain Top", *c.top);
        }
        const WindowPosition position = GetWindowPosition(store, "frmMain", c.screen, c.window);
        EXPECT_EQ(position.left, c.expected.left);
        EXPECT_EQ(position.top, c.expected.top);
    }
}

TEST(WindowPlacement, ClosingPositionsAreStoredNotBelowZero) {
    MemorySettingsStore store;
    // The top comes before the left in this call, the reverse of the order in WindowPosition; the
    // two different numbers would expose a swap.
    SaveWindowPosition(store, "frmDevices", 120, 345);
    EXPECT_EQ(store.GetSetting("Windows", "frmDevices Top", "?"), "120");
    EXPECT_EQ(store.GetSetting("Windows", "frmDevices Left", "?"), "345");

    // Negative values are raised to 0 on saving. A stored -1 would otherwise be taken as the
    // request to centre at the next opening.
    SaveWindowPosition(store, "frmSound", -15, -1);
    EXPECT_EQ(store.GetSetting("Windows", "frmSound Top", "?"), "0");
    EXPECT_EQ(store.GetSetting("Windows", "frmSound Left", "?"), "0");
    const WindowPosition position = GetWindowPosition(store, "frmSound", kScreen, kWindow);
    EXPECT_EQ(position.left, 0) << "a window closed at -1 does not open centred";
    EXPECT_EQ(position.top, 0);

    EXPECT_EQ(store.GetSetting("Windows", "frmMain Left", "none"), "none") << "other windows untouched";
}

TEST(WindowPlacement, PixelTwipConversions) {
    EXPECT_EQ(TwipsFromPixels(1280, 96), 19200);
    EXPECT_EQ(PixelsFromTwips(19200, 96), 1280);
    // At 120 dots per inch a pixel is 1440 / 120 = 12 twips.
    EXPECT_EQ(TwipsFromPixels(1, 120), 12);
    EXPECT_EQ(PixelsFromTwips(22.5, 96), 2);  // 1.5 pixels, halves to even
    EXPECT_EQ(PixelsFromTwips(37.5, 96), 2);  // 2.5 pixels
}

}  // namespace
}  // namespace qm::settings
