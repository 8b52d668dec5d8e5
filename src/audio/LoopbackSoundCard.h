#pragma once
// The built-in loopback card: a sound device that is always present. What its play buffer
// plays comes back at its capture buffer after a small model of a device under test: a
// gain, a 2nd and a 3rd harmonic at fixed levels below the fundamental (whatever the signal
// level) and a white noise floor. It runs on its own clock at the buffers' sample rate:
// either a real-time thread (the program) or a virtual clock that the caller advances frame
// by frame (tests), which makes every run the same.
//
// Faults can be injected into its devices and buffers, so that every failure path of the
// program can be exercised without a broken sound card.
//
// Its levels are real: the output's master level and mute act on what it plays and its
// record level on what it captures, set through the endpoint library's loopback endpoints
// or through its mixer device (MixerDevice), both kept in the process's LoopbackLevels.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"
#include "common/LoopbackLevels.h"
#include "common/OutputDither.h"
#include "common/SafeFileWriter.h"
#include "common/SampleFormat.h"
#include "mixer/MemoryMixerDevice.h"

namespace qm::audio {

class PlayRing;
class CaptureRing;

// The device under test between the card's output and its input. A frame passes the
// non-linearity (the two harmonics), then the gain, a first-order high-pass and a first-order
// low-pass (each by the bilinear transform with its corner pre-warped), a hard clip, and
// last the noise.
struct LoopbackModel {
    double gainDb = 0.0;              // fundamental's gain, dB
    double secondHarmonicDb = -80.0;  // relative to the fundamental, dB
    double thirdHarmonicDb = -90.0;   // relative to the fundamental, dB
    double noiseFloorDbfs = -100.0;   // RMS of the added white noise, dB full scale
    double highpassHz = 10.0;         // corner; 0 or below: no high-pass
    double lowpassHz = 30000.0;       // corner, at most 0.45 x the rate; 0 or below: no low-pass
    double clipDbfs = 0.0;            // clip level, dB re the peak of a full-scale sine
};

// "gainDb,secondHarmonicDb,thirdHarmonicDb,noiseFloorDbfs,highpassHz,lowpassHz,clipDbfs"
// (blanks allowed); missing or unreadable fields keep their defaults. The text of the
// setting "SoundCard"/"LoopbackModel".
LoopbackModel ParseLoopbackModel(std::string_view text);

enum class LoopbackClock { kRealTime, kVirtual };

// Faults injected into the card: an error number (0 = none) per operation.
struct LoopbackFaults {
    bool outputListUnreadable = false;  // GetDSEnum throws DSERR_NODRIVER
    bool captureListUnreadable = false;
    bool onlyDefaultEntries = false;      // both lists hold entry 1 only
    std::int32_t outputOpenError = 0;     // DirectSoundCreate
    std::int32_t captureOpenError = 0;    // DirectSoundCaptureCreate
    std::int32_t captureBufferError = 0;  // CreateCaptureBuffer
    std::int32_t playBufferError = 0;     // CreateSoundBuffer
    bool createEventFails = false;        // CreateEvent gives 0
    std::int32_t freeHardwareBuffers = 0;
    std::string outputDescription;  // replaces the card's description when not empty
    std::string inputDescription;
};

class LoopbackSoundCard {
  public:
    // The hub outlives the card.
    LoopbackSoundCard(NotificationHub& hub, LoopbackClock clock, LoopbackModel model = {});
    ~LoopbackSoundCard();
    LoopbackSoundCard(const LoopbackSoundCard&) = delete;
    LoopbackSoundCard& operator=(const LoopbackSoundCard&) = delete;

    // Window thread.
    void SetModel(const LoopbackModel& model);
    // From now on records every frame the card runs, as its input receives it after the
    // model: raw stereo samples of the capture stream's format in the machine's byte order.
    // A test aid (the setting "SoundCard"/"LoopbackRecording") that shows what the card
    // played; with a clean model
    // (gain 0 dB, harmonics and noise far below a 16-bit step) it is exactly what the play
    // buffer gave. The file is written through SafeFileWriter and put in place when the card
    // closes. Throws SafeFileError when `path` is refused (not a regular file, a folder that
    // cannot take it); a write that fails later ends the recording, leaves the old file and
    // calls `onFault` with the path and the reason, from the card's thread or its destructor.
    void RecordTo(const std::string& path, std::function<void(const std::string& message)> onFault = {});
    LoopbackFaults& Faults() { return faults_; }
    std::string OutputDescription() const;
    std::string InputDescription() const;

    // The card's two devices; throw SoundError as the faults say.
    std::unique_ptr<OutputDevice> OpenOutput();
    std::unique_ptr<CaptureDevice> OpenCapture();

