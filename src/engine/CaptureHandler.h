#pragma once
// The handler of the capture notifications: reads the finished capture chunk, runs the
// engine on it and writes the meter output into the next chunk of the eight-chunk play ring,
// starting looping playback once seven chunks have been written.
//
// It talks to the buffers only through the sound-system interface, through pointers it is
// given; the window owns the buffers and may replace them or set them to null on a restart.
// Window's thread only; nothing is allocated per notification.

#include <array>
#include <cstdint>

#include "audio/SoundSystem.h"
#include "engine/SampleBlock.h"

namespace qm::engine {

class BlockListener;
class MeterEngine;
class PlaySource;

inline constexpr std::int32_t kCaptureChunks = 4;
inline constexpr std::int32_t kPlayChunks = 8;
inline constexpr std::int32_t kCaptureBufferBytes = kCaptureChunks * kBlockBytes;  // 32768
inline constexpr std::int32_t kPlayBufferBytes = kPlayChunks * kBlockBytes;        // 65536
inline constexpr std::int32_t kBlocksBeforePlay = 7;

class CaptureHandler : public audio::EventReceiver {
  public:
    // The engine must outlive the handler. osMajorVersion selects the collision rule.
    CaptureHandler(MeterEngine& engine, std::int32_t osMajorVersion);

    // The buffers to use from the next notification on (either may be null: a notification
    // then ends at the first operation that needs the missing buffer). Not owned.
    void SetBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb);
    // The notification handles of capture chunks 0 to 3, in chunk order.
    void SetEventHandles(const std::array<audio::EventHandle, kCaptureChunks>& handles);
    void SetOsMajorVersion(std::int32_t osMajorVersion) { osMajorVersion_ = osMajorVersion; }
    // Told of each block right after the engine has processed it (null: none). Not owned.
    void SetBlockListener(BlockListener* listener) { listener_ = listener; }
    BlockListener* blockListener() const { return listener_; }
    // Fills each block to be played in place of the engine's output (null: the engine's
    // output plays). Not owned.
    void SetPlaySource(PlaySource* source) { playSource_ = source; }

    // Restart of the audio streams: the next block goes to chunk 0 and playback starts again
    // after seven blocks.
    void ResetPlayRing();

    // Handles one notification. A failing buffer operation (non-zero status) ends the
    // handling at that point; its status is kept in lastStatus().
    void DirectXEvent8_DXCallback(audio::EventHandle eventid) override;

    // Status of the last notification: audio::kOk when every step ran, otherwise the status of
    // the buffer operation that failed (audio::DSERR_UNINITIALIZED for a missing buffer).
    std::int32_t lastStatus() const { return lastStatus_; }
    // True when the capture or the playback dropped out (their Dropouts counts changed, or the
    // play sequence was restarted on a cursor collision while playing) since the block before
    // the last notification's: the block listener was told (StreamGap).
    bool gapBeforeBlock() const { return gapBeforeBlock_; }
    // Restarts of the play sequence on a cursor collision while playing, since construction.
    std::int64_t playRestarts() const { return playRestarts_; }

    // Play-ring state.
    std::int32_t captureChunk() const { return captureChunk_; }
    std::int32_t OutPtr() const { return OutPtr_; }
    std::int32_t StartAddr() const { return StartAddr_; }
    std::int32_t playEnd() const { return playEnd_; }
    bool FirstPass() const { return FirstPass_; }
    std::int32_t Pass() const { return Pass_; }
    std::int32_t osMajorVersion() const { return osMajorVersion_; }

    // The blocks of the last notification: the captured one as captured, in 16-bit units, and
    // rounded to 16 bits (exact for a 16-bit stream), and the one written to play, in 16-bit
    // units before the play buffer's rounding (a play source's, whole numbers).
    const WideBlock& inSamples() const { return inSamples_; }
    const SampleBlock& inBlock() const { return inBlock_; }
    const WideBlock& outBlock() const { return outSamples_; }

  private:
    void RestartPlaySequence();
    std::int32_t WriteOutput();

    MeterEngine& engine_;
    BlockListener* listener_ = nullptr;
    PlaySource* playSource_ = nullptr;
    audio::CaptureBuffer* dscb_ = nullptr;
    audio::PlayBuffer* dsb_ = nullptr;
    std::array<audio::EventHandle, kCaptureChunks> eventHandles_{};
    std::int32_t osMajorVersion_ = 0;

    std::int32_t captureChunk_ = 0;  // 0..3
    std::int32_t OutPtr_ = 0;        // 0..7, next play chunk
    std::int32_t StartAddr_ = 0;     // bytes
    std::int32_t playEnd_ = 0;       // bytes
    bool FirstPass_ = true;
    std::int32_t Pass_ = 0;
    std::int32_t lastStatus_ = audio::kOk;
    std::int64_t dropouts_ = -1;  // the buffers' Dropouts summed at the last block; -1: new buffers
    bool gapBeforeBlock_ = false;
    std::int64_t playRestarts_ = 0;

    WideBlock inSamples_{};
    SampleBlock inBlock_{};
    WideBlock outSamples_{};
};

}  // namespace qm::engine
