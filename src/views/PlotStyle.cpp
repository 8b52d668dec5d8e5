/*
 * Fixed colours, 1-2-5 rounding and number texts, all free functions without state. Rounding up
 * serves ranges that must contain a value, rounding down serves factors that must not exceed one.
 */
#include "views/PlotStyle.h"

#include <array>
#include <cmath>

namespace qm::views {

QColor ChannelColor(int channel) {
    return channel == kRightChannel ? QColor(0xC0, 0x30, 0x28) : QColor(0x1C, 0x5C, 0xC4);
}
QColor PanelColor() {
    return {0xFC, 0xFC, 0xFA};
}
QColor GridColor() {
    return {0xB8, 0xBC, 0xC4};
}
QColor MinorGridColor() {
    return {0xE2, 0xE4, 0xE8};
}
QColor InkColor() {
    return {0x20, 0x20, 0x20};
}

namespace {

constexpr std::array<double, 3> kSteps{1.0, 2.0, 5.0};

}  // namespace

// 0.3 has the decade 0.1 and gives 0.5; 0.7 passes all three steps and gives the next decade, 1.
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
    for (const double step : kSteps) {
        if (step * decade <= value * (1.0 + 1e-9)) {
            best = step * decade;
        }
    }
    // Reached when log10 of a power of ten rounds to just under a whole number: floor then picks
    // the decade below, and ten times that is the value itself.
    if (10.0 * decade <= value * (1.0 + 1e-9)) {
        best = 10.0 * decade;
    }
    return best;
}

QString FrequencyText(double hz, int decimals) {
    // The unit is chosen before rounding, so 9999.999 with two decimals reads "10000.00 Hz".
    if (std::abs(hz) >= 10000.0) {
        return QString("%1 kHz").arg(hz / 1000.0, 0, 'f', decimals);
    }
    return QString("%1 Hz").arg(hz, 0, 'f', decimals);
}

QString DecadeText(double hz) {
    if (hz >= 1000.0) {
        return QString("%1 kHz").arg(hz / 1000.0, 0, 'g', 6);
    }
    return QString("%1 Hz").arg(hz, 0, 'g', 6);
}

QString LevelText(double db, int decimals) {
    QString text = QString::number(db, 'f', decimals);
    // In 'f' format a minus can stand only at the front, so replacing one character is enough.
    if (text.startsWith('-')) {
        text.replace(0, 1, QChar(0x2212));
    }
    return text;
}

}  // namespace qm::views
