// frmMain's sound side: the calls of the sound streams' host, the capture notifications and
// the window's subscriptions to the block bus, with the note of the meter's bin leakage.

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowControls.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/ImdFrame.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "engine/MeterBinGrid.h"

namespace qm::app {

// --- The sound streams' host ---------------------------------------------------------------

void frmMain::ShowStreamCaptions(const audio::StreamCaptions& captions) {
    deviceCaptions_[0] = captions.input;
    deviceCaptions_[1] = captions.output;
    lblInput_->setText(Q(captions.input));
    lblOutput_->setText(Q(captions.output));
    lblSampleRate_->setText(Q(captions.sampleRate));
    lblSampleFormat_->setText(Q(captions.sampleFormat));
}

void frmMain::SetFrequencySlidersMaximum(std::int32_t hz) {
    generatorPage_->SetFrequencySlidersMaximum(hz);
}

void frmMain::SetWaitCursor(bool wait) {
    if (wait == waitCursor_) {
        return;
    }
    waitCursor_ = wait;
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void frmMain::DoEvents() {
    QCoreApplication::processEvents();
}

void frmMain::SetupFilter(std::int32_t low, std::int32_t high) {
    // A restart may bring a new rate: the generator and the window follow it.
    if (streams_) {
        sampleRate_ = streams_->sampleRate();
        generatorSession_.SetSampleRate(sampleRate_);
    }
    engine_.SetupFilter(low, high, sampleRate_);
}

void frmMain::ResetPlayRing() {
    captureHandler_.ResetPlayRing();
}

void frmMain::UseBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb,
                         const std::array<audio::EventHandle, 4>& handles) {
    captureHandler_.SetBuffers(dscb, dsb);
    captureHandler_.SetEventHandles(handles);
    if (dscb != nullptr) {
        lblSoundStopped_->hide();  // devices run again
    }
    generatorPage_->SetPlayBuffer(dsb);
    if (dsb != playBuffer_) {
        sweep_->Stop();  // a new play buffer plays at the level slider's volume
    }
    playBuffer_ = dsb;
    meterPage_->standardReadings().SetCalibration(inputCalibration());  // of the devices open now
}

void frmMain::SoundStopped() {
    // What the meter showed came from the devices that failed: none of it stays.
    meterPage_->ShowNoSound();
    lblSoundStopped_->show();
}

void frmMain::UnloadMainWindow() {
    close();
    QCoreApplication::exit(0);
}

void frmMain::EndAfterShutdown(int exitCode) {
    if (!services_.endProcess) {
        // The watchdog of a hung shutdown; the process ends before it wakes otherwise.
        std::thread([exitCode] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownGraceMs));
            std::fflush(stdout);
            std::_Exit(exitCode);
        }).detach();
    }
    Form_QueryUnload();
    EndProcess(exitCode);
}

void frmMain::EndProcess(int exitCode) {
    std::fflush(stdout);
    if (services_.endProcess) {
        services_.endProcess(exitCode);
    } else {
        std::_Exit(exitCode);
    }
}

void frmMain::DirectXEvent8_DXCallback(audio::EventHandle eventid) {
    // A notification whose capture read failed announces no block: the bus delivers nothing.
    meterPage_->standardReadings().feed().NumberNextBlock(bus_.blocks() + 1);
    captureHandler_.DirectXEvent8_DXCallback(eventid);
    bus_.Deliver();
}

// The window's subscriptions to the bus, made once its parts exist.
void frmMain::SubscribeToBlocks() {
    engine::StandardReadingsFeed& feed = meterPage_->standardReadings().feed();
    feed.ShareAnalysis(bus_.analysis());
    bus_.Subscribe(session::BlockStage::kReadings, feed);
    sweep_->ShareAnalysis(&bus_.analysis());
    bus_.Subscribe(session::BlockStage::kMeasures, *sweep_);
    bus_.Subscribe(session::BlockStage::kViews, [this](const session::BusBlock& block) {
        if (signalViewWindow_ != nullptr && signalViewWindow_->isVisible()) {
            signalViewWindow_->AddBlock(captureHandler_.inSamples(), block.published);
        }
    });
    bus_.Subscribe(session::BlockStage::kCycleSnapshot,
                   [this](const session::BusBlock& block) { cycle_ = SnapshotNow(block.number); });
    bus_.Subscribe(session::BlockStage::kCycleWindow,
                   [this](const session::BusBlock&) { UpdateMeterBinNote(); });
}

// Once per cycle, from the block that ends it: whether the meter's tone leaks into its harmonic
// bins enough to show in the THD box. A two-tone test signal has its own readings.
void frmMain::UpdateMeterBinNote() {
    double leakage = 0.0;
    if (engine_.locked() && !meterPage_->imdFrame().tones()) {
        leakage = engine::EstimateMeterBinLeakage(engine_.magnitude(), engine_.peakBin(), engine_.bandLimit())
                      .thdPercent;
    }
    const bool shown = meterPage_->meterBinNoteShown();
    meterPage_->ShowMeterBinNote(leakage >= engine::kMeterBinLeakageNotePercent ? leakage : 0.0,
                                 !generatorPage_->meterBins());
    // The note takes room above the readings: the window grows by it where the screen has room,
    // rather than the page scrolling.
    if (!shown && meterPage_->meterBinNoteShown() && isVisible()) {
        for (QWidget* w = meterPage_; w != nullptr && w != centralWidget();
             w = w->parentWidget()) {  // the sizes with it
            if (w->layout() != nullptr) {
                w->layout()->invalidate();
            }
        }
        const QSize more = centralWidget()->sizeHint() - centralWidget()->size();
        ResizeWithinScreen(*this, size() + more.expandedTo(QSize(0, 0)));
        KeepOnScreen(*this);
    }
}

void frmMain::OutputChanged() {
    meterPage_->standardReadings().feed().OutputChanged(bus_.blocks());
}

}  // namespace qm::app
