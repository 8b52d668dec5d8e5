#include "app/ReadingsJson.h"

#include <cstdio>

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

}  // namespace

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption) {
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
    out += '}';
    return out;
}

}  // namespace qm::app
