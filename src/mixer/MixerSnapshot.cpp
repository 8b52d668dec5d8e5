/*
 * Turns the values of a device's controls into one text and writes such a text back to a device.
 * Taking a snapshot walks the layout in order and reads each control. Applying one splits the text
 * at its separators first and unescapes the names afterwards, so a separator inside a name cannot
 * break an entry apart. Each entry is looked up by name in the present layout and checked
 * completely before its write, so a bad entry changes nothing on the device.
 */
#include "mixer/MixerSnapshot.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "common/NumberText.h"

namespace qm::mixer {
namespace {

constexpr std::string_view kHeader = "QMMIXER1";

// The percent sign is reserved too, so that a name holding one comes back unchanged: "50%" is
// written as "50%25".
bool Reserved(char c) {
    return c == '%' || c == '|' || c == '/' || c == '=' || c == ',';
}

std::string Escape(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        if (Reserved(c)) {
            out += '%';
            // The cast keeps the table index from going negative where char is signed. '/' is
            // 0x2F, so it becomes "%2F".
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must be there: in "a%2" the sign is at 1 and the size is 3, so the name is
        // refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no digit. "%2G" parses as 2 but ends one
        // character early, which the check of `end` catches.
        if (error != std::errc{} || end != text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// The parts are views into `text`, which must outlive them. Empty parts are kept and an empty text
// gives one empty part, so the result has at least one element.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// The match is exact, and the first item wins when a name occurs twice.
template <typename T>
std::int32_t IndexByName(const std::vector<T>& items, const std::string& name) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// The control an entry's path names, or nullopt.
std::optional<MixerIndexes> Find(const MixerLayout& layout, std::string_view path) {
    // Splitting comes before unescaping: "A%2FB/Line/Volume" has three parts, and its first name
    // then becomes "A/B".
    const std::vector<std::string_view> names = Split(path, '/');
    if (names.size() != 3) {
        return std::nullopt;
    }
    const auto destination = Unescape(names[0]);
    const auto line = Unescape(names[1]);
    const auto control = Unescape(names[2]);
    if (!destination || !line || !control) {
        return std::nullopt;
    }
    MixerIndexes at;
    at.destination = IndexByName(layout, *destination);
    if (at.destination < 0) {
        return std::nullopt;
    }
    const auto& lines = layout[static_cast<std::size_t>(at.destination)].lines;
    at.line = IndexByName(lines, *line);
    if (at.line < 0) {
        return std::nullopt;
    }
    at.control = IndexByName(lines[static_cast<std::size_t>(at.line)].controls, *control);
    if (at.control < 0) {
        return std::nullopt;
    }
    return at;
}

// Nothing is checked against the bounds here; `at` must come from Find on the same layout.
const MixerControlInfo& InfoAt(const MixerLayout& layout, const MixerIndexes& at) {
    return layout[static_cast<std::size_t>(at.destination)]
        .lines[static_cast<std::size_t>(at.line)]
        .controls[static_cast<std::size_t>(at.control)];
}

// The entry's values when each is a whole number in the control's range and there is one
// per channel.
std::optional<std::vector<std::int32_t>> Values(const MixerControlInfo& info, std::string_view text) {
    std::vector<std::int32_t> values;
    const std::int32_t max = info.isSwitch ? 1 : kMixerLevelMax;
    for (const std::string_view part : Split(text, ',')) {
        const std::optional<std::int64_t> value = ParseWhole(part, 0, max);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(static_cast<std::int32_t>(*value));
    }
    // A single value for a two-channel control is refused here, not spread over both channels.
    if (static_cast<std::int32_t>(values.size()) != info.channels) {
        return std::nullopt;
    }
    return values;
}

}  // namespace

// A MixerError from a read passes on to the caller, so a partial text is not returned.
std::string TakeMixerSnapshot(MixerDevice& device) {
    const MixerLayout& layout = device.Layout();
    std::string text(kHeader);
    for (std::size_t d = 0; d < layout.size(); ++d) {
        for (std::size_t l = 0; l < layout[d].lines.size(); ++l) {
            const MixerLineInfo& line = layout[d].lines[l];
            for (std::size_t c = 0; c < line.controls.size(); ++c) {
                const MixerIndexes at{static_cast<std::int32_t>(d), static_cast<std::int32_t>(l),
                                      static_cast<std::int32_t>(c)};
                text += '|';
                text += Escape(layout[d].name) + '/' + Escape(line.name) + '/' +
                        Escape(line.controls[c].name) + '=';
                // Values 100 and 200 end the entry as "=100,200".
                const std::vector<std::int32_t> values = device.Read(at);
                for (std::size_t ch = 0; ch < values.size(); ++ch) {
                    text += (ch == 0 ? "" : ",") + std::to_string(values[ch]);
                }
            }
        }
    }
    return text;
}

// Entries are written in the order of the text, so when a control is named twice the later value
// stays and both count. Only a failing write is caught; a MixerError from Layout reaches the
// caller.
int ApplyMixerSnapshot(MixerDevice& device, const std::string& text) {
    const std::vector<std::string_view> entries = Split(text, '|');
    // The header must match exactly and is checked before the device is touched.
    if (entries.front() != kHeader) {
        return 0;
    }
    const MixerLayout& layout = device.Layout();
    int applied = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // The first '=' ends the path, because one inside a name is escaped.
        const std::size_t equals = entries[i].find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto at = Find(layout, entries[i].substr(0, equals));
        if (!at) {
            continue;
        }
        const auto values = Values(InfoAt(layout, *at), entries[i].substr(equals + 1));
        if (!values) {
            continue;
        }
        try {
            device.Write(*at, *values);
            // Reached only when the write did not throw, so refused controls are not counted.
            ++applied;
        } catch (const MixerError&) {
            // A control the device refuses keeps its level; the other entries still apply.
        }
    }
    return applied;
}

}  // namespace qm::mixer
