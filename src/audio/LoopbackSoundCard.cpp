/*
 * Emulates a card whose output is wired to its input: each tick renders the attached play ring,
 * runs the device model over it and pushes the result into the attached capture ring, with a copy
 * to a recording if one is open. The stream buffers own the rings and attach them to the card for
 * as long as they live, which also sets or clears the rate. Time moves either by calls to Advance
 * or by ClockThread, and both run Tick with mutex_ held. Mixer settings reach the ticks through
 * one global block of atomic levels.
 */
#include "audio/LoopbackSoundCard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "audio/CaptureRing.h"
#include "audio/DeviceTable.h"
#include "audio/PlayRing.h"
#include "common/DeviceGuid.h"
#include "common/NumberText.h"
#include "common/SampleFormat.h"

// The process's level block, found by name by the endpoint library.
extern "C" __attribute__((visibility("default"))) qm::LoopbackLevels qm_loopback_levels;
// C linkage and default visibility, given by the declaration above, keep the symbol's plain name
// exported.
qm::LoopbackLevels qm_loopback_levels;

namespace qm::audio {

// One block serves the whole process, so all cards share the same levels.
LoopbackLevels& LoopbackSoundCard::Levels() {
    return qm_loopback_levels;
}

std::shared_ptr<mixer::MemoryMixerDevice> LoopbackSoundCard::MixerDevice() {
    // Built on the first call and shared by later ones; initialisation of a local static is
    // thread-safe.
    static const std::shared_ptr<mixer::MemoryMixerDevice> device = [] {
        auto made = std::make_shared<mixer::MemoryMixerDevice>("Built-in Loopback Card",
                                                               mixer::MemoryMixerDevice::CodecLayout());
        const mixer::MixerIndexes master = made->Find("Playback", "Master", "Master Volume");
        const mixer::MixerIndexes mute = made->Find("Playback", "Master", "Master Mute");
        const mixer::MixerIndexes capture = made->Find("Capture", "Capture", "Capture Volume");
        // These two writes come before the listener is set, so they change the device but not yet
        // the level block.
        made->Write(master, {65535, 65535});
        made->Write(capture, {65535, 65535});
        // The control indexes are captured by value because the listener outlives this lambda's
        // locals. Values beyond the second channel are ignored, and a single value changes the
        // left channel only.
        made->SetListener([=](const mixer::MixerIndexes& at, const std::vector<std::int32_t>& values) {
            LoopbackLevels& levels = Levels();
            for (std::size_t ch = 0; ch < 2 && ch < values.size(); ++ch) {
                if (at == master) {
                    // Relaxed order is enough: each level stands alone and publishes no other
                    // data.
                    levels.mixerPlay[ch].store(values[ch], std::memory_order_relaxed);
                } else if (at == mute) {
                    levels.mixerPlayMuted[ch].store(values[ch] != 0, std::memory_order_relaxed);
                } else if (at == capture) {
                    levels.mixerRecord[ch].store(values[ch], std::memory_order_relaxed);
                }
            }
        });
        // Writing back what was read changes no setting but runs the listener, which also carries
        // over the mute state that was not set above.
        for (const auto& at : {master, mute, capture}) {
            made->Write(at, made->Read(at));  // the block starts where the device does
        }
        return made;
    }();
    return device;
}

// Fields are matched by place, and a part that does not start with a number keeps the model's
// default. "0,,-60" sets gainDb to 0 and thirdHarmonicDb to -60 and leaves secondHarmonicDb alone.
// Parts after the ninth are ignored.
LoopbackModel ParseLoopbackModel(std::string_view text) {
    LoopbackModel model;
    double* fields[] = {&model.gainDb,         &model.secondHarmonicDb, &model.thirdHarmonicDb,
                        &model.noiseFloorDbfs, &model.highpassHz,       &model.lowpassHz,
                        &model.clipDbfs,       &model.crosstalkDb,      &model.crosstalkSlopeDb};
    std::size_t start = 0;
    for (double* field : fields) {
        if (start > text.size()) {
            break;
        }
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (StartsWithNumber(part)) {
            *field = NumberAtStart(part);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        // After a trailing comma this equals text.size(), where substr is still valid and gives an
        // empty part.
        start = comma + 1;
    }
    return model;
}

// ---- buffers ----------------------------------------------------------------------------

class LoopbackPlayBuffer : public PlayBuffer {
  public:
    LoopbackPlayBuffer(LoopbackSoundCard& card, const BufferDesc& desc)
        : card_(card), ring_(desc.bufferBytes, SampleFormatOf(desc.format).value_or(SampleFormat::kInt16)) {
        // Attached last, with ring_ fully built, because the clock thread may render from it at
        // once.
        card_.AttachPlay(&ring_, desc.format.samplesPerSec);
    }
    // The body runs before ring_ is destroyed, and DetachPlay waits on the card's mutex for a tick
    // in progress, so no tick can touch a dead ring.
    ~LoopbackPlayBuffer() override { card_.DetachPlay(&ring_); }

    std::int32_t GetCurrentPosition(Cursors& cursors) override {
        cursors.play = ring_.PlayCursor();
        // What the card takes in its current step is committed: writing starts after it.
        cursors.write = (cursors.play + LoopbackSoundCard::kTickFrames * 4) % ring_.Size();
        return kOk;
    }
    std::int32_t WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples,
                              bool dither) override {
        return ring_.WriteSamples(offset, bytes, samples, dither);
    }
    std::int32_t SetCurrentPosition(std::int32_t position) override { return ring_.SetPosition(position); }
    std::int32_t Play(std::int32_t flags) override {
        if (flags != 1) {
            return DSERR_INVALIDPARAM;  // the ring only plays looping
        }
        ring_.SetPlaying(true);
        return kOk;
    }
    // The ring stays attached: the card's clock runs on, and the output counts as in use until the
    // buffer is destroyed.
    std::int32_t Stop() override {
        ring_.SetPlaying(false);
        return kOk;
    }
    std::int32_t SetVolume(std::int32_t volume) override { return ring_.SetVolume(volume); }

  private:
    LoopbackSoundCard& card_;
    PlayRing ring_;
};

class LoopbackCaptureBuffer : public CaptureBuffer {
  public:
    LoopbackCaptureBuffer(LoopbackSoundCard& card, NotificationHub& hub, const BufferDesc& desc)
        : card_(card),
          ring_(desc.bufferBytes, hub, SampleFormatOf(desc.format).value_or(SampleFormat::kInt16)) {
        card_.AttachCapture(&ring_, desc.format.samplesPerSec);
    }
    // Must come before ring_ goes, for the same reason as in the play buffer.
    ~LoopbackCaptureBuffer() override { card_.DetachCapture(&ring_); }

