#include "app/ReadingsJson.h"

#include <cstdio>

namespace qm::app {

namespace {

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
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
