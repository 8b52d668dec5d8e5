/*
 * Runs one converter figure without user interaction and turns its outcome into output and an exit
 * code. RunMeasureCommand passes the parsed options to the application; Start then hands the
 * figure to the window's sweep session, which calls back into Ended. A repeating timer watches the
 * session's block count meanwhile and stops a figure that gets no sound. Once started, each ending
 * passes through Close, which sets the exit code before the window goes.
 */
#include "app/program/MeasureFace.h"

#include <cstdio>
#include <stdexcept>

#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "measure/FigureCsv.h"
#include "measure/FigureJson.h"

namespace qm::app {

namespace {

constexpr int kNoBlockMs = 5000;  // a running card delivers a block every 43 ms at 48000 Hz

}  // namespace

int RunMeasureCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<MeasureOptions> measure = ParseMeasureOptions(args, error);
    if (!measure) {
        PrintMessage(error);
        return 2;
    }
    AppOptions options;
    options.headless = true;
    options.settingsFile = measure->settingsFile;
    options.osMajor = measure->osMajor;
    options.measure = *measure;
    return RunApplication(argc, argv, options);
}

MeasureFace::MeasureFace(frmMain& window, const MeasureOptions& options)
    : window_(window), options_(options) {
    watchdog_.setInterval(kNoBlockMs);
    connect(&watchdog_, &QTimer::timeout, this, &MeasureFace::CheckBlocksArrive);
}

void MeasureFace::Start() {
    // Nothing is started or closed here, so the exit code keeps its initial 1.
    if (window_.unloaded()) {
        return;
    }
    MeasurementSweepSession::FigureObserver observer;
    observer.ended = [this](const measure::FigureRun& run, bool completed) { Ended(run, completed); };
    try {
        window_.sweepSession().StartFigure(options_.figure, {}, window_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        PrintMessage(std::string("the measurement cannot start: ") + e.what());
        Close(1);
        return;
    }
    // Valid only after StartFigure has returned without throwing; the run supplies the format and
    // the expected duration for the message.
    const measure::FigureRun* run = window_.sweepSession().figureRun();
    char line[160];
    std::snprintf(line, sizeof line, "measuring %s at %d Hz, %s (about %.0f s)",
                  std::string(measure::FigureName(options_.figure)).c_str(), window_.sampleRate(),
                  std::string(SampleFormatCaption(run->format())).c_str(), run->expectedSeconds());
    PrintMessage(line);
    watchdog_.start();
}

void MeasureFace::Ended(const measure::FigureRun& run, bool completed) {
    watchdog_.stop();
    if (!completed) {
        // An empty error means the figure was ended from outside and did not fail by itself.
        PrintMessage((run.error().empty() ? std::string("the measurement was stopped") : run.error()) +
                     "; nothing written");
        Close(1);
        return;
    }
    // The JSON line is printed only after the CSV file is committed, so a run that ends with exit
    // code 2 leaves standard output empty.
    const std::string json = measure::FigureJson(run);
    if (!options_.output.empty()) {
        try {
            SafeFileWriter file(options_.output);
            file.Write(measure::FigureCsv(run));
            file.Commit();
        } catch (const SafeFileError& e) {
            PrintMessage("the CSV file " + e.path() + " cannot be written: " + e.reason());
            Close(2);
            return;
        }
    }
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    Close(0);
}

void MeasureFace::CheckBlocksArrive() {
    const std::int64_t blocks = window_.sweepSession().blocksFed();
    // The count starts at -1, so with no block at all the first check sees 0 against -1 and
    // passes; the second sees 0 against 0 and stops, about 10 s after the start.
    if (blocks == blocksAtLastCheck_) {
        PrintMessage("the sound devices deliver no sound; the measurement cannot run");
        window_.sweepSession().Stop();  // ends through Ended, exit code 1
        return;
    }
    blocksAtLastCheck_ = blocks;
}

// Out of the capture notification; the window's shutdown runs as for any headless run.
void MeasureFace::Close(int exitCode) {
    // Set before the close is queued, so the code is in place when the window goes. The window is
    // the timer's context object, so the call is dropped if the window is destroyed first.
    exitCode_ = exitCode;
    QTimer::singleShot(0, &window_, [this] { window_.close(); });
}

}  // namespace qm::app