    std::int32_t SetNotificationPositions(std::int32_t count, const NotifyPosition* positions) override {
        return ring_.SetNotificationPositions(count, positions);
    }
    std::int32_t Start(std::int32_t /*flags*/) override {
        ring_.SetRunning(true);
        return kOk;
    }
    // Push then discards what it is given, but the card still ticks and a recording still grows.
    std::int32_t Stop() override {
        ring_.SetRunning(false);
        return kOk;
    }
    std::int32_t ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples) override {
        return ring_.ReadSamples(offset, bytes, samples);
    }
    std::int64_t Dropouts() const override { return ring_.Dropouts(); }

  private:
    LoopbackSoundCard& card_;
    CaptureRing ring_;
};

// ---- devices ----------------------------------------------------------------------------

class LoopbackOutput : public OutputDevice {
  public:
    explicit LoopbackOutput(LoopbackSoundCard& card) : card_(card) {}
    void SetCooperativeLevel(std::intptr_t /*window*/, std::int32_t /*level*/) override {}
    OutputCaps GetCaps() override { return OutputCaps{card_.faults_.freeHardwareBuffers}; }
    std::unique_ptr<PlayBuffer> CreateSoundBuffer(const BufferDesc& desc) override {
        // Zero means no fault is set. A set fault is thrown before the description is checked, so
        // it shows whatever was asked for.
        if (card_.faults_.playBufferError != 0) {
            throw SoundError(card_.faults_.playBufferError,
                             "The built-in loopback card refused the play buffer");
        }
        CheckBufferDesc(desc);
        // The card has a single play_ pointer, and a second stream would replace the first one's
        // ring.
        if (card_.PlayAttached()) {
            throw SoundError(DSERR_ALLOCATED, "The built-in loopback card's output is in use");
        }
        return std::make_unique<LoopbackPlayBuffer>(card_, desc);
    }

  private:
    LoopbackSoundCard& card_;
};

