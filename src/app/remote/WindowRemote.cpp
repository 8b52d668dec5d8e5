#include "app/remote/WindowRemote.h"

#include <unistd.h>

#include <QTimer>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/window/MainWindow.h"
#include "app/pathcheck/PathCheckCommand.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "common/Version.h"
#include "app/remote/GeneratorControl.h"
#include "app/remote/RemoteToken.h"
#include "measure/PlanResults.h"
#include "views/FrequencyPlot.h"

namespace qm::app {

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

RemoteReply Ok(const Json& value, int status = 200) {
    return {status, Dump(value)};
}

constexpr double kFloorDbfs = -300.0;  // a bin of digital silence

}  // namespace

WindowRemote::WindowRemote(frmMain& window, QObject* parent) : QObject(parent), window_(window) {}

WindowRemote::~WindowRemote() {
    Stop();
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
    tokenPath_ = path;
    server_ = std::move(server);
    observer_ = window_.AddCycleObserver([this](std::int64_t block) { CycleEnded(block); });
    return true;
}

void WindowRemote::Stop() {
    if (observer_ != 0) {
        window_.RemoveCycleObserver(observer_);
        observer_ = 0;
    }
    if (server_ && !tokenPath_.empty()) {
        ::unlink(tokenPath_.c_str());  // the token dies with the server
    }
    server_.reset();
}

quint16 WindowRemote::port() const {
    return server_ ? server_->port() : 0;
}

void WindowRemote::CycleEnded(std::int64_t block) {
    latest_ = window_.ReadingsLine(block);
    server_->Publish(latest_);
}

RemoteReply WindowRemote::Status() {
    Json status = Json::object();
    status["version"] = std::string(kVersionNumber);
    status["rate"] = window_.sampleRate();
    status["format"] = StreamFormatText(window_);
    status["input_device"] = DeviceCaption(window_, "lblInput");
    status["output_device"] = DeviceCaption(window_, "lblOutput");
    status["generator"] = Json::parse(GeneratorStateJson(window_));
    Json measurement = nullptr;
    if (!runningSweep_.empty()) {
        const Sweep* sweep = FindSweep(runningSweep_);
        measurement = {{"kind", "sweep-" + sweep->kind},
                       {"id", sweep->id},
                       {"progress", static_cast<double>(sweep->rows.size() / 2) /
                                        static_cast<double>(std::max<std::size_t>(sweep->pointsTotal, 1))}};
    } else if (check_ != nullptr) {
        measurement = {{"kind", "check-path"}, {"id", nullptr}, {"progress", check_->progress()}};
    } else if (window_.sweepSession().running()) {
        // A sweep of the window's own: a level sweep plays one frequency throughout.
        const measure::SweepRun& run = *window_.sweepSession().run();
        const bool level =
            run.pointCount() > 1 && run.points().front().frequencyHz == run.points().back().frequencyHz;
        measurement = {
            {"kind", level ? "sweep-level" : "sweep-frequency"},
            {"id", nullptr},
            {"progress", static_cast<double>(run.pointIndex()) / static_cast<double>(run.pointCount())}};
    } else if (PathCheckRuns(window_)) {
        measurement = {{"kind", "check-path"}, {"id", nullptr}, {"progress", nullptr}};
    }
    status["measurement"] = measurement;
    return Ok(status);
}

RemoteReply WindowRemote::Readings() {
    if (latest_.empty()) {
        return RemoteError(503, "no cycle has been published yet");
    }
    return {200, latest_};
}

