#pragma once
// The sound-path check's analysis: from what came back of the played PathSequence, the
// loop's delay, whether every sample came back unchanged, each channel's gain, whether the
// path resamples or drifts, how the channels are routed and with which polarity, the
// crosstalk between them, their DC, whether the path cuts the stream's low bits and a verdict
// for a person.
//
// Method. The delay is the lag at which the captured channels correlate best with the played
// noise (both pairs of channels, so that a swap is found as well), by FFT. At that delay a
// least-squares fit explains each captured channel over the noise as a short filter (taps -8
// to +8) of each played channel plus a constant: a path that keeps the samples in step gives
// one tap, a resampler or a filter spreads them, and a clock drift moves the fitted delay
// between the first and the second half of the noise. The filter's response at the sine's
// frequency is the gain; its largest tap gives the polarity; the constant is the DC. The
// crosstalk is the level of each channel's sine on the other channel, over the middle of its
// section under a Hann window; what a sinusoid leaves of each captured sine, beyond what it
// leaves of the played one, is the noise and distortion the path adds. On a stream wider than
// 16 bits a capture that is not bit-exact is searched for the coarsest grid all its samples
// lie on: one of 2^-k of full scale with k below the sequence's 24 bits is a path that carries
// only k bits (a 24-bit stream that comes back with its low 8 bits zero carries 16).
//
// Plain C++ over FFTW (planned per call: a check runs once in a while). Not for a real-time
// thread: it allocates and takes some tens of milliseconds.

#include <array>
#include <cstdint>
#include <string>

#include "engine/PathSequence.h"

namespace qm::engine {

struct PathFindings {
    // A drift beyond this (ppm) counts as resampling.
    static constexpr double kDriftLimitPpm = 2.0;

    enum class Status {
        kNoSignal,    // the sequence was not found in the capture
        kIncomplete,  // found, but the capture ends before the sequence does
        kDone,
    };
    Status status = Status::kNoSignal;
    std::int32_t sampleRate = 0;                 // Hz, the program's stream rate
    SampleFormat format = SampleFormat::kInt16;  // the stream's
    std::int64_t latencyFrames = 0;              // frames from the played stream to the captured stream
    bool bitExact = false;                       // every captured sample equals the played one
    std::array<double, 2> gainDb{};              // per played channel, at 1000 Hz; NaN: it does not come back
    bool resampled = false;                      // not in step with one whole-sample delay, or drifting
    double driftPpm = 0.0;                       // the capture's delay grows by this many frames per million
    double fractionalDelay = 0.0;                // frames, the fitted delay's part beyond latencyFrames
    std::string channels;                        // "straight", "swapped", "mono", "one-sided" or "mixed"
    std::array<int, 2> polarity{};        // per played channel: +1 kept, -1 inverted, 0 does not come back
    std::array<double, 2> crosstalkDb{};  // the other channel's sine on this one, dB; NaN: none
    std::array<double, 2> dcDbfs{};       // per captured channel, dB re full scale; NaN: none
    // Per played channel: the noise and distortion the path adds to its 1000 Hz tone, dB re the
    // tone; NaN: none (or the channel does not come back).
    std::array<double, 2> residualDb{};
    // The bits the path carries when it cuts the low bits of a stream wider than 16 bits (the
    // sequence's 24): every captured sample lies on the grid of a k-bit stream. 0: not found.
    int truncatedToBits = 0;
    // The stream dropped out again and again while the check ran: nothing was measured
    // (status kNoSignal).
    bool droppedOut = false;
};

// Analyses `frames` interleaved captured frames, in 16-bit units; frame 0 is the capture of the
// notification at which the sequence's first frame was written for playing.
PathFindings AnalysePath(const PathSequence& sequence, const double* captured, std::int64_t frames);

// One sentence for a person. `deviceRate`: the device's own rate (Hz) when known, else 0.
std::string PathVerdict(const PathFindings& findings, std::int32_t deviceRate);

}  // namespace qm::engine
