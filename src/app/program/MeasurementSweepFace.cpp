/*
 * Plays a stepped or a swept-sine sweep through the window's sweep session, then writes its CSV
 * files and, if asked, stores it in the library. Start opens the library, then picks one of the
 * two ways; a stepped sweep reports through PointMeasured and Ended, a swept sine through
 * SweptEnded alone. A repeating timer stops a sweep whose block count stands still. Results leave
 * only after a complete measurement, files first and library second, and Close records the exit
 * code before the window goes.
 */
#include "app/program/MeasurementSweepFace.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "app/program/SweepStoring.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "library/DataTable.h"
#include "measure/SweepCsv.h"

namespace qm::app {

namespace {

constexpr int kNoBlockMs = 5000;  // a running card delivers a block every 43 ms at 48000 Hz

// Leaves the line open, so both channels share one line, which PointMeasured ends.
void PrintReadings(const char* channel, const measure::SweepRow& row) {
    const engine::ChannelReadings& r = row.readings;
    std::fprintf(stderr, "  %s %.2f dBFS, THD %.4g %%, THD+N %.4g %%", channel, r.fundamentalDbfs,
                 r.thdPercent, r.thdnPercent);
    if (row.imdMeasured) {
        // The twin-tone format takes two values, d2 and d3. The other takes one, and printf
        // ignores the surplus d3 argument.
        const bool twinTone = row.imd.kind == generator::ImdKind::kCcif;
        std::fprintf(stderr, twinTone ? ", d2 %.4g %%, d3 %.4g %%" : ", IMD %.4g %%",
                     twinTone ? row.imd.d2Percent : row.imd.imdPercent, row.imd.d3Percent);
    }
}

}  // namespace

int RunSweepCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<SweepOptions> sweep = ParseSweepOptions(args, error);
    if (!sweep) {
        PrintMessage(error);
        return 2;
    }
    AppOptions options;
    options.headless = true;
    options.settingsFile = sweep->settingsFile;
    options.osMajor = sweep->osMajor;
    options.sweep = *sweep;
    options.conventions = sweep->conventions;
    return RunApplication(argc, argv, options);
}

// The options are held by reference, here and inside storing_, so the caller's object must outlive
// this face.
MeasurementSweepFace::MeasurementSweepFace(frmMain& window, const SweepOptions& options,
                                           const settings::SettingsStore* store)
    : window_(window), options_(options), storing_(options.store, store) {
    watchdog_.setInterval(kNoBlockMs);
    connect(&watchdog_, &QTimer::timeout, this, &MeasurementSweepFace::CheckBlocksArrive);
}

void MeasurementSweepFace::Start() {
    if (window_.unloaded()) {
        return;
    }
    if (!storing_.Open()) {  // before the sweep runs: a library that cannot be written ends it now
        Close(2);
        return;
    }
    // Only a frequency sweep can take the swept way; a level sweep is stepped whatever the method
    // says.
    if (options_.kind == SweepKind::kFrequency && options_.method == SweepMethod::kSwept) {
        StartSwept();
        return;
    }
    std::vector<measure::SweepPoint> points;
    try {
        // The points depend on the rate the devices really run at, so settings that parsed well
        // can still be refused here. That counts as a settings error, exit code 2, while a session
        // that will not start gives 1 below.
        points = SweepPointsOf(options_, window_.sampleRate());
    } catch (const measure::SweepSettingsError& e) {
        PrintMessage(e.what());
        Close(2);
        return;
    }
    MeasurementSweepSession::Observer observer;
    observer.pointMeasured = [this](const measure::SweepRun& run) { PointMeasured(run); };
    observer.ended = [this](const measure::SweepRun& run) { Ended(run); };
    // Stays empty without the option, and the session then gets no intermodulation tones.
    std::optional<generator::ImdTones> imd;
    if (options_.imd) {
        imd = generator::ImdTonesFor(*options_.imd, window_.sampleRate());
    }
    try {
        window_.sweepSession().Start(std::move(points), window_.sampleRate(), std::move(observer), imd);
    } catch (const std::runtime_error& e) {
        PrintMessage(std::string("the sweep cannot start: ") + e.what());
        Close(1);
        return;
    }
    watchdog_.start();
}

