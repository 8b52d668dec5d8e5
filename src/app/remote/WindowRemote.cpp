#include "app/remote/WindowRemote.h"

#include <unistd.h>

#include <QTimer>
#include <cmath>
#include <cstdio>

#include "app/pathcheck/PathCheckCommand.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/remote/GeneratorControl.h"
#include "app/remote/RemoteToken.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "common/JsonWriter.h"
#include "common/Version.h"
#include "measure/PlanResults.h"
#include "views/FrequencyPlot.h"

namespace qm::app {

namespace {

RemoteReply Ok(const JsonObject& value, int status = 200) {
    return {status, value.Text()};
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

std::string WindowRemote::addresses() const {
    return server_ ? server_->Addresses().toStdString() : std::string();
}

void WindowRemote::CycleEnded(std::int64_t block) {
    latest_ = window_.ReadingsLine(block);
    server_->Publish(latest_);
}

RemoteReply WindowRemote::Status() {
    JsonObject status;
    status.String("version", kVersionNumber);
    status.Integer("rate", window_.sampleRate());
    status.String("format", SampleFormatText(window_.sampleFormat()));
    status.String("input_device", DeviceCaption(window_, "lblInput"));
    status.String("output_device", DeviceCaption(window_, "lblOutput"));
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
    } else if (window_.sweepSession().running()) {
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
        return power > 0.0 ? std::max(10.0 * std::log10(power), kFloorDbfs) : kFloorDbfs;
    };
    JsonArray frequency;
    JsonArray leftDbfs;
    JsonArray rightDbfs;
    const double binHz = plot.spectrumBinHz(0);
    for (std::size_t k = 0; k < left.size(); ++k) {
        frequency.Fixed(static_cast<double>(k) * binHz, 4);
        leftDbfs.Fixed(level(left[k]), 3);
        rightDbfs.Fixed(level(right[k]), 3);
    }
    JsonObject spectrum;
    spectrum.Array("frequency_hz", frequency);
    spectrum.Array("left_dbfs", leftDbfs);
    spectrum.Array("right_dbfs", rightDbfs);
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
    return Ok(GeneratorState(window_));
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
    return Ok(JsonObject().String("id", id), 202);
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
    return JsonObject()
        .String("id", sweep.id)
        .String("kind", sweep.kind)
        .String("state", sweep.state)
        .Integer("points_done", static_cast<std::int64_t>(sweep.rows.size() / 2))
        .Integer("points_total", static_cast<std::int64_t>(sweep.pointsTotal))
        .Array("rows", measure::SweepRowsJson(sweep.rows))
        .Text();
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