    // The card's mixer device "Built-in Loopback Card" (a common codec's layout), one per
    // process like the card's levels: its Master Volume and Master Mute act on what the card
    // plays, its Capture Volume on what it captures; they start at 100 % and unmuted.
    // Window thread only.
    static std::shared_ptr<mixer::MemoryMixerDevice> MixerDevice();
    // The process's level block.
    static LoopbackLevels& Levels();

    // Virtual clock only: runs `frames` stereo frames of the card now, in the calling thread,
    // which posts the notifications passed.
    void Advance(std::int32_t frames);
    // A dropout of the input: the next `frames` frames the card runs (whole ticks of
    // kTickFrames, at least one) never reach the capture buffer, which counts one dropout, as
    // a converter whose frames were fetched too late. Any thread.
    void DropCapture(std::int32_t frames);

    // Frames the card handles in one step of its clock (21 ms at 48000 Hz, a quarter block:
    // few wake-ups, and every chunk end falls on a step's end); the play buffer's write
    // cursor runs this far ahead of its play cursor.
    static constexpr std::int32_t kTickFrames = 1024;
    // The real-time clock runs rate / kWakeRate steps (at least one) each time it wakes.
    static constexpr std::int32_t kWakeRate = 48000;

  private:
    friend class LoopbackPlayBuffer;
    friend class LoopbackCaptureBuffer;
    friend class LoopbackOutput;
    friend class LoopbackCapture;

    // Buffers attach on creation and detach in their destructor; one of each at a time.
    void AttachPlay(PlayRing* ring, std::int32_t rate);
    void AttachCapture(CaptureRing* ring, std::int32_t rate);
    void DetachPlay(PlayRing* ring);
    void DetachCapture(CaptureRing* ring);
    bool PlayAttached();
    bool CaptureAttached();
    void SetRate(std::int32_t rate);  // under mutex_
    void DesignFilters();             // under mutex_: the sections for the model and the rate
    void Tick(std::int32_t frames);   // under mutex_
    // The levels' gains of one tick, per channel.
    struct TickGains {
        double play[2];
        double record[2];
    };
    // Under mutex_: the device model over a tick's frames, from the play stream's samples
    // (kPlay) to the capture stream's (kCapture).
    template <SampleFormat kPlay, SampleFormat kCapture>
    void RunModel(const std::uint8_t* played, std::uint8_t* captured, std::int32_t frames,
                  const TickGains& gains);
    void ClockThread();
    // Puts the recording in place (the card closes, or a new one starts).
    void FinishRecording();
    void ReportRecordingFault(const SafeFileError& error) const;

    NotificationHub& hub_;
    LoopbackClock clock_;
    LoopbackFaults faults_;

    std::mutex mutex_;  // guards everything below against the clock thread
    std::condition_variable wake_;
    PlayRing* play_ = nullptr;
    CaptureRing* capture_ = nullptr;
    std::int32_t rate_ = 0;  // Hz; 0 while no buffer exists
    std::uint64_t rateEpoch_ = 0;
    double gain_ = 1.0;
    double second_ = 1e-4;
    double third_ = 10e-5;
    double noiseAmplitude_ = 0.0;  // peak of the uniform noise, full scale 1
    double clipLevel_ = 1.0;       // full scale 1
    LoopbackModel model_;
    // One first-order section: y = b0 x + b1 x1 - a1 y1. A pass-through is {1, 0, 0}.
    struct Section {
        double b0 = 1.0;
        double b1 = 0.0;
        double a1 = 0.0;
    };
    Section highpass_;
    Section lowpass_;
    // Per channel: the previous input and output of each section.
    struct SectionState {
        double x1 = 0.0;
        double y1 = 0.0;
    };
    std::array<SectionState, 2> highpassState_{};
    std::array<SectionState, 2> lowpassState_{};
    double envelopeDecay_ = 0.0;  // per sample
    std::array<double, 2> envelope_{};
    std::uint32_t noiseState_ = 0x9E3779B9u;
    bool transparent_ = false;                                     // the model changes no sample
    OutputDither converterDither_;                                 // the input converter's TPDF dither
    std::array<std::uint8_t, 2 * kTickFrames * 4> playScratch_{};  // the play stream's samples
    std::array<std::uint8_t, 2 * kTickFrames * 4> scratch_{};      // the capture stream's samples
    std::unique_ptr<SafeFileWriter> recording_;                    // see RecordTo
    std::function<void(const std::string&)> onRecordingFault_;
    std::int32_t dropFrames_ = 0;  // of a dropout asked for, still to lose
    bool dropCounted_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace qm::audio