// Settings that do not fit the rate may show up while they are derived or when the session starts;
// both end with exit code 2.
void MeasurementSweepFace::StartSwept() {
    try {
        const measure::SweptSineSettings settings = SweptSettingsOf(options_, window_.sampleRate());
        MeasurementSweepSession::SweptObserver observer;
        observer.ended = [this](const measure::SweptSineRun& run, bool completed) {
            SweptEnded(run, completed);
        };
        window_.sweepSession().StartSwept(settings, window_.sampleRate(), std::move(observer));
    } catch (const measure::SweepSettingsError& e) {
        PrintMessage(e.what());
        Close(2);
        return;
    }
    watchdog_.start();
}

void MeasurementSweepFace::SweptEnded(const measure::SweptSineRun& run, bool completed) {
    watchdog_.stop();
    const measure::SweptSineResponse* response = run.response();
    // There are two ways to have no result: the run was stopped, or it played to its end but
    // yielded no response, in which case its own error text says why.
    if (!completed || response == nullptr) {
        PrintMessage((completed ? run.error() : std::string("the swept sine was stopped")) +
                     "; no CSV written");
        Close(1);
        return;
    }
    const measure::ExponentialSweep& sweep = run.sweep();
    char line[200];
    // The latency is converted from frames to milliseconds: 480 frames at 48000 Hz give 1000 * 480
    // / 48000 = 10.0 ms.
    std::snprintf(line, sizeof line,
                  "swept sine of %.2f s from %g Hz to %g Hz at %.2f dBFS measured at %d Hz, latency %.1f ms",
                  sweep.seconds(), sweep.settings().fromHz, sweep.settings().toHz, sweep.levelDbfs(),
                  sweep.sampleRate(),
                  1000.0 * static_cast<double>(response->latencyFrames()) / sweep.sampleRate());
    PrintMessage(line);
    const std::string stepped = measure::SweepCsv(run.steppedRows());
    // Made even when no response file was asked for, because the library receives both tables.
    const std::string dense = measure::ResponseCsv(run.denseRows());
    std::vector<std::pair<std::string, std::string>> files{{options_.output, stepped}};
    if (!options_.response.empty()) {
        files.emplace_back(options_.response, dense);
    }
    // The && keeps the order: nothing is stored unless the files were written. A failed store also
    // gives 2, although the files are already in place by then.
    Close(WriteAll(files) && StoreTables({{"sweep", stepped}, {"response", dense}}, response) ? 0 : 2);
}

bool MeasurementSweepFace::WriteAll(const std::vector<std::pair<std::string, std::string>>& files) {
    // Every file written in full before any is put in place: a file that cannot be written
    // leaves none of them.
    try {
        // Keeps all writers alive between the two loops, so that committing can wait for the last
        // write. If writing the response file fails, for example, the sweep's CSV has not been
        // committed either.
        std::vector<std::unique_ptr<SafeFileWriter>> writers;
        for (const auto& [path, text] : files) {
            writers.push_back(std::make_unique<SafeFileWriter>(path));
            writers.back()->Write(text);
        }
        for (const auto& writer : writers) {
            writer->Commit();
        }
    } catch (const SafeFileError& e) {
        PrintMessage("the CSV file " + e.path() + " cannot be written: " + e.reason());
        return false;
    }
    return true;
}

// `response` is null for a stepped sweep. For a swept sine it points into the run, so it is used
// only during this call, while the run still exists.
bool MeasurementSweepFace::StoreTables(const std::vector<std::pair<std::string, std::string>>& tables,
                                       const measure::SweptSineResponse* response) {
    if (!storing_.wanted()) {
        return true;
    }
    SweepToStore sweep;
    sweep.options = options_;
    sweep.tables = tables;
    sweep.response = response;
    return storing_.Store(SweepMeasurement(storing_, window_, sweep));
}