class LoopbackCapture : public CaptureDevice {
  public:
    LoopbackCapture(LoopbackSoundCard& card, NotificationHub& hub) : card_(card), hub_(hub) {}
    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDesc& desc) override {
        if (card_.faults_.captureBufferError != 0) {
            throw SoundError(card_.faults_.captureBufferError,
                             "The built-in loopback card refused the capture buffer");
        }
        CheckBufferDesc(desc);
        if (card_.CaptureAttached()) {
            throw SoundError(DSERR_ALLOCATED, "The built-in loopback card's input is in use");
        }
        return std::make_unique<LoopbackCaptureBuffer>(card_, hub_, desc);
    }

  private:
    LoopbackSoundCard& card_;
    NotificationHub& hub_;
};

// ---- card -------------------------------------------------------------------------------

LoopbackSoundCard::LoopbackSoundCard(NotificationHub& hub, LoopbackClock clock, LoopbackModel model)
    : hub_(hub), clock_(clock) {
    // The gains must be set before the thread starts, since its ticks read them.
    SetModel(model);
    if (clock_ == LoopbackClock::kRealTime) {
        thread_ = std::thread([this] { ClockThread(); });
    }
}

LoopbackSoundCard::~LoopbackSoundCard() {
    {
        // Set under the mutex so that the clock thread cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A card on the virtual clock has no thread to join.
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only after the join, when no clock tick can still write to the recording.
    FinishRecording();
}

void LoopbackSoundCard::RecordTo(const std::string& path,
                                 std::function<void(const std::string& message)> onFault) {
    // The new file is made first: if that throws, the recording in progress goes on undisturbed.
    auto file = std::make_unique<SafeFileWriter>(path);
    // Takes mutex_ itself, so it has to run before the lock below. Ticks that fall between the two
    // are not recorded.
    FinishRecording();
    std::lock_guard lock(mutex_);
    recording_ = std::move(file);
    onRecordingFault_ = std::move(onFault);
}

void LoopbackSoundCard::FinishRecording() {
    std::unique_ptr<SafeFileWriter> file;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock so that the commit, which may be slow, does not hold up the
        // ticks.
        file = std::move(recording_);
    }
    if (file == nullptr) {
        return;
    }
    try {
        file->Commit();
    } catch (const SafeFileError& e) {
        // Reported rather than thrown on, because the destructor also comes through here and an
        // exception leaving it would end the program.
        ReportRecordingFault(e);
    }
}

// Tick calls this with mutex_ held, possibly on the clock thread, so the callback must not call a
// method of the card that locks.
void LoopbackSoundCard::ReportRecordingFault(const SafeFileError& error) const {
    if (onRecordingFault_) {
        onRecordingFault_("the built-in card's recording " + error.path() +
                          " cannot be written: " + error.reason());
    }
}

std::string LoopbackSoundCard::OutputDescription() const {
    return faults_.outputDescription.empty() ? std::string(kLoopbackOutputDescription)
                                             : faults_.outputDescription;
}

std::string LoopbackSoundCard::InputDescription() const {
    return faults_.inputDescription.empty() ? std::string(kLoopbackInputDescription)
                                            : faults_.inputDescription;
}

// The device and its buffers keep a reference to the card, which must outlive them.
std::unique_ptr<OutputDevice> LoopbackSoundCard::OpenOutput() {
    if (faults_.outputOpenError != 0) {
        throw SoundError(faults_.outputOpenError, "The built-in loopback card's output cannot be opened");
    }
    return std::make_unique<LoopbackOutput>(*this);
}

std::unique_ptr<CaptureDevice> LoopbackSoundCard::OpenCapture() {
    if (faults_.captureOpenError != 0) {
        throw SoundError(faults_.captureOpenError, "The built-in loopback card's input cannot be opened");
    }
    return std::make_unique<LoopbackCapture>(*this, hub_);
}

// The caller holds mutex_. The new epoch makes ClockThread restart its timing, and a rate of 0
// puts it to sleep. Setting the same rate again disturbs nothing.
void LoopbackSoundCard::SetRate(std::int32_t rate) {
    if (rate != rate_) {
        rate_ = rate;
        ++rateEpoch_;
        // The envelope that scales the harmonics follows the peak and falls by 1/e in 0.5 s.
        envelopeDecay_ = rate > 0 ? std::exp(-1.0 / (0.5 * rate)) : 0.0;
        // The coefficients depend on the rate, so they are worked out again.
        DesignFilters();
    }
}

