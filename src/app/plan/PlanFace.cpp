/*
 * Drives a plan as a chain of events on the window's thread: a step begins, waits on a timer,
 * measures, and its end starts the next step or finishes the run. BeginStep arms the wait, Measure
 * or TakeReadings fills current_, and EndStep moves current_ into result_ and advances step_. The
 * single timer wait_ serves first as settling time and then as time limit, so its handlers are
 * disconnected between uses. Results arrive inside callbacks of the sweep session, the path check
 * or the block bus, and there EndStep is queued on the event loop instead of called. Finish then
 * writes the outputs, sets the exit code and closes the window.
 */
#include "app/plan/PlanFace.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/plan/PlanReportPlots.h"
#include "app/remote/GeneratorControl.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "common/SampleFormat.h"
#include "common/Version.h"
#include "engine/SampleBlock.h"
#include "engine/StandardReadingsFeed.h"
#include "plans/JUnitXml.h"
#include "report/LocalePaper.h"
#include "report/PlanPdfReport.h"

namespace qm::app {

// Both window and options are kept as references, so they must outlive this object; the plan's
// steps are read from options_ throughout the run.
PlanFace::PlanFace(frmMain& window, const PlanOptions& options) : window_(window), options_(options) {
    // One start gives one timeout; the watch in StopWhenNoBlocksCome relies on this and starts the
    // timer again itself.
    wait_.setSingleShot(true);
    result_.planName = options_.plan.name;
}

// The plan needs at least one step, since BeginStep reads steps[step_] at once.
void PlanFace::Start() {
    if (window_.unloaded()) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    result_.startedAt = now.toString(Qt::ISODate).toStdString();
    // The date's zone, as an offset and, where the system names it, by name.
    const int offset = now.offsetFromUtc();
    // The sign is taken apart from the digits, so the parts come from the absolute offset: 19800 s
    // gives 5 hours and 1800 s left, or 30 minutes, shown as UTC+05:30.
    timeZone_ = QString("UTC%1%2:%3")
                    .arg(offset < 0 ? '-' : '+')
                    .arg(std::abs(offset) / 3600, 2, 10, QChar('0'))
                    .arg(std::abs(offset) % 3600 / 60, 2, 10, QChar('0'))
                    .toStdString();
    const QByteArray zone = now.timeZone().id();
    // An id that itself begins with UTC would only repeat the offset, so it is not added.
    if (!zone.isEmpty() && !zone.startsWith("UTC")) {
        timeZone_ += " (" + zone.toStdString() + ")";
    }
    // One subscription lasts for the whole run; waitingForCycle_ decides whether a published cycle
    // matters, so cycles that come during settling of a sweep or between steps are ignored.
    cycles_ = window_.blockBus().Subscribe(session::BlockStage::kCycleFaces,
                                           [this](const session::BusBlock& block) {
                                               if (waitingForCycle_) {
                                                   TakeReadings(block.number);
                                               }
                                           });
    BeginStep();
}

// Every early exit here calls EndStep and returns at once: EndStep may already have begun the next
// step, so step_, current_ and wait_ no longer belong to this one.
void PlanFace::BeginStep() {
    const measure::PlanStep& step = options_.plan.steps[step_];
    current_ = {};
    current_.index = step_;
    current_.name = step.name;
    current_.measure = step.measure;
    // Started before the claim, so the step's reported seconds include generator setup and
    // settling as well as the measurement.
    stepClock_.start();
    // The step holds the instrument until it ends; its sweep or check holds it on its own.
    if (const session::UseAnswer use = window_.arbiter().Claim(session::InstrumentUser::kPlanStep); !use) {
        EndStep("the instrument is in use: " + use.reason);
        return;
    }
    if (step.generator) {
        if (const session::GeneratorAnswer answer =
                ApplyGeneratorRequest(window_, *step.generator, session::InstrumentUser::kPlanStep);
            !answer) {
            EndStep("the generator cannot be set: " + answer.error());
            return;
        }
    }
    // Connections add up on the shared timer; a handler left from an earlier use would fire along
    // with the one connected below.
    wait_.disconnect();
    if (step.measure == measure::StepMeasure::kReadings) {
        // Counted in captured blocks: the reading's whole span lies after the new output came
        // back, and after the settling time on top of that.
        const engine::StandardReadingsFeed& feed = window_.meterPage().standardReadings().feed();
        // Rounded up so that the settling time is never cut short: 0.5 s at 48000 Hz with blocks
        // of 1024 frames would be 23.4 blocks, counted as 24.
        const auto settleBlocks = static_cast<std::int64_t>(
            std::ceil(step.settleSeconds * window_.sampleRate() / engine::kBlockFrames));
        // The later of two starting points counts: the feed's first clear block, or the block
        // after those processed so far. The settling blocks come on top of it.
        firstReadingBlock_ = std::max(feed.firstClearBlock(), window_.blocksProcessed() + 1) + settleBlocks;
        waitingForCycle_ = true;
        connect(&wait_, &QTimer::timeout, this, [this] {
            waitingForCycle_ = false;
            EndStep("no settled readings came within " + std::to_string(kSettledCycleMs / 1000) +
                    " s of the settling time");
        });
        // The limit covers settling and the wait for a cycle together: with 2 s of settling it
        // fires after 12000 ms.
        wait_.start(static_cast<int>(step.settleSeconds * 1000.0) + kSettledCycleMs);
        return;
    }
    // Even a settling time of zero goes through the timer, so Measure runs from the event loop and
    // not inside BeginStep.
    connect(&wait_, &QTimer::timeout, this, &PlanFace::Measure);
    wait_.start(static_cast<int>(step.settleSeconds * 1000.0));
}

// Runs when the settling time is over, for the measures other than readings. The settling handler
// is disconnected first, because StopWhenNoBlocksCome connects its own to the same timer.
void PlanFace::Measure() {
    wait_.disconnect();
    if (options_.plan.steps[step_].measure != measure::StepMeasure::kReadings) {
        // The sweep session or path check takes the instrument for itself, so the step's own claim
        // has to be given up before it starts.
        window_.arbiter().Release(session::InstrumentUser::kPlanStep);
    }
    switch (options_.plan.steps[step_].measure) {
        case measure::StepMeasure::kReadings:
            break;  // taken from the cycles (BeginStep)
        case measure::StepMeasure::kFrequencySweep:
        case measure::StepMeasure::kLevelSweep:
            StartSweep();
            break;
        case measure::StepMeasure::kPathCheck:
            StartPathCheck();
            break;
        case measure::StepMeasure::kDynamicRange:
        case measure::StepMeasure::kIdleNoise:
        case measure::StepMeasure::kCrosstalk:
        case measure::StepMeasure::kChannelMatch:
        case measure::StepMeasure::kLinearity:
            StartFigure();
            break;
    }
}

// A converter figure through the window's automatic measurement; its values are those its
// limits name.
void PlanFace::StartFigure() {
    // Asked before the session is touched, so that a running path check fails this step with its
    // own message.
    if (PathCheckRuns(window_)) {
        EndStep("a check of the sound path is running");
        return;
    }
    // Dereferenced without a test: Measure comes here only for the five converter measures, and a
    // measure added to that group must have a figure too.
    const measure::Figure figure = *measure::StepFigure(options_.plan.steps[step_].measure);
    MeasurementSweepSession::FigureObserver observer;
    // Called by the session when the figure is over, completed or not. The timer is stopped first
    // so that the no-block watch cannot fire before the queued EndStep runs.
    observer.ended = [this](const measure::FigureRun& run, bool completed) {
        wait_.stop();
        std::string error;
        if (completed) {
            current_.values = measure::FigureValues(run.figure(), run.channels(), run.summary());
        } else {
            // A run that ended early without an error text of its own was stopped, for instance by
            // the no-block watch.
            error = run.error().empty() ? "the measurement was stopped" : run.error();
        }
        // Queued because the session is still inside its own callback, and EndStep may start the
        // next measurement on that same session. The error is captured by value, as run is only a
        // reference passed to this call.
        QTimer::singleShot(0, this, [this, error] { EndStep(error); });
    };
    try {
        window_.sweepSession().StartFigure(figure, {}, window_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        EndStep(std::string("the measurement cannot start: ") + e.what());
        // Returning here matters: EndStep may have armed wait_ for the next step, and the watch
        // below would take it over.
        return;
    }
    StopWhenNoBlocksCome();
}

// A published cycle: its standard readings, once both channels have settled.
void PlanFace::TakeReadings(std::int64_t /*block*/) {
    // The published cycle's snapshot: a reading whose whole span was captured after the
    // settling time, not one made before it and published again; one whose span holds no
    // dropout of the stream.
    const session::CycleSnapshot& cycle = window_.lastCycle();
    // A cycle that does not qualify changes nothing; the step goes on waiting for a later one
    // until the limit set in BeginStep fires.
    if (!cycle.span || cycle.span->firstBlock < firstReadingBlock_ || !cycle.span->settled) {
        return;
    }
    // Cleared before EndStep is queued, otherwise another cycle published in between would take
    // readings again and queue a second end, which would then hit the following step.
    waitingForCycle_ = false;
    wait_.stop();
    current_.values = measure::StandardReadingValues(cycle.channels[0].readings, cycle.channels[1].readings);
    // Out of the capture notification.
    QTimer::singleShot(0, this, [this] { EndStep(); });
}

void PlanFace::StartSweep() {
    const measure::PlanStep& step = options_.plan.steps[step_];
    std::vector<measure::SweepPoint> points;
    try {
        // The points depend on the stream rate, so a sweep that is valid in the plan can still be
        // refused at the rate the window runs at.
        points = measure::SweepRequestPoints(*step.sweep, window_.sampleRate());
    } catch (const measure::SweepSettingsError& e) {
        EndStep(std::string("the sweep cannot be played at ") + std::to_string(window_.sampleRate()) +
                " Hz: " + e.what());
        return;
    }
    MeasurementSweepSession::Observer observer;
    observer.ended = [this](const measure::SweepRun& run) {
        wait_.stop();
        // The rows are kept for a stopped sweep too, so the points measured so far still reach the
        // results along with the error.
        current_.rows = run.rows();
        const std::string error = run.completed() ? ""
                                                  : "the sweep was stopped after " +
                                                        std::to_string(run.rows().size() / 2) + " of " +
                                                        std::to_string(run.pointCount()) + " points";
        QTimer::singleShot(0, this, [this, error] { EndStep(error); });
    };
    try {
        window_.sweepSession().Start(std::move(points), window_.sampleRate(), std::move(observer));
    } catch (const std::runtime_error& e) {
        EndStep(std::string("the sweep cannot start: ") + e.what());
        return;
    }
    StopWhenNoBlocksCome();
}

// No block for a while: the devices deliver no sound, and the running measurement is stopped.
void PlanFace::StopWhenNoBlocksCome() {
    // No block count equals -1, so the first timeout only records the count. If it stays at 0, the
    // first check comes after 5 s and the stop after 10 s.
    blocksAtLastCheck_ = -1;
    connect(&wait_, &QTimer::timeout, this, [this] {
        const std::int64_t blocks = window_.sweepSession().blocksFed();
        if (blocks == blocksAtLastCheck_) {
            // Only the session is stopped; the step itself ends through the observer's ended
            // callback, which also supplies the error text.
            window_.sweepSession().Stop();
            return;
        }
        blocksAtLastCheck_ = blocks;
        wait_.start(kNoBlockMs);
    });
    wait_.start(kNoBlockMs);
}

// The check reports through onFinished alone; wait_ is not armed, so no time limit from this class
// applies to it.
void PlanFace::StartPathCheck() {
    auto* controller = new PathCheckController(window_, this);
    controller->onFinished = [this, controller](const engine::PathFindings& findings,
                                                const std::string& verdict) {
        // Deleted later, not at once, because this callback belongs to the controller and is still
        // running.
        controller->deleteLater();
        if (findings.status != engine::PathFindings::Status::kDone) {
            QTimer::singleShot(0, this, [this, verdict] { EndStep("the check could not run: " + verdict); });
            return;
        }
        current_.values = measure::PathCheckValues(findings);
        QTimer::singleShot(0, this, [this] { EndStep(); });
    };
    std::string error;
    // A check that does not start ends the step directly, since no callback of the controller is
    // on the stack here.
    if (!controller->Start(error)) {
        controller->deleteLater();
        EndStep("the sound path cannot be checked: " + error);
    }
}

void PlanFace::SoundCardFailed() {
    if (finished_ || step_ >= options_.plan.steps.size()) {
        return;
    }
    waitingForCycle_ = false;
    // Set before EndStep, which reads it to go to Finish instead of beginning another step.
    soundCardFailed_ = true;
    EndStep("the sound devices stopped working during the step");
}

// The one way out of a step, with an empty error when it was measured. Once the run is finished a
// late call does nothing, such as an end still queued when the sound card failed.
void PlanFace::EndStep(std::string error) {
    if (finished_) {
        return;
    }
    wait_.stop();
    wait_.disconnect();
    // Released before the next BeginStep claims it again; for sweeps and checks Measure has
    // already done so.
    window_.arbiter().Release(session::InstrumentUser::kPlanStep);
    current_.error = std::move(error);
    current_.seconds = stepClock_.elapsed() / 1000.0;
    // The limits are judged after values and error are in place, and before the result is printed
    // and moved away.
    measure::JudgeLimits(options_.plan.steps[step_], current_);
    std::fputs((measure::StepResultJson(current_) + "\n").c_str(), stdout);
    // Flushed per step, so a program reading the output through a pipe gets the line while the
    // plan still runs.
    std::fflush(stdout);
    result_.steps.push_back(std::move(current_));
    // The increment stands first so that it happens whatever the other tests say; step_ then
    // equals the number of results, which SoundCardFailed and Finish build on.
    if (++step_ < options_.plan.steps.size() && !window_.unloaded() && !soundCardFailed_) {
        BeginStep();
        return;
    }
    Finish();
}

void PlanFace::Finish() {
    finished_ = true;
    window_.blockBus().Unsubscribe(cycles_);
    cycles_ = 0;
    // The steps the run did not come to, for the reports.
    for (std::size_t i = result_.steps.size(); i < options_.plan.steps.size(); ++i) {
        // Results are stored in plan order without gaps, so with 3 results of 5 steps the skipped
        // ones are those at index 3 and 4.
        result_.skipped.push_back(options_.plan.steps[i].name);
    }
    // Filled in before WriteOutputs, which passes result_ to the JUnit writer.
    result_.properties = RunProperties();
    const bool written = WriteOutputs();
    // A run cut short (a signal closing the window) passes nothing.
    const bool complete = result_.steps.size() == options_.plan.steps.size();
    // The keeper is called only for a complete run; a run cut short, or one with no keeper set,
    // counts as kept and does not raise the exit code to 2.
    const bool kept = !complete || !keeper_ || keeper_(result_);
    // A failed write outranks the verdict: it gives 2 even if every limit held. Otherwise 3 passed
    // steps of 5 give 1, because the run is not complete.
    exitCode_ = !written || !kept ? 2 : complete && result_.passed() ? 0 : 1;
    // Closing waits for the event loop, so EndStep and its callers have returned by then.
    QTimer::singleShot(0, &window_, [this] { window_.close(); });
}

// The PDF goes first, and a failure there returns before the JUnit file is tried. An empty path
// means that output was not asked for.
bool PlanFace::WriteOutputs() {
    if (!options_.reportFile.empty()) {
        std::string error;
        if (!report::WritePlanPdfReport(options_.reportFile, PlanReportOf(), error)) {
            PrintMessage("the report cannot be written: " + error);
            return false;
        }
    }
    if (options_.junitFile.empty()) {
        return true;
    }
    try {
        SafeFileWriter file(options_.junitFile);
        file.Write(measure::JUnitXml(result_));
        file.Commit();
    } catch (const SafeFileError& e) {
        PrintMessage("the JUnit file " + e.path() + " cannot be written: " + e.reason());
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> PlanFace::RunProperties() const {
    const settings::InputCalibration input = window_.inputCalibration();
    const auto volts = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    std::string calibration;
    // One calibrated channel is enough to print both, so the other can show as 0, as in "2 / 0 V
    // RMS".
    if (input.fullScaleVrms[0] > 0.0 || input.fullScaleVrms[1] > 0.0) {
        calibration = "input full scale " + volts(input.fullScaleVrms[0]) + " / " +
                      volts(input.fullScaleVrms[1]) + " V RMS (left / right)";
        if (input.loadOhms > 0.0) {
            calibration += ", load " + volts(input.loadOhms) + " ohm";
        }
    } else {
        calibration = "input not calibrated";
    }
    const double output = window_.outputCalibration();
    calibration +=
        output > 0.0 ? "; output full scale " + volts(output) + " V RMS" : "; output not calibrated";
    std::vector<std::pair<std::string, std::string>> properties = {
        {"input_device", window_.DeviceCaption(false)},
        {"output_device", window_.DeviceCaption(true)},
        {"rate", std::to_string(window_.sampleRate())},
        {"format", std::string(SampleFormatText(window_.sampleFormat()))},
        {"program_version", std::string(kVersionNumber)},
        {"calibration", calibration},
        {"plan_file", options_.planFile},
    };
    if (!options_.plan.dut.empty()) {
        properties.emplace_back("dut", options_.plan.dut);
    }
    if (!options_.plan.op.empty()) {
        properties.emplace_back("operator", options_.plan.op);
    }
    return properties;
}

report::PlanReport PlanFace::PlanReportOf() {
    report::PlanReport out;
    out.planName = result_.planName;
    out.date = result_.startedAt;
    out.timeZone = timeZone_;
    out.dut = options_.plan.dut;
    out.op = options_.plan.op;
    out.programVersion = std::string(kVersionNumber);
    out.paper = report::PaperOfLocale();
    out.inputDevice = window_.DeviceCaption(false);
    out.outputDevice = window_.DeviceCaption(true);
    out.rateAndFormat = std::to_string(window_.sampleRate()) + " Hz, " + StreamFormatText(window_);
    // Judged like the exit code: passed steps alone are not enough when the run ended early.
    out.pass = result_.passed() && result_.steps.size() == options_.plan.steps.size();
    for (const measure::StepResult& step : result_.steps) {
        report::PlanReportStep shown;
        shown.name = step.name;
        shown.measure = measure::StepMeasureName(step.measure);
        shown.pass = step.passed();
        shown.error = step.error;
        for (const measure::LimitResult& limit : step.limits) {
            // A note takes the place of the measured value, and then the frequency is left out as
            // well.
            std::string value = limit.note.empty() ? measure::ValueText(limit.value) : limit.note;
            if (limit.atHz && limit.note.empty()) {
                value += " at " + measure::ValueText(*limit.atHz) + " Hz";
            }
            shown.limits.push_back({measure::LimitText(limit.limit), value, limit.pass});
        }
        shown.plots = StepPlots(step);
        out.steps.push_back(std::move(shown));
    }
    // Steps without a result still get an entry with an error, so the report lists the whole plan.
    for (std::size_t i = result_.steps.size(); i < options_.plan.steps.size(); ++i) {
        report::PlanReportStep shown;
        shown.name = options_.plan.steps[i].name;
        shown.measure = measure::StepMeasureName(options_.plan.steps[i].measure);
        shown.error = "the run ended before this step";
        out.steps.push_back(std::move(shown));
    }
    return out;
}

}  // namespace qm::app
