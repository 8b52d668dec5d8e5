#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/SampleFormat.h"

namespace qm::app {

// Opens any format libsndfile reads (WAV, FLAC, ... with 8 to 32-bit integer or 32 or 64-bit
// float samples). Mono is fed to both channels. Read as 16-bit samples, other sample formats
// are converted with rounding (halves to even) and clipping; read as doubles in 16-bit units,
// every sample keeps what it holds below a 16-bit step.
class SoundFileReader {
  public:
    // Throws std::runtime_error with a message naming the file and what is wrong.
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    std::int32_t sampleRate() const { return sampleRate_; }
    std::int32_t channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    // The frames the file's header promises, when it states them and they are more than the
    // file holds (a file cut short, a size field that lies); else frames().
    std::int64_t headerFrames() const { return headerFrames_; }
    // The file's sample format: "8", "16", "24", "32" (integer), "32f", "64f" or "other".
    std::string_view formatText() const { return formatText_; }

    // Reads the next frames.size() / 2 stereo frames; returns the number of whole frames read.
    std::int64_t ReadStereo(std::span<std::int16_t> interleaved);
    std::int64_t ReadStereo(std::span<double> interleaved);

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::int32_t sampleRate_ = 0;
    std::int32_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t headerFrames_ = 0;
    std::string_view formatText_ = "other";
};

// Writes a stereo WAV file of 16-bit or 24-bit PCM or 32-bit float samples when the name ends
// in ".wav", or a FLAC file (16 or 24 bits) when it ends in ".flac", through a SafeFileWriter:
// the file appears, or replaces an older one, only when Close succeeds; a writer destroyed
// before that leaves nothing. A WAV file's sizes are 32-bit: one whose data passes 4 GiB is
// written as RF64 (the same header with 64-bit sizes), decided from the frames to come, or, when
// they are not known, at the end (RF64 only when the data passed 4 GiB).
class SoundFileWriter {
  public:
    // Throws std::runtime_error naming the file when it cannot be created (also when the
    // path is a folder, a device or anything else that is not a regular file, and for float
    // samples in a FLAC file).
    // `frames`: how many frames will be written, when known. Throws also for a name that ends
    // in neither ".wav" nor ".flac".
    SoundFileWriter(const std::string& path, std::int32_t sampleRate,
                    SampleFormat format = SampleFormat::kInt16,
                    std::optional<std::int64_t> frames = std::nullopt);
    // Whether `path` names a FLAC file (its name ends in ".flac", in any case).
    static bool IsFlacName(std::string_view path);
    // Whether `path` names a WAV file (its name ends in ".wav", in any case).
    static bool IsWavName(std::string_view path);
    // Whether `frames` stereo frames of `format` pass what a WAV file's 32-bit sizes hold.
    static bool NeedsRf64(std::int64_t frames, SampleFormat format);
    // Whether the file is written as RF64 (known once Finish has run).
    bool rf64() const { return rf64_; }
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Throws std::runtime_error when the frames cannot be written.
    void WriteStereo(std::span<const std::int16_t> interleaved);
    // Samples in 16-bit units already on the format's steps (as StoreSample leaves them):
    // written exactly.
    void WriteStereo(std::span<const double> interleaved);
    // Finishes the file's contents (its header written), not yet in place; throws when that
    // fails. Close puts it in place.
    void Finish();
    // Finishes the file and puts it in place; throws when that fails (the old file stays).
    void Close();

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::string path_;
    SampleFormat format_ = SampleFormat::kInt16;
    bool rf64_ = false;
    bool finished_ = false;
    bool unknownLength_ = false;  // RF64 that libsndfile turns into WAV when the data fits
};

}  // namespace qm::app
