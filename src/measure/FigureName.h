#pragma once
// The converter's standard figures by name, as the command line, the remote interface and the
// test plans ask for them. Plain C++, no engine.

#include <optional>
#include <string_view>

namespace qm::measure {

enum class Figure { kDynamicRange, kIdleNoise, kCrosstalk, kChannelMatch, kLinearity };
inline constexpr Figure kFigures[] = {Figure::kDynamicRange, Figure::kIdleNoise, Figure::kCrosstalk,
                                      Figure::kChannelMatch, Figure::kLinearity};

// "dynamic-range", "idle-noise", "crosstalk", "channel-match", "linearity".
std::string_view FigureName(Figure figure);
std::optional<Figure> ParseFigure(std::string_view name);
// True for the figures that give a curve (rows) rather than one value per channel.
bool FigureIsCurve(Figure figure);

}  // namespace qm::measure
