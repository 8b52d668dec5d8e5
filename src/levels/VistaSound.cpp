#include "levels/VistaSound.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/NumberText.h"

namespace qm::levels {
namespace {

enum class FieldType { kLevel, kSwitch, kTone };

// The fields in their order, with their type.
constexpr FieldType kFields[] = {
    FieldType::kLevel,  FieldType::kSwitch, FieldType::kLevel,  FieldType::kSwitch, FieldType::kLevel,
    FieldType::kSwitch, FieldType::kSwitch, FieldType::kSwitch, FieldType::kTone,   FieldType::kTone,
    FieldType::kTone,   FieldType::kLevel,  FieldType::kLevel,
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

std::string ToneText(double db) {
    std::string text = NumberText(db);
    std::erase(text, ' ');
    return text;
}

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

std::optional<double> ToneValue(std::string_view text) {
    return ParseDecimal(text);
}

// Calls field `index`'s setter with `text`; false when the text is not of the field's type.
bool ApplyField(const EndpointLevels& l, int index, std::string_view text) {
    std::int32_t s = 0;
    switch (kFields[index]) {
        case FieldType::kLevel: {
            const auto v = WholeNumberValue(text);
            if (!v) {
                return false;
            }
            switch (index) {
                case 0:
                    l.SetMasterVolume(*v, s);
                    break;
                case 2:
                    l.SetLinePlayBack(*v, s);
                    break;
                case 4:
                    l.SetMicPlayBack(*v, s);
                    break;
                case 11:
                    l.SetMicRecordVolume(*v, s);
                    break;
                default:
                    l.SetLineRecordVolume(*v, s);
                    break;
            }
            return true;
        }
        case FieldType::kSwitch: {
            const auto v = SwitchValue(text);
            if (!v) {
                return false;
            }
            switch (index) {
                case 1:
                    l.SetMasterMute(*v ? 1 : 0, s);
                    break;
                case 3:
                    l.SetLinePlayBackMute(*v, s);
                    break;
                case 5:
                    l.SetMicPlayBackMute(*v, s);
                    break;
                case 6:
                    l.SetMicBoost(*v, s);
                    break;
                default:
                    l.SetNoMonitor(*v, s);
                    break;
            }
            return true;
        }
        case FieldType::kTone: {
            const auto v = ToneValue(text);
            if (!v) {
                return false;
            }
            switch (index) {
                case 8:
                    l.SetBass(*v, s);
                    break;
                case 9:
                    l.SetMidRange(*v, s);
                    break;
                default:
                    l.SetTreble(*v, s);
                    break;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ReadEndpointLevels(const EndpointLevels& l) {
    std::int32_t s = 0;
    const auto boolText = [](bool on) { return std::string(BoolText(on)); };
    const std::string fields[] = {
        std::to_string(l.GetMasterVolume(s)),
        boolText(l.GetMasterMute(s)),
        std::to_string(l.GetLinePlayBack(s)),
        boolText(l.GetLinePlayBackMute(s)),
        std::to_string(l.GetMicPlayBack(s)),
        boolText(l.GetMicPlayBackMute(s)),
        boolText(l.GetMicBoost(s)),
        boolText(l.GetNoMonitor(s)),
        ToneText(l.GetBass(s)),
        ToneText(l.GetMidRange(s)),
        ToneText(l.GetTreble(s)),
        std::to_string(l.GetMicRecordVolume(s)),
        std::to_string(l.GetLineRecordVolume(s)),
    };
    std::string text;
    for (const std::string& field : fields) {
        text += field;
        text += ',';
    }
    return text;
}

int ApplyEndpointLevels(const EndpointLevels& library, std::string_view text) {
    int applied = 0;
    std::size_t start = 0;
    for (int index = 0; index < kFieldCount; ++index) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        if (ApplyField(library, index, text.substr(start, comma - start))) {
            ++applied;
        }
        start = comma + 1;
    }
    return applied;
}

}  // namespace qm::levels
