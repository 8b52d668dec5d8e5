#pragma once
// What the plots share: the channels' colours, the plot panel's colours, the 1-2-5 steps of
// their scales and the texts of frequencies and levels.

#include <QColor>
#include <QPalette>
#include <QString>

namespace qm::views {

inline constexpr int kLeftChannel = 0;
inline constexpr int kRightChannel = 1;

// Every plot in a light theme (the default) or a dark one; a change counts up the theme's
// generation, which a plot that keeps a painted picture compares to know it is old. Window
// thread only: repaint the plots after a change.
void SetDarkPlots(bool dark);
bool DarkPlots();
int PlotThemeGeneration();

QColor ChannelColor(int channel);  // left blue, right red
// A sweep plot's curve of a channel in the current theme: the left's in cool hues, the right's
// in warm ones, `shade` 0 to 3 picking one of four (0 is the channel's own colour), so that
// curves of one channel that lie together (the orders of its harmonics) stay apart too.
inline constexpr int kSeriesShades = 4;
QColor SeriesColor(int channel, int shade);
// A colour chosen for the light ground as readable on the dark one: the same hue, lighter.
QColor OnPlotGround(const QColor& lightThemeColor);
// Around the plot (its axes' labels, its legend): the window's own colour in the light theme.
QColor PlotGround(const QPalette& palette);
// The texts around the plot: the window's text colour in the light theme.
QColor PlotText(const QPalette& palette);
QColor PanelColor();      // the plot's ground
QColor GridColor();       // decade and level lines
QColor MinorGridColor();  // the lines between decades
QColor InkColor();        // axis labels and texts
QColor ShadeColor();      // a part of an axis shaded for a note

// The smallest (largest) value of the series 1, 2, 5, 10, 20, ... times a power of ten at or
// above (at or below) a positive value; 0 for a value that is not positive.
double NiceAbove(double value);
double NiceBelow(double value);

// "950.0 Hz", "12.35 kHz" with `decimals` places; the axis's labels "10 Hz", "1 kHz",
// "22.05 kHz".
QString FrequencyText(double hz, int decimals);
QString DecadeText(double hz);
// A level with the typographic minus sign and `decimals` places: "\u221280.1".
QString LevelText(double db, int decimals);

}  // namespace qm::views
