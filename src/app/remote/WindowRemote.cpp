#include "app/remote/WindowRemote.h"

#include <unistd.h>

#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/faces/ReadingsJson.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/pathcheck/PathCheckCommand.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/remote/GeneratorControl.h"
#include "app/remote/RemoteToken.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "common/JsonWriter.h"
#include "common/Version.h"
#include "engine/SampleBlock.h"
#include "engine/StandardReadingsFeed.h"
#include "measure/FigureJson.h"
#include "measure/SweepCsv.h"
#include "plans/PlanResults.h"

namespace qm::app {

namespace {

RemoteReply Ok(const JsonObject& value, int status = 200) {
    return {status, value.Text()};
}

}  // namespace

// Only a reference is kept, and the destructor may still remove the observer from the window, so
// the window must outlive this object.
WindowRemote::WindowRemote(frmMain& window, QObject* parent) : QObject(parent), window_(window) {}

WindowRemote::~WindowRemote() {
    Stop();
}

void WindowRemote::SetLibrary(LibraryAnswers::Where where, LibraryAnswers::Plotter plotter) {
    library_ = std::make_unique<LibraryAnswers>(std::move(where), std::move(plotter));
}

bool WindowRemote::Start(quint16 port, std::string& error) {
    Stop();
    std::string token;
    try {
        token = NewRemoteToken();
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    auto server = std::make_unique<RemoteServer>(*this, token);
    server->SetLibrary(library_.get());
    QString listenError;
    if (!server->Listen(port, listenError)) {
        error = listenError.toStdString();
        return false;
    }
    const std::string path = RemoteTokenPath();
    if (!WriteRemoteToken(path, token, error)) {
        error = "the token file cannot be written: " + error;
        return false;
    }
    instance_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Beside the token: where this server listens, for clients of a port chosen here.
    const std::string discovery = RemoteDiscoveryPath();
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/api/v1/";
    if (!WritePrivateFile(discovery,
                          JsonObject()
                                  .String("url", url)
                                  .Integer("port", server->port())
                                  .Integer("pid", ::getpid())
                                  .String("instance", instance_)
                                  .Text() +
                              "\n",
                          error)) {
        ::unlink(path.c_str());
        error = "the discovery file cannot be written: " + error;
        return false;
    }
    tokenPath_ = path;
    discoveryPath_ = discovery;
    server_ = std::move(server);
    observer_ =
        window_.blockBus().Subscribe(session::BlockStage::kCycleOthers,
                                     [this](const session::BusBlock& block) { CycleEnded(block.number); });
    return true;
}

void WindowRemote::Stop() {
    if (observer_ != 0) {
        window_.blockBus().Unsubscribe(observer_);
        observer_ = 0;
    }
    if (server_ && !tokenPath_.empty()) {
        ::unlink(tokenPath_.c_str());  // the token dies with the server
        ::unlink(discoveryPath_.c_str());
    }
    std::vector<Waiter> waiting = std::move(waiters_);
    waiters_.clear();
    for (Waiter& waiter : waiting) {
        waiter.answer(RemoteError(503, "the server stopped"));
    }
    kept_.clear();
    spectrum_.Clear();
    server_.reset();
}

quint16 WindowRemote::port() const {
    return server_ ? server_->port() : 0;
}

std::string WindowRemote::addresses() const {
    return server_ ? server_->Addresses().toStdString() : std::string();
}

void WindowRemote::CycleEnded(std::int64_t block) {
    // The span of a reading at this cycle, as the spectrum window analyses it: kept, for the
    // blocks move on before a request comes.
    spectrum_.Take(window_.blockBus().analysis().Spectrum(engine::StandardAnalysis::kHeldBlocks), block);
    latest_ =
        window_.lastCycle().block == block ? ReadingsJson(window_.lastCycle()) : window_.ReadingsLine(block);
    server_->Publish(latest_);
    const engine::StandardReadingsFeed& feed = window_.meterPage().standardReadings().feed();
    if (!feed.published()) {
        return;
    }
    // A reading published again keeps its place; its "settled" may have changed with the output.
    if (kept_.empty() || kept_.back().made != feed.readingsMade()) {
        kept_.push_back({});
        if (kept_.size() > kKeptReadings) {
            kept_.pop_front();
        }
    }
    kept_.back() = {feed.readingsMade(), feed.firstBlock(), feed.lastReadingSettled(), latest_};
    if (!kept_.back().settled) {
        return;
    }
    // Answered out of the loop: an answer may add or end waiters.
    std::vector<Waiter> ready;
    std::erase_if(waiters_, [&](Waiter& waiter) {
        if (kept_.back().firstBlock <= waiter.afterBlock) {
            return false;
        }
        ready.push_back(std::move(waiter));
        return true;
    });
    for (Waiter& waiter : ready) {
        waiter.answer({200, waiter.wrap ? waiter.wrap(kept_.back().line) : kept_.back().line});
    }
}

const WindowRemote::Kept* WindowRemote::FirstSettledAfter(std::int64_t afterBlock) const {
    for (const Kept& kept : kept_) {
        if (kept.settled && kept.firstBlock > afterBlock) {
            return &kept;
        }
    }
    return nullptr;
}

void WindowRemote::Wait(Waiter waiter, double seconds, const std::string& timeoutMessage) {
    waiter.id = nextWaiter_++;
    const int id = waiter.id;
    waiters_.push_back(std::move(waiter));
    QTimer::singleShot(static_cast<int>(std::ceil(seconds * 1000.0)), this, [this, id, timeoutMessage] {
        const auto found =
            std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
        if (found != waiters_.end()) {
            const RemoteAnswer answer = std::move(found->answer);
            waiters_.erase(found);
            answer(RemoteError(503, timeoutMessage));
        }
    });
}

void WindowRemote::FreshReadings(std::int64_t afterBlock, double waitSeconds, RemoteAnswer answer) {
    if (const Kept* kept = FirstSettledAfter(afterBlock)) {
        answer({200, kept->line});
        return;
    }
    const std::string message = "no settled reading whose span begins after block " +
                                std::to_string(afterBlock) + " came within " +
                                QString::number(waitSeconds).toStdString() + " s";
    if (waitSeconds <= 0.0) {
        answer(RemoteError(503, message));
        return;
    }
    Wait({0, afterBlock, std::move(answer), nullptr}, waitSeconds, message);
}

void WindowRemote::Measure(const MeasureRequest& request, RemoteAnswer answer) {
    const session::GeneratorAnswer applied =
        ApplyGeneratorRequest(window_, request.generator, session::InstrumentUser::kRemoteRequest);
    if (!applied) {
        answer(RemoteError(applied.holder ? 409 : 400, applied.error()));
        return;
    }
    // Counted in captured blocks: the span begins once the new output came back, and the
    // settling time on top of that.
    const engine::StandardReadingsFeed& feed = window_.meterPage().standardReadings().feed();
    const auto settleBlocks = static_cast<std::int64_t>(
        std::ceil(request.settleSeconds * window_.sampleRate() / engine::kBlockFrames));
    const std::int64_t after = feed.firstClearBlock() + settleBlocks - 1;
    const std::string state = GeneratorState(window_).Text();
    const auto wrap = [state, after](const std::string& line) {
        return "{\"generator\":" + state + ",\"after_block\":" + std::to_string(after) +
               ",\"readings\":" + line + "}";
    };
    // The time the blocks take to come back, the settling time and the wait.
    const double seconds = static_cast<double>(engine::kOutputDelayBlocks + 1) * engine::kBlockFrames /
                               std::max(window_.sampleRate(), 1) +
                           request.settleSeconds + request.waitSeconds;
    Wait({0, after, std::move(answer), wrap}, seconds,
         "no settled reading of the generator's new state came within " +
             QString::number(request.settleSeconds + request.waitSeconds).toStdString() + " s");
}

RemoteReply WindowRemote::Status() {
    JsonObject status;
    status.String("version", kVersionNumber);
    status.String("instance", instance_);
    status.Integer("block", window_.blocksProcessed());
    status.Integer("rate", window_.sampleRate());
    status.String("format", SampleFormatText(window_.sampleFormat()));
    status.String("input_device", window_.DeviceCaption(false));
    status.String("output_device", window_.DeviceCaption(true));
    status.Object("generator", GeneratorState(window_));
    const auto measurement = [&status](const std::string& kind, const std::string& id, double progress) {
        JsonObject shown;
        shown.String("kind", kind);
        id.empty() ? shown.Null("id") : shown.String("id", id);
        shown.Fixed("progress", progress, 3);  // null when not known
        status.Object("measurement", shown);
    };
    if (!runningSweep_.empty()) {
        const Sweep* sweep = FindSweep(runningSweep_);
        measurement("sweep-" + sweep->kind, sweep->id,
                    static_cast<double>(sweep->rows.size() / 2) /
                        static_cast<double>(std::max<std::size_t>(sweep->pointsTotal, 1)));
    } else if (check_ != nullptr) {
        measurement("check-path", "", check_->progress());
    } else if (const measure::FigureRun* figure = window_.sweepSession().figureRun();
               figure != nullptr && window_.sweepSession().figureRunning()) {
        measurement(std::string(measure::FigureName(figure->figure())), runningFigure_, figure->progress());
    } else if (window_.sweepSession().run() != nullptr && window_.sweepSession().run()->running()) {
        // A sweep of the window's own: a level sweep plays one frequency throughout.
        const measure::SweepRun& run = *window_.sweepSession().run();
        const bool level =
            run.pointCount() > 1 && run.points().front().frequencyHz == run.points().back().frequencyHz;
        measurement(level ? "sweep-level" : "sweep-frequency", "",
                    static_cast<double>(run.pointIndex()) / static_cast<double>(run.pointCount()));
    } else if (PathCheckRuns(window_)) {
        measurement("check-path", "", NAN);
    } else {
        status.Null("measurement");
    }
    return Ok(status);
}

RemoteReply WindowRemote::Readings() {
    if (latest_.empty()) {
        return RemoteError(503, "no cycle has been published yet");
    }
    return {200, latest_};
}

// The spectrum of the latest published cycle, as the spectrum and scope window draws it at
// that cycle, whether that window is open or not.
RemoteReply WindowRemote::Spectrum() {
    if (!spectrum_.taken()) {
        return RemoteError(503, "no cycle has been published yet");
    }
    return {200, session::SpectrumJson(spectrum_.binHz(), spectrum_.levels(0), spectrum_.levels(1))};
}

// 409 while another user holds the instrument, 400 naming the field and its range.
RemoteReply WindowRemote::PutGenerator(const measure::GeneratorRequest& request) {
    const session::GeneratorAnswer answer =
        ApplyGeneratorRequest(window_, request, session::InstrumentUser::kRemoteRequest);
    if (!answer) {
        return RemoteError(answer.holder ? 409 : 400, answer.error());
    }
    return Ok(GeneratorState(window_));
}

RemoteReply WindowRemote::GetMemory() {
    return Ok(GeneratorMemory(window_));
}

RemoteReply WindowRemote::DeleteMemory() {
    const session::GeneratorAnswer answer =
        window_.generatorSession().ClearMemory(session::InstrumentUser::kRemoteRequest);
    if (!answer) {
        return RemoteError(409, answer.error());
    }
    return Ok(GeneratorMemory(window_));
}

RemoteReply WindowRemote::PostSweep(const measure::SweepRequest& request) {
    if (const session::UseAnswer use = window_.arbiter().Ask(session::InstrumentUser::kRemoteRequest); !use) {
        return RemoteError(409, use.reason);
    }
    std::vector<measure::SweepPoint> points;
    try {
        points = measure::SweepRequestPoints(request, window_.sampleRate());
    } catch (const measure::SweepSettingsError& e) {
        return RemoteError(400, e.what());
    }
    Sweep sweep;
    sweep.id = std::to_string(nextSweep_++);
    sweep.kind =
        std::holds_alternative<measure::LevelSweepSettings>(request.settings) ? "level" : "frequency";
    sweep.pointsTotal = points.size();
    const std::string id = sweep.id;
    sweeps_.push_back(std::move(sweep));
    while (sweeps_.size() > kKeptSweeps) {
        sweeps_.pop_front();
    }
    MeasurementSweepSession::Observer observer;
    observer.pointMeasured = [this, id](const measure::SweepRun& run) {
        if (Sweep* s = FindSweep(id)) {
            s->rows = run.rows();
            SweepProgress(*s);
        }
    };
    observer.ended = [this, id](const measure::SweepRun& run) {
        if (runningSweep_ == id) {
            runningSweep_.clear();
        }
        if (Sweep* s = FindSweep(id)) {
            s->rows = run.rows();
            s->state = run.completed() ? "done" : "stopped";
            SweepProgress(*s);
        }
    };
    runningSweep_ = id;
    try {
        window_.sweepSession().Start(std::move(points), window_.sampleRate(), std::move(observer));
    } catch (const std::runtime_error& e) {
        runningSweep_.clear();
        sweeps_.pop_back();
        return RemoteError(503, std::string("the sweep cannot start: ") + e.what());
    }
    RemoteReply started = Ok(JsonObject().String("id", id).String("instance", instance_), 202);
    started.location = "sweeps/" + id;
    return started;
}

// A "sweep" event on the stream: the sweep without its rows, after each point and at its end.
void WindowRemote::SweepProgress(const Sweep& sweep) {
    if (server_) {
        server_->PublishEvent("sweep", SweepJson(sweep, 0, false));
    }
}

RemoteReply WindowRemote::ListSweeps() {
    JsonArray list;
    for (const Sweep& sweep : sweeps_) {
        JsonObject shown;
        shown.String("id", sweep.id)
            .String("kind", sweep.kind)
            .String("state", sweep.state)
            .Integer("points_done", static_cast<std::int64_t>(sweep.rows.size() / 2))
            .Integer("points_total", static_cast<std::int64_t>(sweep.pointsTotal));
        list.Object(shown);
    }
    return Ok(JsonObject().String("instance", instance_).Array("sweeps", list));
}

WindowRemote::Sweep* WindowRemote::FindSweep(const std::string& id) {
    for (Sweep& sweep : sweeps_) {
        if (sweep.id == id) {
            return &sweep;
        }
    }
    return nullptr;
}

std::string WindowRemote::SweepJson(const Sweep& sweep, std::size_t sincePoint, bool rows) const {
    JsonObject out;
    out.String("id", sweep.id)
        .String("instance", instance_)
        .String("kind", sweep.kind)
        .String("state", sweep.state)
        .Integer("points_done", static_cast<std::int64_t>(sweep.rows.size() / 2))
        .Integer("points_total", static_cast<std::int64_t>(sweep.pointsTotal));
    if (rows) {
        const std::size_t from = std::min(sincePoint * 2, sweep.rows.size());
        out.Integer("since", static_cast<std::int64_t>(sincePoint))
            .Array("rows", measure::SweepRowsJson(std::vector<measure::SweepRow>(
                               sweep.rows.begin() + static_cast<std::ptrdiff_t>(from), sweep.rows.end())));
    }
    return out.Text();
}

RemoteReply WindowRemote::GetSweep(const std::string& id, std::size_t sincePoint, bool csv) {
    const Sweep* sweep = FindSweep(id);
    if (sweep == nullptr) {
        return RemoteError(404, "no sweep " + id);
    }
    if (csv) {
        const std::size_t from = std::min(sincePoint * 2, sweep->rows.size());
        RemoteReply reply{200, measure::SweepCsv(std::vector<measure::SweepRow>(
                                                     sweep->rows.begin() + static_cast<std::ptrdiff_t>(from),
                                                     sweep->rows.end()),
                                                 window_.inputCalibration())};
        reply.contentType = "text/csv; charset=utf-8";
        return reply;
    }
    return {200, SweepJson(*sweep, sincePoint, true)};
}

RemoteReply WindowRemote::DeleteSweep(const std::string& id) {
    const Sweep* sweep = FindSweep(id);
    if (sweep == nullptr) {
        return RemoteError(404, "no sweep " + id);
    }
    if (runningSweep_ == id) {
        window_.sweepSession().Stop();  // the observer marks it stopped
    }
    return {200, SweepJson(*FindSweep(id), 0, true)};
}

RemoteReply WindowRemote::PostFigure(measure::Figure figure) {
    if (const session::UseAnswer use = window_.arbiter().Ask(session::InstrumentUser::kRemoteRequest); !use) {
        return RemoteError(409, use.reason);
    }
    FigureMeasurement measurement;
    measurement.id = std::to_string(nextFigure_++);
    measurement.figure = figure;
    const std::string id = measurement.id;
    figures_.push_back(std::move(measurement));
    while (figures_.size() > kKeptSweeps) {
        figures_.pop_front();
    }
    MeasurementSweepSession::FigureObserver observer;
    observer.ended = [this, id](const measure::FigureRun& run, bool completed) {
        if (FigureMeasurement* f = FindFigure(id)) {
            f->state = completed ? "done" : "stopped";
            f->error = completed ? "" : (run.error().empty() ? "stopped" : run.error());
            if (completed) {
                f->result = measure::FigureJson(run);
            }
        }
        if (runningFigure_ == id) {
            runningFigure_.clear();
        }
    };
    runningFigure_ = id;
    try {
        window_.sweepSession().StartFigure(figure, {}, window_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        runningFigure_.clear();
        figures_.pop_back();
        return RemoteError(503, std::string("the measurement cannot start: ") + e.what());
    }
    RemoteReply started = Ok(JsonObject().String("id", id), 202);
    started.location = "figures/" + id;
    return started;
}

WindowRemote::FigureMeasurement* WindowRemote::FindFigure(const std::string& id) {
    for (FigureMeasurement& figure : figures_) {
        if (figure.id == id) {
            return &figure;
        }
    }
    return nullptr;
}

// {"id", "figure", "state": "running" | "done" | "stopped", "progress" (0 to 1), "error" (null
// unless stopped), "result" (the --measure line's object once done, else null)}.
std::string WindowRemote::FigureStateJson(const FigureMeasurement& figure) const {
    double progress = figure.state == "done" ? 1.0 : 0.0;
    const measure::FigureRun* run = window_.sweepSession().figureRun();
    if (figure.id == runningFigure_ && run != nullptr) {
        progress = run->progress();
    }
    JsonObject state;
    state.String("id", figure.id)
        .String("figure", measure::FigureName(figure.figure))
        .String("state", figure.state)
        .Fixed("progress", progress, 3);
    if (figure.error.empty()) {
        state.Null("error");
    } else {
        state.String("error", figure.error);
    }
    std::string text = state.Text();
    text.pop_back();  // the result is a whole JSON object of its own
    return text + ",\"result\":" + (figure.result.empty() ? std::string("null") : figure.result) + "}";
}

RemoteReply WindowRemote::GetFigure(const std::string& id) {
    const FigureMeasurement* figure = FindFigure(id);
    if (figure == nullptr) {
        return RemoteError(404, "no figure " + id);
    }
    return {200, FigureStateJson(*figure)};
}

RemoteReply WindowRemote::DeleteFigure(const std::string& id) {
    if (FindFigure(id) == nullptr) {
        return RemoteError(404, "no figure " + id);
    }
    if (runningFigure_ == id) {
        window_.sweepSession().Stop();  // the observer marks it stopped
    }
    return {200, FigureStateJson(*FindFigure(id))};
}

void WindowRemote::CheckPath(RemoteAnswer answer) {
    if (const session::UseAnswer use = window_.arbiter().Ask(session::InstrumentUser::kRemoteRequest); !use) {
        answer(RemoteError(409, use.reason));
        return;
    }
    check_ = new PathCheckController(window_, this);
    check_->onFinished = [this, answer](const engine::PathFindings& findings, const std::string& verdict) {
        check_->deleteLater();
        check_ = nullptr;
        if (findings.status != engine::PathFindings::Status::kDone) {
            answer(RemoteError(503, "the check could not run: " + verdict));
            return;
        }
        answer({200, PathFindingsJson(findings, verdict, SampleFormatText(window_.sampleFormat()))});
    };
    std::string error;
    if (!check_->Start(error)) {
        check_->deleteLater();
        check_ = nullptr;
        answer(RemoteError(503, "the sound path cannot be checked: " + error));
    }
}

RemoteReply WindowRemote::Quit() {
    // Closed the normal way, once the answer has gone out.
    QTimer::singleShot(100, &window_, [this] { window_.close(); });
    return Ok(JsonObject().Bool("quitting", true), 202);
}

}  // namespace qm::app