RemoteReply WindowRemote::Spectrum() {
    SignalViewWindow* view = window_.signalViewWindow();
    if (view == nullptr || !view->isVisible()) {
        // The spectrum is gathered while its window is open; it opens now.
        window_.ShowSignalViewWindow();
        return RemoteError(503, "the spectrum is being gathered: ask again in a second");
    }
    const views::FrequencyPlot& plot = view->spectrumPlot();
    const std::vector<double>& left = plot.spectrumPower(0);
    const std::vector<double>& right = plot.spectrumPower(1);
    if (left.empty() || left.size() != right.size()) {
        return RemoteError(503, "the spectrum is being gathered: ask again in a second");
    }
    const auto level = [](double power) {
        const double dbfs = power > 0.0 ? 10.0 * std::log10(power) : kFloorDbfs;
        return std::round(std::max(dbfs, kFloorDbfs) * 1000.0) / 1000.0;
    };
    Json frequency = Json::array();
    Json leftDbfs = Json::array();
    Json rightDbfs = Json::array();
    const double binHz = plot.spectrumBinHz(0);
    for (std::size_t k = 0; k < left.size(); ++k) {
        frequency.push_back(std::round(static_cast<double>(k) * binHz * 10000.0) / 10000.0);
        leftDbfs.push_back(level(left[k]));
        rightDbfs.push_back(level(right[k]));
    }
    Json spectrum = Json::object();
    spectrum["frequency_hz"] = std::move(frequency);
    spectrum["left_dbfs"] = std::move(leftDbfs);
    spectrum["right_dbfs"] = std::move(rightDbfs);
    return Ok(spectrum);
}

RemoteReply WindowRemote::PutGenerator(const measure::GeneratorRequest& request) {
    if (window_.sweepSession().running() || PathCheckRuns(window_) || check_ != nullptr) {
        return RemoteError(409, "an automatic measurement plays through the generator now");
    }
    std::string error;
    if (!ApplyGeneratorRequest(window_, request, error)) {
        return RemoteError(400, error);
    }
    return {200, GeneratorStateJson(window_)};
}

RemoteReply WindowRemote::PostSweep(const measure::SweepRequest& request) {
    if (window_.sweepSession().running() || PathCheckRuns(window_) || check_ != nullptr) {
        return RemoteError(409, "a sweep or a check of the sound path is running");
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
        }
    };
    observer.ended = [this, id](const measure::SweepRun& run) {
        if (Sweep* s = FindSweep(id)) {
            s->rows = run.rows();
            s->state = run.completed() ? "done" : "stopped";
        }
        if (runningSweep_ == id) {
            runningSweep_.clear();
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
    return Ok(Json{{"id", id}}, 202);
}

WindowRemote::Sweep* WindowRemote::FindSweep(const std::string& id) {
    for (Sweep& sweep : sweeps_) {
        if (sweep.id == id) {
            return &sweep;
        }
    }
    return nullptr;
}

std::string WindowRemote::SweepJson(const Sweep& sweep) const {
    Json out = Json::object();
    out["id"] = sweep.id;
    out["kind"] = sweep.kind;
    out["state"] = sweep.state;
    out["points_done"] = sweep.rows.size() / 2;
    out["points_total"] = sweep.pointsTotal;
    out["rows"] = Json::parse(measure::SweepRowsJson(sweep.rows));
    return Dump(out);
}

RemoteReply WindowRemote::GetSweep(const std::string& id) {
    const Sweep* sweep = FindSweep(id);
    if (sweep == nullptr) {
        return RemoteError(404, "no sweep " + id);
    }
    return {200, SweepJson(*sweep)};
}

RemoteReply WindowRemote::DeleteSweep(const std::string& id) {
    const Sweep* sweep = FindSweep(id);
    if (sweep == nullptr) {
        return RemoteError(404, "no sweep " + id);
    }
    if (runningSweep_ == id) {
        window_.sweepSession().Stop();  // the observer marks it stopped
    }
    return {200, SweepJson(*FindSweep(id))};
}

void WindowRemote::CheckPath(std::function<void(const RemoteReply&)> answer) {
    if (window_.sweepSession().running() || PathCheckRuns(window_) || check_ != nullptr) {
        answer(RemoteError(409, "a sweep or a check of the sound path is running"));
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
        answer({200, PathFindingsJson(findings, verdict)});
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
    return Ok(Json{{"quitting", true}}, 202);
}

}  // namespace qm::app
