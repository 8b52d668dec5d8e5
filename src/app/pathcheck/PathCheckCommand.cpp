/*
 * Turns the findings of a sound-path check into JSON text and runs such a check without a dialog.
 * StartHeadlessPathCheck hangs its end handler on a controller and starts it; the controller's
 * timer calls the handler later from the event loop, which must therefore be running. Each way out
 * ends in one call of done with the exit code.
 */
#include "app/pathcheck/PathCheckCommand.h"

#include <QTimer>
#include <cstdio>

#include "app/pathcheck/PathCheckController.h"
#include "app/window/MainWindow.h"
#include "common/ConsoleMessage.h"
#include "common/JsonWriter.h"
#include "engine/PathCheckRun.h"

namespace qm::app {
namespace {

JsonObject Pair(const std::array<double, 2>& values, int decimals) {
    JsonObject pair;
    pair.Fixed("left", values[0], decimals).Fixed("right", values[1], decimals);
    return pair;
}

// The sign alone counts: 1 writes "normal", -1 "inverted" and 0 null.
void AddPolarity(JsonObject& object, std::string_view key, int sign) {
    if (sign == 0) {
        object.Null(key);
    } else {
        object.String(key, sign > 0 ? "normal" : "inverted");
    }
}

}  // namespace

std::string PathFindingsJson(const engine::PathFindings& f, const std::string& verdict,
                             std::string_view format) {
    JsonObject polarity;
    AddPolarity(polarity, "left", f.polarity[0]);
    AddPolarity(polarity, "right", f.polarity[1]);
    JsonObject out;
    out.Integer("sample_rate", f.sampleRate)
        .String("format", format)
        .Integer("latency_frames", f.latencyFrames)
        .Bool("bit_exact", f.bitExact);
    // 0 means that no low bits were cut, and becomes null; 16 is written as 16.
    if (f.truncatedToBits > 0) {
        out.Integer("truncated_to_bits", f.truncatedToBits);
    } else {
        out.Null("truncated_to_bits");
    }
    out.Object("gain_db", Pair(f.gainDb, 4))
        .Bool("resampled", f.resampled)
        .Fixed("drift_ppm", f.driftPpm, 2)
        .String("channels", f.channels)
        .Object("polarity", polarity)
        .Object("crosstalk_db", Pair(f.crosstalkDb, 2))
        .Object("dc_dbfs", Pair(f.dcDbfs, 2))
        .Object("residual_db", Pair(f.residualDb, 2))
        .String("verdict", verdict);
    return out.Text();
}

void StartHeadlessPathCheck(frmMain& window, std::function<void(int exitCode)> done,
                            std::function<int(const std::string& json)> keep) {
    // The window owns the controller, so it outlives this function and is still there when the
    // check ends.
    auto* controller = new PathCheckController(window, &window);
    controller->onFinished = [done, keep, &window](const engine::PathFindings& findings,
                                                   const std::string& verdict) {
        if (findings.status != engine::PathFindings::Status::kDone) {
            PrintMessage("no signal came back within " +
                         std::to_string(static_cast<int>(engine::PathCheckRun::kWaitSeconds)) +
                         " s: the check could not run. " + verdict);
            done(1);
            return;
        }
        // Asked again at the end, as there may be no streams by then; the format is then given as
        // "16".
        const audio::AudioStreams* streams = window.streams();
        const std::string_view format = streams != nullptr ? SampleFormatText(streams->sampleFormat()) : "16";
        const std::string json = PathFindingsJson(findings, verdict, format);
        std::fputs((json + "\n").c_str(), stdout);
        // Flushed before done takes over, so the object is out of the buffer even if done ends the
        // process.
        std::fflush(stdout);
        done(keep ? keep(json) : 0);
    };
    std::string error;
    // A failed Start never starts the timer, so onFinished cannot call done a second time.
    if (!controller->Start(error)) {
        PrintMessage("the sound path cannot be checked: " + error);
        done(1);
    }
}

}  // namespace qm::app