// Relies on the session adding two rows per point, left before right, and calling this after each
// pair. The number of rows halved is therefore the point's number: 6 rows mean point 3.
void MeasurementSweepFace::PointMeasured(const measure::SweepRun& run) {
    const auto& rows = run.rows();
    const measure::SweepRow& left = rows[rows.size() - 2];
    const measure::SweepRow& right = rows.back();
    if (!std::isfinite(left.readings.fundamentalDbfs) || !std::isfinite(right.readings.fundamentalDbfs)) {
        // A reading without a level: what comes back is no signal (an overflowing or broken
        // path), so no later point can give one either.
        noSignal_ = true;
        std::fprintf(stderr,
                     "QuillonMeter: no signal comes back from the input device (point %zu of %zu, %.2f Hz at "
                     "%.2f dBFS); the sweep is stopped, no CSV written\n",
                     rows.size() / 2, run.pointCount(), left.point.frequencyHz, left.point.levelDbfs);
        // Queued, because this code runs inside the session's own notification; the stop happens
        // once that has returned to the event loop. With this face as context, the call is dropped
        // if the face is gone by then.
        QTimer::singleShot(0, this, [this] { window_.sweepSession().Stop(); });
        return;
    }
    std::fprintf(stderr, "QuillonMeter: point %zu of %zu: %.2f Hz at %.2f dBFS:", rows.size() / 2,
                 run.pointCount(), left.point.frequencyHz, left.point.levelDbfs);
    PrintReadings("left", left);
    PrintReadings("right", right);
    // Ends the line that PrintReadings left open. The note about settling is taken from the left
    // row only.
    std::fprintf(stderr, "%s\n", left.settled ? "" : " (not settled)");
}

void MeasurementSweepFace::Ended(const measure::SweepRun& run) {
    watchdog_.stop();
    // Tested before completed(): the reason has already been printed, so no second message
    // follows. It also keeps a run from writing files if its last point was the one without a
    // level.
    if (noSignal_) {
        Close(1);
        return;
    }
    if (!run.completed()) {
        std::fprintf(stderr, "QuillonMeter: the sweep was stopped after %zu of %zu points; no CSV written\n",
                     run.rows().size() / 2, run.pointCount());
        Close(1);
        return;
    }
    // The input calibration goes into the sweep table only; the response table is derived from the
    // rows alone.
    const std::string rows = measure::SweepCsv(run.rows(), window_.inputCalibration());
    const std::string response = measure::ResponseCsv(measure::StepResponseRows(run.rows()));
    std::vector<std::pair<std::string, std::string>> files{{options_.output, rows}};
    if (!options_.response.empty()) {
        files.emplace_back(options_.response, response);
    }
    Close(WriteAll(files) && StoreTables({{"sweep", rows}, {"response", response}}, nullptr) ? 0 : 2);
}

void MeasurementSweepFace::CheckBlocksArrive() {
    const std::int64_t blocks = window_.sweepSession().blocksFed();
    // Compares with the count of the previous tick, 5 s earlier, so a stall in the middle of a
    // sweep is caught too. At about 43 ms a block, a running card adds some 116 blocks between two
    // checks.
    if (blocks == blocksAtLastCheck_) {
        std::fputs("QuillonMeter: the sound devices deliver no sound; the sweep cannot run\n", stderr);
        window_.sweepSession().Stop();  // ends through Ended, exit code 1
        return;
    }
    blocksAtLastCheck_ = blocks;
}

// Out of the capture notification; the window's shutdown runs as for any headless run.
void MeasurementSweepFace::Close(int exitCode) {
    // Stored at once, while the close waits for the event loop, so exitCode() is already right
    // when the shutdown begins.
    exitCode_ = exitCode;
    QTimer::singleShot(0, &window_, [this] { window_.close(); });
}

}  // namespace qm::app