// The play stream's rate counts only while no capture is attached. A 44100 Hz play stream joining
// a 48000 Hz capture is consumed at 48000 frames a second.
void LoopbackSoundCard::AttachPlay(PlayRing* ring, std::int32_t rate) {
    {
        std::lock_guard lock(mutex_);
        play_ = ring;
        if (capture_ == nullptr) {
            SetRate(rate);
        }
    }
    // The clock thread may be asleep for want of a rate, or waiting for a deadline worked out from
    // the old one.
    wake_.notify_all();
}

void LoopbackSoundCard::AttachCapture(CaptureRing* ring, std::int32_t rate) {
    {
        std::lock_guard lock(mutex_);
        capture_ = ring;
        // The capture side sets the card's clock; a new capture stream starts with filters at
        // rest, as a device that was just opened.
        SetRate(rate);
        // Only the filter states are cleared; the envelope, the noise generator and the dither go
        // on from where they were.
        highpassState_ = {};
        lowpassState_ = {};
        crosstalkState_ = {};
    }
    wake_.notify_all();
}

void LoopbackSoundCard::DetachPlay(PlayRing* ring) {
    std::lock_guard lock(mutex_);
    // A ring that another has since replaced leaves the newer one attached.
    if (play_ == ring) {
        play_ = nullptr;
        if (capture_ == nullptr) {
            SetRate(0);
        }
    }
}

// A play stream left behind goes on at the capture's rate; the clock stops only when both are
// gone.
void LoopbackSoundCard::DetachCapture(CaptureRing* ring) {
    std::lock_guard lock(mutex_);
    if (capture_ == ring) {
        capture_ = nullptr;
        if (play_ == nullptr) {
            SetRate(0);
        }
    }
}

bool LoopbackSoundCard::PlayAttached() {
    std::lock_guard lock(mutex_);
    return play_ != nullptr;
}

bool LoopbackSoundCard::CaptureAttached() {
    std::lock_guard lock(mutex_);
    return capture_ != nullptr;
}

// Does nothing on a real-time card, whose thread alone drives the ticks. The last step may be
// shorter than kTickFrames, and the lock is released between steps so that other threads can get
// in.
void LoopbackSoundCard::Advance(std::int32_t frames) {
    if (clock_ != LoopbackClock::kVirtual) {
        return;
    }
    while (frames > 0) {
        const std::int32_t step = std::min(frames, kTickFrames);
        {
            std::lock_guard lock(mutex_);
            Tick(step);
        }
        frames -= step;
    }
}

