#include "app/faces/ReadingsJson.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace qm::app {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`; 0 when it is not one
// (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut-off
// sequence).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range, narrowed where forms are excluded
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD, so the line is always valid JSON.
void AppendString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// A reading with a fixed number of decimals; null where it has no value.
void AppendNumber(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string_view digits = text;
    if (digits.starts_with('-') && digits.find_first_not_of("-0.") == std::string_view::npos) {
        digits.remove_prefix(1);  // a value that rounds to zero shows no sign
    }
    out += digits;
}

// Percentages down to a millionth of their value, in plain or exponent form.
void AppendPercent(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    out += text;
}

}  // namespace

std::string ChannelReadingsJson(const engine::ChannelReadings& r) {
    std::string out = "{\"fundamental_hz\":";
    AppendNumber(out, r.fundamentalHz, 4);
    out += ",\"fundamental_dbfs\":";
    AppendNumber(out, r.fundamentalDbfs, 3);
    out += ",\"harmonics_dbc\":[";
    for (std::size_t i = 0; i < r.harmonicsDbc.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendNumber(out, r.harmonicsDbc[i], 3);
    }
    out += "],\"thd_percent\":";
    AppendPercent(out, r.thdPercent);
    out += ",\"noise_dbfs\":";
    AppendNumber(out, r.noiseDbfs, 3);
    out += ",\"thdn_percent\":";
    AppendPercent(out, r.thdnPercent);
    out += ",\"thdn_db\":";
    AppendNumber(out, r.thdnDb, 3);
    out += ",\"sinad_db\":";
    AppendNumber(out, r.sinadDb, 3);
    out += ",\"snr_db\":";
    AppendNumber(out, r.snrDb, 3);
    out += ",\"enob\":";
    AppendNumber(out, r.enob, 3);
    out += ",\"settled\":";
    out += r.settled ? "true" : "false";
    out += '}';
    return out;
}

std::string WithChannelReadings(std::string line, const engine::ChannelReadings& left,
                                const engine::ChannelReadings& right) {
    if (!line.empty() && line.back() == '}') {
        line.pop_back();
    }
    line += ",\"left\":" + ChannelReadingsJson(left) + ",\"right\":" + ChannelReadingsJson(right) + '}';
    return line;
}

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, const engine::ChannelReadings* left,
                         const engine::ChannelReadings* right) {
    std::string out = "{\"block\":" + std::to_string(block);
    out += ",\"locked\":";
    out += locked ? "true" : "false";
    out += ",\"peak_bin\":" + std::to_string(peakBin);
    out += ",\"frequency\":";
    AppendString(out, controls.txtFreqText());
    out += ",\"input\":";
    AppendString(out, inputCaption);
    out += ",\"output\":";
    AppendString(out, outputCaption);
    out += ",\"thd\":[";
    for (int i = 0; i < engine::kOrders; ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendString(out, controls.lbltestCaption(i));
    }
    out += "],\"db\":[";
    for (int i = 0; i < engine::kOrders; ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendString(out, controls.lblDbCaption(i));
    }
    out += "],\"total\":";
    AppendString(out, controls.lblThdCaption());
    if (left != nullptr) {
        out += ",\"left\":" + ChannelReadingsJson(*left);
    }
    if (right != nullptr) {
        out += ",\"right\":" + ChannelReadingsJson(*right);
    }
    out += '}';
    return out;
}

}  // namespace qm::app
