/*
 * Turns the levels of the endpoint library into one text of comma-ended fields, and such a text
 * back into setter calls. Both directions walk kLevelAccessors, so the table's order alone ties a
 * field to its level, and the level's kind picks how the field is written and parsed. Nothing is
 * kept between calls: the record of set percentages comes from the caller.
 */
#include "levels/VistaSound.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/NumberText.h"

namespace qm::levels {
namespace {

std::string ToneText(double db) {
    std::string text = NumberText(db);
    std::erase(text, ' ');
    return text;
}

// nullopt keeps a damaged field apart from "False", so that it is skipped instead of switching the
// level off.
std::optional<bool> SwitchValue(std::string_view text) {
    const auto equal = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    };
    if (equal(text, "True")) {
        return true;
    }
    if (equal(text, "False")) {
        return false;
    }
    return std::nullopt;
}

// A stored tone level: the settings' own form of a number.
std::optional<double> ToneValue(std::string_view text) {
    return StoredNumberValue(text);
}

// The field's value from its text; nullopt when the text is not of the field's kind.
std::optional<double> FieldValue(LevelKind kind, std::string_view text) {
    switch (kind) {
        case LevelKind::kPercent:
            if (const auto v = WholeNumberValue(text)) {
                return *v;
            }
            return std::nullopt;
        case LevelKind::kSwitch:
            if (const auto v = SwitchValue(text)) {
                return *v ? 1.0 : 0.0;
            }
            return std::nullopt;
        case LevelKind::kTone:
            return ToneValue(text);
    }
    return std::nullopt;
}

std::string FieldText(LevelKind kind, double value) {
    switch (kind) {
        case LevelKind::kPercent:
            return std::to_string(static_cast<std::int32_t>(value));
        case LevelKind::kSwitch:
            return std::string(BoolText(value != 0.0));
        case LevelKind::kTone:
            return ToneText(value);
    }
    return {};
}

}  // namespace

std::string ReadEndpointLevels(const EndpointLevels& library) {
    return ReadProgramLevels(library, SetLevels{});
}

std::string ReadProgramLevels(const EndpointLevels& library, const SetLevels& set) {
    std::string text;
    for (const LevelAccessor& a : kLevelAccessors) {
        std::int32_t status = 0;
        double value = library.Get(a.level, status);
        const auto& noted = set[static_cast<std::size_t>(a.level)];
        // With 48 set and 47 read back, a reading of 47 is written as 48, while a reading of 60
        // stays 60. The status must be 0, or a failed getter's 0 would pass for a noted read-back
        // of 0.
        if (noted && status == 0 && static_cast<std::int32_t>(value) == noted->readBack) {
            value = noted->set;
        }
        text += FieldText(a.kind, value);
        text += ',';
    }
    return text;
}

int ApplyEndpointLevels(const EndpointLevels& library, std::string_view text) {
    int applied = 0;
    std::size_t start = 0;
    for (const LevelAccessor& a : kLevelAccessors) {
        // The last field needs its comma too: "75,False,5" applies 75 and False, drops the 5 and
        // returns 2.
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        if (const auto value = FieldValue(a.kind, text.substr(start, comma - start))) {
            std::int32_t status = 0;
            library.Set(a.level, *value, status);
            ++applied;
        }
        // Moves on even when the field was skipped, so the next one still meets its own accessor:
        // "75,x,50," sets the master and the line playback.
        start = comma + 1;
    }
    return applied;
}

}  // namespace qm::levels
