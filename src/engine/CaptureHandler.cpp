#include "engine/CaptureHandler.h"

#include "engine/BlockListener.h"
#include "engine/MeterEngine.h"
#include "engine/OutputLimiter.h"
#include "engine/PlaySource.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kLooping = 1;

bool Within(std::int32_t position, std::int32_t first, std::int32_t last) {
    return first <= position && position <= last;
}

}  // namespace

CaptureHandler::CaptureHandler(MeterEngine& engine, std::int32_t osMajorVersion)
    : engine_(engine), osMajorVersion_(osMajorVersion) {}

void CaptureHandler::SetBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb) {
    if (dscb != dscb_ || dsb != dsb_) {
        dropouts_ = -1;  // new buffers count from their own start
    }
    dscb_ = dscb;
    dsb_ = dsb;
}

void CaptureHandler::SetEventHandles(const std::array<audio::EventHandle, kCaptureChunks>& handles) {
    eventHandles_ = handles;
}

void CaptureHandler::ResetPlayRing() {
    OutPtr_ = 0;
    FirstPass_ = true;
    Pass_ = 0;
}

void CaptureHandler::RestartPlaySequence() {
    FirstPass_ = true;
    OutPtr_ = 0;
    StartAddr_ = 0;
    Pass_ = 0;
}

std::int32_t CaptureHandler::WriteOutput() {
    // Both are rounded once, by the play buffer, after its volume: a play source's block as it
    // stands, the engine's with the output's dither when it is on.
    const bool dither = playSource_ == nullptr && engine_.dither().enabled();
    return dsb_->WriteSamples(StartAddr_, kBlockBytes, outSamples_.data(), dither);
}

void CaptureHandler::DirectXEvent8_DXCallback(audio::EventHandle eventid) {
    // Every failing step ends the notification where it stands; the next one runs as usual.
    lastStatus_ = audio::kOk;
    for (std::int32_t i = 0; i < kCaptureChunks; ++i) {
        if (eventid == eventHandles_[static_cast<std::size_t>(i)]) {
            captureChunk_ = i;
            break;
        }
    }
    if (dscb_ == nullptr) {
        lastStatus_ = audio::DSERR_UNINITIALIZED;
        return;
    }
    lastStatus_ = dscb_->ReadSamples(captureChunk_ * kBlockBytes, kBlockBytes, inSamples_.data());
    if (lastStatus_ != audio::kOk) {
        return;
    }
    RoundSamples(inSamples_.data(), inBlock_.data(), kBlockSamples);

    // A restart of the play sequence is a break in what plays, counted as a playback dropout.
    const std::int64_t dropouts =
        dscb_->Dropouts() + (dsb_ != nullptr ? dsb_->Dropouts() : 0) + playRestarts_;
    gapBeforeBlock_ = dropouts_ >= 0 && dropouts != dropouts_;
    dropouts_ = dropouts;
    engine_.ProcessBlock(inSamples_, outSamples_);
    if (gapBeforeBlock_ && listener_ != nullptr) {
        listener_->StreamGap();
    }
    if (listener_ != nullptr) {
        listener_->BlockProcessed(inSamples_.data(), engine_.blockCounter(), engine_.sampleRate());
    }
    if (playSource_ != nullptr) {
        playSource_->FillPlayBlock(outSamples_.data());
    }

    StartAddr_ = OutPtr_ * kBlockBytes;
    playEnd_ = StartAddr_ + kBlockBytes - 1;
    if (dsb_ == nullptr) {
        lastStatus_ = audio::DSERR_UNINITIALIZED;
        return;
    }
    audio::Cursors cursors;
    lastStatus_ = dsb_->GetCurrentPosition(cursors);
    if (lastStatus_ != audio::kOk) {
        return;
    }

    if (osMajorVersion_ < 6) {
        // A cursor inside the target chunk: start the sequence again from chunk 0. The second
        // test uses the start as it now stands and the end of the original chunk.
        const bool wasPlaying = !FirstPass_;
        bool restarted = false;
        if (Within(cursors.write, StartAddr_, playEnd_)) {
            RestartPlaySequence();
            restarted = true;
        }
        if (Within(cursors.play, StartAddr_, playEnd_)) {
            RestartPlaySequence();
            restarted = true;
        }
        if (restarted && wasPlaying) {
            ++playRestarts_;
        }
        lastStatus_ = WriteOutput();
        if (lastStatus_ != audio::kOk) {
            return;
        }
    } else {
        lastStatus_ = WriteOutput();
        if (lastStatus_ != audio::kOk) {
            return;
        }
        if (Within(cursors.write, StartAddr_, playEnd_)) {
            lastStatus_ = dsb_->SetCurrentPosition(0);
            if (!FirstPass_) {
                ++playRestarts_;
            }
            if (lastStatus_ != audio::kOk) {
                return;
            }
        }
    }

    OutPtr_ = OutPtr_ >= kPlayChunks - 1 ? 0 : OutPtr_ + 1;

    if (FirstPass_) {
        ++Pass_;
        if (Pass_ == kBlocksBeforePlay) {
            FirstPass_ = false;
            Pass_ = 0;
            lastStatus_ = dsb_->SetCurrentPosition(0);
            if (lastStatus_ != audio::kOk) {
                return;
            }
            lastStatus_ = dsb_->Play(kLooping);
        }
    }
}

}  // namespace qm::engine
