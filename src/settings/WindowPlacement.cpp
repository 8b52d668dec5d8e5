/*
 * Works out where a window opens from its two stored coordinates, and converts between pixels and
 * twips. The arithmetic runs in wider types and is narrowed by ClampToInt32 at the end, so extreme
 * values saturate instead of wrapping.
 */
#include "settings/WindowPlacement.h"

#include <algorithm>

#include "common/NumberText.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::settings {
namespace {

constexpr double kTwipsPerInch = 1440.0;

std::int32_t ClampToInt32(double value) {
    // Clamping comes before the cast, so 3e9 becomes 2147483647.
    const std::int64_t rounded = RoundHalfEven(std::clamp(value, -2147483648.0, 2147483647.0));
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

WindowPosition GetWindowPosition(const SettingsStore& store, std::string_view windowName, TwipSize screen,
                                 TwipSize window) {
    // 64-bit arithmetic: a stored coordinate may be anything in the 32-bit range.
    std::int64_t left = ReadWholeNumber(store, WindowLeftKey(windowName));
    std::int64_t top = ReadWholeNumber(store, WindowTopKey(windowName));
    if (top == -1 || left == -1) {
        top = RoundHalfEven(screen.height / 2.0 - window.height / 2.0);
        left = RoundHalfEven(screen.width / 2.0 - window.width / 2.0);
    }
    // With a screen 12000 high and a window 4000 high the limit is 7950: a top of 7960 moves to
    // 8000, while 7950 stays.
    if (std::int64_t{screen.height} - (std::int64_t{window.height} + kBottomMarginTwips) < top) {
        top = std::int64_t{screen.height} - window.height;
    }
    if (std::int64_t{screen.width} - window.width < left) {
        left = std::int64_t{screen.width} - window.width;
    }
    return {ClampToInt32(static_cast<double>(left)), ClampToInt32(static_cast<double>(top))};
}

void SaveWindowPosition(SettingsStore& store, std::string_view windowName, std::int32_t top,
                        std::int32_t left) {
    // Storing 0 for negatives also keeps a real -1 out of the store, which GetWindowPosition would
    // take as the sign to centre the window.
    WriteWholeNumber(store, WindowLeftKey(windowName), std::max(left, 0));
    WriteWholeNumber(store, WindowTopKey(windowName), std::max(top, 0));
}

std::int32_t TwipsFromPixels(double pixels, double dotsPerInch) {
    return ClampToInt32(pixels * kTwipsPerInch / dotsPerInch);
}

std::int32_t PixelsFromTwips(double twips, double dotsPerInch) {
    return ClampToInt32(twips * dotsPerInch / kTwipsPerInch);
}

}  // namespace qm::settings
