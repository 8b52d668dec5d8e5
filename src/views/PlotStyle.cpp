/*
 * Holds one theme flag for the whole program and answers with colours, scale steps and label
 * texts. Each colour is worked out from the flag at the moment of the call, so a switch reaches
 * whatever is painted afterwards, while a picture painted earlier keeps its old colours until its
 * owner sees that the generation has moved on. The steps and texts depend on their arguments
 * alone.
 */
#include "views/PlotStyle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm::views {

namespace {

bool dark = false;
int generation = 0;

}  // namespace

void SetDarkPlots(bool on) {
    // Setting the theme already in force leaves the generation alone, so kept pictures are not
    // rebuilt for nothing.
    if (on != dark) {
        dark = on;
        ++generation;
    }
}
bool DarkPlots() {
    return dark;
}
int PlotThemeGeneration() {
    return generation;
}

// On the dark ground the channels in lighter tones of the same hues.
QColor ChannelColor(int channel) {
    if (dark) {
        return channel == kRightChannel ? QColor(0xFF, 0x70, 0x60) : QColor(0x6A, 0xA8, 0xFF);
    }
    return channel == kRightChannel ? QColor(0xC0, 0x30, 0x28) : QColor(0x1C, 0x5C, 0xC4);
}
QColor SeriesColor(int channel, int shade) {
    // Left: blue, teal, violet, green; right: red, orange, magenta, brown (gold on the dark).
    static constexpr std::array<std::array<QRgb, kSeriesShades>, 2> kLight{{
        {0x1C5CC4, 0x14969F, 0x6E3CBE, 0x288C3C},
        {0xC03028, 0xE17814, 0xBE288C, 0x8C5A1E},
    }};
    static constexpr std::array<std::array<QRgb, kSeriesShades>, 2> kDark{{
        {0x6AA8FF, 0x4FD6D0, 0xB48CFF, 0x7CD96C},
        {0xFF7060, 0xFFB050, 0xFF78C8, 0xD8B870},
    }};
    // Row 1 is the right channel, row 0 any other number. A shade outside the table is clamped: 7
    // gives the fourth colour, -1 the first.
    const auto c = static_cast<std::size_t>(channel == kRightChannel);
    const auto i = static_cast<std::size_t>(std::clamp(shade, 0, kSeriesShades - 1));
    return QColor(dark ? kDark[c][i] : kLight[c][i]);
}

QColor OnPlotGround(const QColor& lightThemeColor) {
    if (!dark) {
        return lightThemeColor;
    }
    float h = 0.0f;
    float s = 0.0f;
    float l = 0.0f;
    float a = 0.0f;
    lightThemeColor.getHslF(&h, &s, &l, &a);
    // A lightness of 0.30 is raised to 0.68, one of 0.80 stays; alpha is kept.
    return QColor::fromHslF(h, s, std::max(l, 0.68f), a);
}

QColor PlotGround(const QPalette& palette) {
    return dark ? QColor(0x24, 0x26, 0x2A) : palette.color(QPalette::Window);
}
QColor PlotText(const QPalette& palette) {
    return dark ? QColor(0xE4, 0xE4, 0xE4) : palette.color(QPalette::WindowText);
}
QColor PanelColor() {
    return dark ? QColor(0x14, 0x16, 0x1A) : QColor(0xFC, 0xFC, 0xFA);
}
QColor GridColor() {
    return dark ? QColor(0x55, 0x5A, 0x64) : QColor(0xB8, 0xBC, 0xC4);
}
QColor MinorGridColor() {
    return dark ? QColor(0x30, 0x34, 0x3A) : QColor(0xE2, 0xE4, 0xE8);
}
QColor InkColor() {
    return dark ? QColor(0xE4, 0xE4, 0xE4) : QColor(0x20, 0x20, 0x20);
}
QColor ShadeColor() {
    return dark ? QColor(0x34, 0x36, 0x3C) : QColor(232, 232, 232);
}

namespace {

constexpr std::array<double, 3> kSteps{1.0, 2.0, 5.0};

}  // namespace

// Tries 1, 2 and 5 times the power of ten below the value: 37 gives 50, while 70 passes all three
// and gives 100. NaN and infinity also give 0, so a caller that steps by the result needs its own
// lower bound.
double NiceAbove(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 0.0;
    }
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : kSteps) {
        // A part in a billion absorbs the rounding of log10 and pow.
        if (step * decade >= value * (1.0 - 1e-9)) {
            return step * decade;
        }
    }
    return 10.0 * decade;
}

double NiceBelow(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 0.0;
    }
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    double best = decade;
    // No early exit: the last step that fits wins, so 70 gives 50.
    for (const double step : kSteps) {
        if (step * decade <= value * (1.0 + 1e-9)) {
            best = step * decade;
        }
    }
    // If log10 rounds just under a whole number, the decade is one too low, and 1000 would
    // otherwise come out as 500.
    if (10.0 * decade <= value * (1.0 + 1e-9)) {
        best = 10.0 * decade;
    }
    return best;
}

QString FrequencyText(double hz, int decimals) {
    if (std::abs(hz) >= 10000.0) {
        return QString("%1 kHz").arg(hz / 1000.0, 0, 'f', decimals);
    }
    return QString("%1 Hz").arg(hz, 0, 'f', decimals);
}

QString DecadeText(double hz) {
    if (hz >= 1000.0) {
        return QString("%1 kHz").arg(hz / 1000.0, 0, 'g', 6);
    }
    // The 'g' format drops trailing zeros: 100 reads "100 Hz", not "100.000 Hz".
    return QString("%1 Hz").arg(hz, 0, 'g', 6);
}

QString LevelText(double db, int decimals) {
    QString text = QString::number(db, 'f', decimals);
    if (text.startsWith('-')) {
        text.replace(0, 1, QChar(0x2212));
    }
    return text;
}

}  // namespace qm::views
