#pragma once
// The sound-system layer: exactly the operations of the program's sound devices (device
// lists, output and capture devices, a looping capture buffer with notification positions,
// a looping play buffer with play and write cursors and a volume). Two backends implement
// it: the PulseAudio backend and the built-in loopback card. Plain C++: no platform type
// appears here.
//
// All operations are called from the window's thread. Creating operations throw SoundError
// on failure; the buffer operations used per block return a status (kOk or an error number)
// so that the per-block path reports by status.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/SampleFormat.h"

namespace qm::audio {

// Error numbers, as 32-bit signed values of the platform's result codes.
enum SoundErrorNumber : std::int32_t {
    kOk = 0,
    DSERR_OUTOFMEMORY = 0x7,
    DSERR_NOINTERFACE = 0x1AE,
    DSERR_UNSUPPORTED = static_cast<std::int32_t>(0x80004001u),
    DSERR_GENERIC = static_cast<std::int32_t>(0x80004005u),
    DSERR_INVALIDPARAM = static_cast<std::int32_t>(0x80070057u),
    DSERR_ALLOCATED = static_cast<std::int32_t>(0x8878000Au),
    DSERR_CONTROLUNAVAIL = static_cast<std::int32_t>(0x8878001Eu),
    DSERR_INVALIDCALL = static_cast<std::int32_t>(0x88780032u),
    DSERR_PRIOLEVELNEEDED = static_cast<std::int32_t>(0x88780046u),
    DSERR_BADFORMAT = static_cast<std::int32_t>(0x88780064u),
    DSERR_NODRIVER = static_cast<std::int32_t>(0x88780078u),
    DSERR_ALREADYINITIALIZED = static_cast<std::int32_t>(0x88780082u),
    DSERR_BUFFERLOST = static_cast<std::int32_t>(0x88780096u),
    DSERR_OTHERAPPHASPRIO = static_cast<std::int32_t>(0x887800A0u),
    DSERR_UNINITIALIZED = static_cast<std::int32_t>(0x887800AAu),
    DSERR_BUFFERTOOSMALL = static_cast<std::int32_t>(0x887800B4u),
    DSERR_DS8_REQUIRED = static_cast<std::int32_t>(0x887800BEu),
    DSERR_OBJECTNOTFOUND = static_cast<std::int32_t>(0x88781161u),
};

// A failed sound-system operation: its error number and a description for the error log.
class SoundError : public std::runtime_error {
  public:
    SoundError(std::int32_t number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    std::int32_t number() const { return number_; }

  private:
    std::int32_t number_;
};

// Format of both buffers: stereo linear PCM (16 bits, or 24 bits in the upper three bytes of
// 32-bit words) or 32-bit IEEE float.
struct WaveFormat {
    std::int16_t formatTag = 1;  // 1 linear PCM, 3 IEEE float
    std::int16_t channels = 2;
    std::int32_t samplesPerSec = 44100;  // Hz
    std::int32_t avgBytesPerSec = 44100 * 4;
    std::int16_t blockAlign = 4;  // bytes per frame
    std::int16_t bitsPerSample = 16;
    std::int16_t extraBytes = 0;
    std::int16_t validBitsPerSample = 16;  // of bitsPerSample: 24 in a 32-bit word
};

inline constexpr std::int16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::int16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// Buffer description flags.
inline constexpr std::int32_t DSBCAPS_LOCHARDWARE = 0x4;
inline constexpr std::int32_t DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr std::int32_t DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr std::int32_t DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr std::int32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

struct BufferDesc {
    std::int32_t flags = 0;
    // Size in bytes of 16-bit stereo frames (2048 frames are 8192 bytes in every format), the
    // measure of every offset and cursor of the buffer.
    std::int32_t bufferBytes = 0;
    WaveFormat format;
};

// Stereo frames of `sampleFormat` at sampleRate (Hz).
constexpr WaveFormat StereoFormat(std::int32_t sampleRate, SampleFormat sampleFormat) {
    WaveFormat format;
    const std::int32_t bytes = SampleBytes(sampleFormat);
    format.formatTag = sampleFormat == SampleFormat::kFloat32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format.samplesPerSec = sampleRate;
    format.blockAlign = static_cast<std::int16_t>(2 * bytes);
    format.avgBytesPerSec = sampleRate * format.blockAlign;
    format.bitsPerSample = static_cast<std::int16_t>(8 * bytes);
    format.validBitsPerSample = sampleFormat == SampleFormat::kInt24 ? 24 : format.bitsPerSample;
    return format;
}

// 16-bit stereo linear PCM at sampleRate (Hz).
constexpr WaveFormat StereoPcm16(std::int32_t sampleRate) {
    return StereoFormat(sampleRate, SampleFormat::kInt16);
}

// The sample format a wave format describes; nothing for one the program does not use.
constexpr std::optional<SampleFormat> SampleFormatOf(const WaveFormat& format) {
    for (const SampleFormat candidate : kSampleFormats) {
        const WaveFormat known = StereoFormat(format.samplesPerSec, candidate);
        if (format.formatTag == known.formatTag && format.channels == known.channels &&
            format.blockAlign == known.blockAlign && format.bitsPerSample == known.bitsPerSample &&
            format.validBitsPerSample == known.validBitsPerSample &&
            format.avgBytesPerSec == known.avgBytesPerSec && format.extraBytes == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A buffer of `bytes` bytes of 16-bit stereo frames at sampleRate, in `sampleFormat`.
constexpr BufferDesc MakeBufferDesc(std::int32_t flags, std::int32_t bytes, std::int32_t sampleRate,
                                    SampleFormat sampleFormat = SampleFormat::kInt16) {
    return BufferDesc{flags, bytes, StereoFormat(sampleRate, sampleFormat)};
}

// Handle of a notification event; 0 is no event.
using EventHandle = std::int32_t;

struct NotifyPosition {
    std::int32_t offset = 0;  // byte offset in the capture buffer
    EventHandle event = 0;
};

// A 1-based device list; entry 1 is the system's default device, real devices from entry 2.
class DeviceList {
  public:
    virtual ~DeviceList() = default;
    virtual std::int32_t GetCount() const = 0;
    // Brace-enclosed GUID text.
    virtual std::string GetGuid(std::int32_t index) const = 0;
    virtual std::string GetDescription(std::int32_t index) const = 0;
    // Module name (the backend's own device name).
    virtual std::string GetName(std::int32_t index) const = 0;
};

class CaptureBuffer {
  public:
    virtual ~CaptureBuffer() = default;
    // Each event fires when capture passes its offset.
    virtual std::int32_t SetNotificationPositions(std::int32_t count, const NotifyPosition* positions) = 0;
    virtual std::int32_t Start(std::int32_t flags) = 0;  // 1 = looping
    virtual std::int32_t Stop() = 0;
    // Copies the samples captured in the `bytes` bytes from `offset` into `samples`, in 16-bit
    // units (`bytes` / 2 of them): a wider stream's samples keep their fraction of a 16-bit
    // step. Offsets and sizes count the bytes of 16-bit stereo frames in any format.
    virtual std::int32_t ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples) = 0;
    // How many times since the buffer was made its capture was not continuous: frames the
    // device or the server lost or left out (a hole, an overrun). A measurement that sees the
    // count change knows its capture has a gap. Safe from any thread; 0 where the backend
    // cannot tell.
    virtual std::int64_t Dropouts() const { return 0; }
};

struct Cursors {
    std::int32_t play = 0;   // bytes
    std::int32_t write = 0;  // bytes
};

class PlayBuffer {
  public:
    virtual ~PlayBuffer() = default;
    virtual std::int32_t GetCurrentPosition(Cursors& cursors) = 0;
    // Puts samples not yet rounded, in 16-bit units (`bytes` / 2 of them), at `offset` (a
    // byte offset of 16-bit stereo frames in any format); played when the play cursor reaches
    // it. The buffer applies its volume and rounds each sample once, to its stream's format,
    // with TPDF dither of that format's LSB when `dither` is set.
    virtual std::int32_t WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples,
                                      bool dither) = 0;
    virtual std::int32_t SetCurrentPosition(std::int32_t position) = 0;
    virtual std::int32_t Play(std::int32_t flags) = 0;  // 1 = looping
    virtual std::int32_t Stop() = 0;
    // Hundredths of a dB: 0 full level, negative attenuation.
    virtual std::int32_t SetVolume(std::int32_t volume) = 0;
    // How many times since the buffer was made its playback ran dry while playing (an
    // underrun: the device played silence it was not given). Safe from any thread; 0 where the
    // backend cannot tell.
    virtual std::int64_t Dropouts() const { return 0; }
};

struct OutputCaps {
    std::int32_t freeHwMixingAllBuffers = 0;
};

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    virtual void SetCooperativeLevel(std::intptr_t window, std::int32_t level) = 0;
    virtual OutputCaps GetCaps() = 0;
    virtual std::unique_ptr<PlayBuffer> CreateSoundBuffer(const BufferDesc& desc) = 0;
};

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDesc& desc) = 0;
};

// Receives the notifications of the events it was created for, in the window's thread, one
// at a time, in the order signalled.
class EventReceiver {
  public:
    virtual ~EventReceiver() = default;
    virtual void DirectXEvent8_DXCallback(EventHandle eventid) = 0;
};

// The root object.
class SoundSystem {
  public:
    virtual ~SoundSystem() = default;
    virtual std::unique_ptr<DeviceList> GetDSEnum() = 0;
    virtual std::unique_ptr<DeviceList> GetDSCaptureEnum() = 0;
    virtual std::unique_ptr<OutputDevice> DirectSoundCreate(const std::string& guid) = 0;
    virtual std::unique_ptr<CaptureDevice> DirectSoundCaptureCreate(const std::string& guid) = 0;
    virtual EventHandle CreateEvent(EventReceiver& receiver) = 0;
    virtual void DestroyEvent(EventHandle handle) = 0;
};

}  // namespace qm::audio
