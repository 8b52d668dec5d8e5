#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qm::app {

// Opens any format libsndfile reads. Mono is fed to both channels; other sample formats are
// converted to 16 bits with rounding (halves to even) and clipping.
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

    // Reads the next frames.size() / 2 stereo frames; returns the number of whole frames read.
    std::int64_t ReadStereo(std::span<std::int16_t> interleaved);

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::int32_t sampleRate_ = 0;
    std::int32_t channels_ = 0;
    std::int64_t frames_ = 0;
};

// Writes a 16-bit stereo PCM WAV file through a SafeFileWriter: the file appears, or replaces
// an older one, only when Close succeeds; a writer destroyed before that leaves nothing.
class SoundFileWriter {
  public:
    // Throws std::runtime_error naming the file when it cannot be created (also when the
    // path is a folder, a device or anything else that is not a regular file).
    SoundFileWriter(const std::string& path, std::int32_t sampleRate);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Throws std::runtime_error when the frames cannot be written.
    void WriteStereo(std::span<const std::int16_t> interleaved);
    // Finishes the file and puts it in place; throws when that fails (the old file stays).
    void Close();

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    std::string path_;
};

}  // namespace qm::app