// The caller holds mutex_. With no stream attached nothing runs, not even a recording.
void LoopbackSoundCard::Tick(std::int32_t frames) {
    if (play_ == nullptr && capture_ == nullptr) {
        return;
    }
    // What the output converter receives: the play stream's samples, in its format.
    const SampleFormat playFormat = play_ != nullptr ? play_->Format() : SampleFormat::kInt16;
    std::uint8_t* played = playScratch_.data();
    if (play_ != nullptr) {
        play_->Render(played, frames);
    } else {
        // Zero bytes are silence. The model still runs over them, so a capture without a play
        // stream receives the card's noise.
        std::fill(played, played + 2 * frames * SampleBytes(playFormat), std::uint8_t{0});
    }
    // What the input converter gives: the capture stream's samples, in its format.
    const SampleFormat captureFormat = capture_ != nullptr ? capture_->Format() : SampleFormat::kInt16;
    const std::int32_t captureBytes = SampleBytes(captureFormat);
    std::uint8_t* captured = scratch_.data();
    // The card's levels for this tick: the output's on what it plays, the input's on all it
    // captures.
    const LoopbackLevels& levels = Levels();
    // Read once a tick, so a mixer change takes effect at the next tick and never within one.
    const TickGains gains{{levels.PlayGain(0), levels.PlayGain(1)},
                          {levels.RecordGain(0), levels.RecordGain(1)}};
    // The formats are fixed for the tick: the model's loop is built for each pair of them, so
    // that converting a sample is a plain load or store.
    using Run =
        void (LoopbackSoundCard::*)(const std::uint8_t*, std::uint8_t*, std::int32_t, const TickGains&);
    constexpr SampleFormat k16 = SampleFormat::kInt16;
    constexpr SampleFormat k24 = SampleFormat::kInt24;
    constexpr SampleFormat k32f = SampleFormat::kFloat32;
    // Rows are play formats and columns capture formats. The enum values serve as indexes, so they
    // must run from 0 in this order: 16-bit play with float capture takes kRuns[0][2].
    static constexpr Run kRuns[3][3] = {
        {&LoopbackSoundCard::RunModel<k16, k16>, &LoopbackSoundCard::RunModel<k16, k24>,
         &LoopbackSoundCard::RunModel<k16, k32f>},
        {&LoopbackSoundCard::RunModel<k24, k16>, &LoopbackSoundCard::RunModel<k24, k24>,
         &LoopbackSoundCard::RunModel<k24, k32f>},
        {&LoopbackSoundCard::RunModel<k32f, k16>, &LoopbackSoundCard::RunModel<k32f, k24>,
         &LoopbackSoundCard::RunModel<k32f, k32f>}};
    (this->*kRuns[static_cast<std::size_t>(playFormat)][static_cast<std::size_t>(captureFormat)])(
        played, captured, frames, gains);
    // Written ahead of the dropout test below, so the recording keeps frames that the capture
    // loses.
    if (recording_ != nullptr) {
        try {
            recording_->Write(std::string_view(reinterpret_cast<const char*>(captured),
                                               static_cast<std::size_t>(2 * captureBytes * frames)));
        } catch (const SafeFileError& e) {
            recording_.reset();  // the old file stays as it was
            // With the recording already gone, later ticks skip the write and the fault is
            // reported once.
            ReportRecordingFault(e);
        }
    }
    if (capture_ != nullptr) {
        // A dropout asked for: the input loses whole ticks, as a converter whose frames
        // nobody fetched in time, and the capture counts it once.
        if (dropFrames_ > 0) {
            if (!dropCounted_) {
                capture_->CountDropout();
                dropCounted_ = true;
            }
            // Whole ticks are lost, so the loss is rounded up: 1000 frames with ticks of 480 leave
            // 520, 40 and then -440, which is three ticks.
            dropFrames_ -= frames;
            // Without a Push the capture position stands still and no notification is posted.
            return;
        }
        // Cleared by the first tick that gets through, so that the next dropout is counted again.
        dropCounted_ = false;
        capture_->Push(captured, frames);
    }
}

// Replaces what is left of an earlier request instead of adding to it. If ticks are still being
// lost, the longer loss remains one counted dropout; 0 ends it.
void LoopbackSoundCard::DropCapture(std::int32_t frames) {
    std::lock_guard lock(mutex_);
    dropFrames_ = frames;
}

// Holds mutex_ except while waiting, and those waits are when streams attach, detach or change the
// model.
void LoopbackSoundCard::ClockThread() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    // Differs from the card's epoch at the start, so that the first pass with a rate sets origin.
    std::uint64_t epoch = ~std::uint64_t{0};
    Clock::time_point origin;
    std::int64_t framesDone = 0;
    while (!stop_) {
        // With no stream attached the thread sleeps without a deadline; the loop then tests stop_
        // again before anything else.
        if (rate_ == 0) {
            wake_.wait(lock, [this] { return stop_ || rate_ != 0; });
            continue;
        }
        if (epoch != rateEpoch_) {
            epoch = rateEpoch_;
            origin = Clock::now();
            framesDone = 0;
        }
        // Above 48000 Hz the thread runs several steps each time it wakes, so that it wakes
        // about as often as at 48000 Hz (47 times a second): a wake-up costs more than a step.
        const std::int32_t steps = std::max(1, rate_ / kWakeRate);
        // Deadlines count from origin, not from the last wake-up, so lateness does not add up. At
        // 48000 Hz, frame 480000 is due 10 s after origin.
        const auto due =
            origin + std::chrono::nanoseconds((framesDone + steps * kTickFrames) * 1'000'000'000LL / rate_);
        // True means a stop or a new rate, so no tick is run and the loop starts over. False means
        // the deadline has come, at once if it is already past, which lets short delays be caught
        // up.
        if (wake_.wait_until(lock, due, [this, epoch] { return stop_ || epoch != rateEpoch_; })) {
            continue;
        }
        for (std::int32_t step = 0; step < steps; ++step) {
            Tick(kTickFrames);
        }
        framesDone += steps * kTickFrames;
        // After a long stall (a suspended machine) the clock starts afresh instead of racing.
        if (Clock::now() - due > std::chrono::milliseconds(250)) {
            // The missed time is given up. A delay of 100 ms is made up by ticks run back to back,
            // while one of 300 ms comes here.
            origin = Clock::now();
            framesDone = 0;
        }
    }
}

}  // namespace qm::audio
