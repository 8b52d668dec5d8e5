/*
 * Maps figures to their names and back, both ways through one switch, so that the two directions
 * cannot disagree.
 */
#include "measure/FigureName.h"

namespace qm::measure {

std::string_view FigureName(Figure figure) {
    switch (figure) {
        case Figure::kIdleNoise:
            return "idle-noise";
        case Figure::kCrosstalk:
            return "crosstalk";
        case Figure::kChannelMatch:
            return "channel-match";
        case Figure::kLinearity:
            return "linearity";
        case Figure::kDynamicRange:
            break;
    }
    return "dynamic-range";
}

std::optional<Figure> ParseFigure(std::string_view name) {
    // The match is exact, letter case included; a figure left out of kFigures would have a name
    // but could not be parsed.
    for (const Figure figure : kFigures) {
        if (name == FigureName(figure)) {
            return figure;
        }
    }
    return std::nullopt;
}

bool FigureIsCurve(Figure figure) {
    return figure == Figure::kCrosstalk || figure == Figure::kChannelMatch || figure == Figure::kLinearity;
}

}  // namespace qm::measure
