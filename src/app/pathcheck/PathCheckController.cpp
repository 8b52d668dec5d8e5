/*
 * Borrows the window's sound for one check and gives it back. Start claims the instrument, builds
 * the run and hooks it into the block bus and the capture handler; a timer then calls Poll, which
 * reports progress and notices the end. The normal end, Cancel and the window's close event all go
 * through PutBack, and a non-null run_ marks that there is something to put back.
 */
#include "app/pathcheck/PathCheckController.h"

#include <QEvent>
#include <QTimer>
#include <cmath>
#include <stdexcept>

#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterPage.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/MainWindow.h"
#include "engine/PathCheckRun.h"

namespace qm::app {
namespace {

constexpr int kPollMs = 50;
// Beyond the run's own limit (counted in captured frames), in case no block comes at all.
constexpr qint64 kWatchdogSlackMs = 2000;

}  // namespace

PathCheckController::PathCheckController(frmMain& window, QObject* parent)
    : QObject(parent), window_(window), poll_(new QTimer(this)) {
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, &PathCheckController::Poll);
    window_.installEventFilter(this);
}

// The window's close event comes before its shutdown; a later destruction of the window may
// reach this controller only after the window's own parts are gone.
bool PathCheckController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close) {
        Cancel();
    }
    return QObject::eventFilter(watched, event);
}

// The steps that can fail come first: mute box, volume, bus and handler are untouched until the
// run exists. Each failure after the claim releases it, or the instrument would stay taken.
bool PathCheckController::Start(std::string& error) {
    if (run_) {
        error = "A check of the sound path is running already.";
        return false;
    }
    using session::InstrumentUser;
    if (const session::UseAnswer use = window_.arbiter().Claim(InstrumentUser::kPathCheck); !use) {
        error = use.holder == InstrumentUser::kPathCheck ? "A check of the sound path is running already."
                : use.holder == InstrumentUser::kMeasurementSweep || use.holder == InstrumentUser::kSweptSine
                    ? "An automatic measurement is running: stop it first."
                    : "The instrument is in use: " + use.reason + ".";
        return false;
    }
    audio::AudioStreams* streams = window_.streams();
    if (streams == nullptr || streams->dsb() == nullptr || streams->dscb() == nullptr) {
        window_.arbiter().Release(InstrumentUser::kPathCheck);
        error = "The sound devices are not open: choose them in Setup > Select Sound Cards first.";
        return false;
    }
    engine::CaptureHandler& handler = window_.captureHandler();
    try {
        run_ = std::make_unique<engine::PathCheckRun>(window_.sampleRate(), window_.sampleFormat());
    } catch (const std::invalid_argument& e) {
        window_.arbiter().Release(InstrumentUser::kPathCheck);
        error = e.what();
        return false;
    }
    // Read before the box is set, since PutBack writes this value back.
    mutedBefore_ = window_.meterPage().chkMuteOutputChecked();
    window_.meterPage().SetChkMuteOutputChecked(true);
    streams->dsb()->SetVolume(0);
    // From here the bus and the handler refer to the run, so it must not be destroyed before
    // PutBack has detached both.
    subscription_ = window_.blockBus().Subscribe(session::BlockStage::kPlayRuns, *run_);
    handler.SetPlaySource(run_.get());
    // A limit of 2.5 s gives 2500 + 2000 = 4500 ms.
    watchdogMs_ = static_cast<qint64>(std::ceil(run_->limitSeconds() * 1000.0)) + kWatchdogSlackMs;
    elapsed_.start();
    poll_->start();
    return true;
}

void PathCheckController::Poll() {
    if (!run_) {
        poll_->stop();
        return;
    }
    if (!run_->finished() && elapsed_.elapsed() > watchdogMs_) {
        run_->Finish();  // the notifications stopped: analyse what came
    }
    if (!run_->finished()) {
        if (onProgress) {
            onProgress(run_->progress());
        }
        return;
    }
    // Copied, because PutBack destroys the run. By the time onFinished is called the claim is
    // released and run_ is empty, so the handler may start another check.
    const engine::PathFindings findings = run_->findings();
    PutBack();
    const std::string verdict = engine::PathVerdict(findings, 0);
    window_.pathCheckNote().Remember(findings, verdict);
    if (SignalViewWindow* spectrum = window_.signalViewWindow()) {
        spectrum->SetPathCheckNote(&window_.pathCheckNote());  // shown at once
        spectrum->StartHoldAfresh();                           // the check's noise is no peak
    }
    if (onProgress) {
        onProgress(1.0);
    }
    if (onFinished) {
        onFinished(findings, verdict);
    }
}

// Does nothing without a run, so the dialog and the window's close event may both call it.
void PathCheckController::Cancel() {
    if (run_) {
        PutBack();
    }
}

// Needs a run in place. The handler and the bus let go of the run before it is destroyed, and the
// claim is released last, so that the next user finds the mute box and the volume restored.
void PathCheckController::PutBack() {
    poll_->stop();
    engine::CaptureHandler& handler = window_.captureHandler();
    handler.SetPlaySource(nullptr);
    window_.blockBus().Unsubscribe(subscription_);
    subscription_ = 0;
    window_.meterPage().SetChkMuteOutputChecked(mutedBefore_);
    window_.generatorPage().RestorePlayVolume();
    run_.reset();
    window_.arbiter().Release(session::InstrumentUser::kPathCheck);
}

double PathCheckController::progress() const {
    return run_ ? run_->progress() : 0.0;
}

}  // namespace qm::app
