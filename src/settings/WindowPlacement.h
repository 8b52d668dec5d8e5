#pragma once
// Where a window opens and how its position is kept between runs. All positions and sizes
// are in twips (1440 per inch); the caller gives the screen's and the window's sizes, so
// nothing here needs a screen.

#include <cstdint>
#include <string_view>

#include "settings/SettingsStore.h"

namespace qm::settings {

struct TwipSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowPosition {
    std::int32_t left = 0;
    std::int32_t top = 0;
};

// A window whose bottom edge would come closer than this to the screen's bottom edge is
// placed flush with it.
inline constexpr std::int32_t kBottomMarginTwips = 50;

// The position to give the window `windowName` that is being opened: the stored one, pulled
// back so that the window's right and bottom edges lie on the screen; centred on the screen
// when either stored coordinate is -1 or missing. A stored negative position is kept (no
// lower bound).
WindowPosition GetWindowPosition(const SettingsStore& store, std::string_view windowName, TwipSize screen,
                                 TwipSize window);

// Stores the position of the window `windowName` as it closes; a negative coordinate is
// stored as 0.
void SaveWindowPosition(SettingsStore& store, std::string_view windowName, std::int32_t top,
                        std::int32_t left);

// Conversions between the window system's pixels and twips at `dotsPerInch` pixels per inch,
// rounded halves to even.
std::int32_t TwipsFromPixels(double pixels, double dotsPerInch);
std::int32_t PixelsFromTwips(double twips, double dotsPerInch);

}  // namespace qm::settings
