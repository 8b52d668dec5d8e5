#include "app/pathcheck/PathCheckCommand.h"

#include <QTimer>
#include <cmath>
#include <cstdio>

#include "app/pathcheck/PathCheckController.h"
#include "app/window/MainWindow.h"
#include "engine/PathCheckRun.h"

namespace qm::app {
namespace {

std::string Number(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    if (out.find_first_not_of("-0.") == std::string::npos) {
        out = decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
    }
    return out;
}

std::string Pair(const std::array<double, 2>& values, int decimals) {
    return "{\"left\":" + Number(values[0], decimals) + ",\"right\":" + Number(values[1], decimals) + "}";
}

std::string Polarity(int sign) {
    return sign > 0 ? "\"normal\"" : sign < 0 ? "\"inverted\"" : "null";
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

}  // namespace

std::string PathFindingsJson(const engine::PathFindings& f, const std::string& verdict) {
    std::string out = "{\"sample_rate\":" + std::to_string(f.sampleRate);
    out += ",\"latency_frames\":" + std::to_string(f.latencyFrames);
    out += std::string(",\"bit_exact\":") + (f.bitExact ? "true" : "false");
    out += ",\"gain_db\":" + Pair(f.gainDb, 4);
    out += std::string(",\"resampled\":") + (f.resampled ? "true" : "false");
    out += ",\"drift_ppm\":" + Number(f.driftPpm, 2);
    out += ",\"channels\":" + Quoted(f.channels);
    out +=
        ",\"polarity\":{\"left\":" + Polarity(f.polarity[0]) + ",\"right\":" + Polarity(f.polarity[1]) + "}";
    out += ",\"crosstalk_db\":" + Pair(f.crosstalkDb, 2);
    out += ",\"dc_dbfs\":" + Pair(f.dcDbfs, 2);
    out += ",\"residual_db\":" + Pair(f.residualDb, 2);
    out += ",\"verdict\":" + Quoted(verdict) + "}";
    return out;
}

void StartHeadlessPathCheck(frmMain& window, std::function<void(int exitCode)> done) {
    auto* controller = new PathCheckController(window, &window);
    controller->onFinished = [done](const engine::PathFindings& findings, const std::string& verdict) {
        if (findings.status != engine::PathFindings::Status::kDone) {
            std::fprintf(stderr,
                         "QuillonMeter: no signal came back within %.0f s: the check could not run. %s\n",
                         engine::PathCheckRun::kWaitSeconds, verdict.c_str());
            done(1);
            return;
        }
        std::fputs((PathFindingsJson(findings, verdict) + "\n").c_str(), stdout);
        std::fflush(stdout);
        done(0);
    };
    std::string error;
    if (!controller->Start(error)) {
        std::fprintf(stderr, "QuillonMeter: the sound path cannot be checked: %s\n", error.c_str());
        done(1);
    }
}

}  // namespace qm::app
