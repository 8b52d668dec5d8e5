#pragma once
// The known sequence of the sound-path check, played from the output back to the input: a
// pseudo-random sequence on each channel (a different one per channel, with nothing below
// about rate / 100 Hz and summing to exactly zero, so that a path that blocks DC takes nothing
// of it that reads as an offset), a short silence, a
// sine on the left only, a silence, the same sine on the right only, a silence. Its layout
// depends only on the sample rate: about 1 s of noise (at least 16384 frames) and 0.5 s of
// each sine (at least 8192 frames), so it lasts about 2.2 s at the higher rates.
// Its samples are doubles in 16-bit units on the grid of the stream's format: whole 16-bit
// values for a 16-bit stream, 24-bit values (multiples of 1/256) for a 24-bit or a float
// stream, which a float's 24-bit mantissa holds exactly. So a clean path of any format
// carries every sample unchanged, and one that drops low bits shows it.
// Plain C++; made once per check (it allocates), read from the window's thread.

#include <cstdint>
#include <vector>

#include "common/SampleFormat.h"

namespace qm::engine {

class PathSequence {
  public:
    static constexpr double kSineHz = 1000.0;
    static constexpr double kSineAmplitude = 16384.0;  // samples: -6 dB re full scale

    // Throws std::invalid_argument for a rate below 4000 Hz.
    PathSequence(std::int32_t sampleRate, SampleFormat format);

    std::int32_t sampleRate() const { return sampleRate_; }
    SampleFormat format() const { return format_; }
    // Bits of the grid the samples lie on: 16, or 24 for the wider formats.
    int gridBits() const { return format_ == SampleFormat::kInt16 ? 16 : 24; }
    // The grid's step in 16-bit units: 1, or 1/256.
    double gridStep() const { return gridBits() == 16 ? 1.0 : 1.0 / 256.0; }
    std::int64_t frames() const { return frames_; }
    // Sections, in frames from the sequence's start.
    std::int64_t noiseFrames() const { return noiseFrames_; }
    std::int64_t leftSineStart() const { return leftSineStart_; }
    std::int64_t rightSineStart() const { return rightSineStart_; }
    std::int64_t sineFrames() const { return sineFrames_; }

    // Sample of `channel` (0 left, 1 right) at `frame`; 0 outside the sequence.
    double Sample(std::int64_t frame, int channel) const {
        return frame >= 0 && frame < frames_ ? samples_[static_cast<std::size_t>(2 * frame + channel)] : 0.0;
    }
    // Writes `frames` interleaved frames from `firstFrame` into `out` (zeros past the end).
    void Fill(std::int64_t firstFrame, double* out, std::int32_t frames) const;

  private:
    std::int32_t sampleRate_;
    SampleFormat format_;
    std::int64_t noiseFrames_;
    std::int64_t sineFrames_;
    std::int64_t leftSineStart_;
    std::int64_t rightSineStart_;
    std::int64_t frames_;
    std::vector<double> samples_;  // interleaved, left first, 16-bit units
};

}  // namespace qm::engine
