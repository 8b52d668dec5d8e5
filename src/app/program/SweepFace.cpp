/*
 * Runs a measurement sweep from the command line without showing results in the window: the
 * arguments become a headless application run, and Start hands the points to the window's sweep
 * session. The session calls back for each measured point, which is printed on standard error, and
 * once at the end, when a completed run is written as CSV. A timer stops the session when blocks
 * cease to arrive. The outcomes after Start reach Close, which keeps the exit code and shuts the
 * window.
 */
#include "app/program/SweepFace.h"

#include <cstdio>
#include <stdexcept>

#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "app/sweep/SweepSession.h"
#include "app/window/MainWindow.h"
#include "common/SafeFileWriter.h"
#include "measure/SweepCsv.h"

namespace qm::app {

namespace {

// At 43 ms a block about 116 blocks fit into one interval, so a short hiccup does not end a sweep.
constexpr int kNoBlockMs = 5000;  // a running card delivers a block every 43 ms at 48000 Hz

void PrintReadings(const char* channel, const measure::SweepRow& row) {
    const engine::ChannelReadings& r = row.readings;
    std::fprintf(stderr, "  %s %.2f dBFS, THD %.4g %%, THD+N %.4g %%", channel, r.fundamentalDbfs,
                 r.thdPercent, r.thdnPercent);
}

}  // namespace

int RunSweepCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<SweepOptions> sweep = ParseSweepOptions(args, error);
    if (!sweep) {
        std::fprintf(stderr, "QuillonMeter: %s\n", error.c_str());
        return 2;
    }
    AppOptions options;
    options.headless = true;
    options.settingsFile = sweep->settingsFile;
    options.osMajor = sweep->osMajor;
    options.sweep = *sweep;
    return RunApplication(argc, argv, options);
}

SweepFace::SweepFace(frmMain& window, const SweepOptions& options) : window_(window), options_(options) {
    watchdog_.setInterval(kNoBlockMs);
    connect(&watchdog_, &QTimer::timeout, this, &SweepFace::CheckBlocksArrive);
}

void SweepFace::Start() {
    if (window_.unloaded()) {
        return;
    }
    std::vector<measure::SweepPoint> points;
    // Points that do not suit the settings or the devices' rate end the run with 2, as bad
    // arguments do; a session that cannot start ends it with 1.
    try {
        points = SweepPointsOf(options_, window_.sampleRate());
    } catch (const measure::SweepSettingsError& e) {
        std::fprintf(stderr, "QuillonMeter: %s\n", e.what());
        Close(2);
        return;
    }
    SweepSession::Observer observer;
    observer.pointMeasured = [this](const measure::SweepRun& run) { PointMeasured(run); };
    observer.ended = [this](const measure::SweepRun& run) { Ended(run); };
    try {
        window_.sweepSession().Start(std::move(points), window_.sampleRate(), std::move(observer));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "QuillonMeter: the sweep cannot start: %s\n", e.what());
        Close(1);
        return;
    }
    // Started after the session, so the failed starts above leave no timer running.
    watchdog_.start();
}

void SweepFace::PointMeasured(const measure::SweepRun& run) {
    // Each point adds two rows, left then right, so at least two must be present here. With six
    // rows the point is number 3, its rows are 4 and 5, and the frequency and level are read from
    // the left one.
    const auto& rows = run.rows();
    const measure::SweepRow& left = rows[rows.size() - 2];
    const measure::SweepRow& right = rows.back();
    std::fprintf(stderr, "QuillonMeter: point %zu of %zu: %.2f Hz at %.2f dBFS:", rows.size() / 2,
                 run.pointCount(), left.point.frequencyHz, left.point.levelDbfs);
    PrintReadings("left", left);
    PrintReadings("right", right);
    std::fprintf(stderr, "%s\n", left.settled ? "" : " (not settled)");
}

void SweepFace::Ended(const measure::SweepRun& run) {
    watchdog_.stop();
    // A stopped run leaves no partial CSV, because the output file is not opened on this path.
    if (!run.completed()) {
        std::fprintf(stderr, "QuillonMeter: the sweep was stopped after %zu of %zu points; no CSV written\n",
                     run.rows().size() / 2, run.pointCount());
        Close(1);
        return;
    }
    try {
        SafeFileWriter file(options_.output);
        file.Write(measure::SweepCsv(run.rows()));
        file.Commit();
    } catch (const SafeFileError& e) {
        std::fprintf(stderr, "QuillonMeter: the CSV file %s cannot be written: %s\n", e.path().c_str(),
                     e.reason().c_str());
        Close(2);
        return;
    }
    Close(0);
}

void SweepFace::CheckBlocksArrive() {
    // Two equal counts in a row mean that a whole interval passed without a block: 116 then 232
    // goes on, 232 then 232 stops.
    const std::int64_t blocks = window_.sweepSession().blocksFed();
    if (blocks == blocksAtLastCheck_) {
        std::fputs("QuillonMeter: the sound devices deliver no sound; the sweep cannot run\n", stderr);
        window_.sweepSession().Stop();  // ends through Ended, exit code 1
        return;
    }
    blocksAtLastCheck_ = blocks;
}

// Out of the capture notification; the window's shutdown runs as for any headless run.
void SweepFace::Close(int exitCode) {
    exitCode_ = exitCode;
    // The zero timer lets the session's callback return before the window closes. With the window
    // as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, &window_, [this] { window_.close(); });
}

}  // namespace qm::app
