// The built-in card's device model: its settings turned into filters and gains, and the
// model run over one tick's frames from the play stream's samples to the capture stream's.

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "audio/LoopbackSoundCard.h"
#include "common/SampleFormat.h"
#include "common/SampleRounding.h"

namespace qm::audio {

namespace {
// A crosstalk level at or below this is none.
constexpr double kNoCrosstalkDb = -400.0;
}  // namespace

void LoopbackSoundCard::SetModel(const LoopbackModel& model) {
    std::lock_guard lock(mutex_);
    gain_ = std::pow(10.0, model.gainDb / 20.0);
    second_ = std::pow(10.0, model.secondHarmonicDb / 20.0);
    third_ = std::pow(10.0, model.thirdHarmonicDb / 20.0);
    // Uniform noise of peak a has an RMS of a / sqrt(3).
    noiseAmplitude_ = std::pow(10.0, model.noiseFloorDbfs / 20.0) * std::sqrt(3.0);
    clipLevel_ = std::pow(10.0, model.clipDbfs / 20.0);
    // Below -200 dB a part changes no integer sample: the model is then the identity (and
    // gives back its input as it stands, since a float sample would still show such a part
    // near zero).
    constexpr double kNothing = 1e-10;
    transparent_ = std::abs(gain_ - 1.0) < kNothing && second_ < kNothing && third_ < kNothing &&
                   noiseAmplitude_ < kNothing && model.highpassHz <= 0.0 && model.lowpassHz <= 0.0 &&
                   clipLevel_ >= 1.0;
    transparent_ = transparent_ && !(model.crosstalkDb > kNoCrosstalkDb);
    model_ = model;
    DesignFilters();
}

CrosstalkFilter DesignCrosstalk(const LoopbackModel& model, std::int32_t sampleRate) {
    CrosstalkFilter filter;
    if (!(model.crosstalkDb > kNoCrosstalkDb) || sampleRate <= 0) {
        return filter;
    }
    filter.active = true;
    const double alpha = std::clamp(model.crosstalkSlopeDb, -20.0, 20.0) / 20.0;  // decades of gain a decade
    if (alpha != 0.0) {
        // Pairs a quarter of a decade apart from 1 Hz up, each a step of alpha quarter decades
        // between its zero and its pole (zero first for a rising leak), placed on the bilinear
        // transform's warped axis, so that the steps add up to the slope on the frequency axis.
        constexpr double kPairsPerDecade = 4.0;
        const double step = std::pow(10.0, 1.0 / kPairsPerDecade);
        const double width = std::pow(step, std::abs(alpha));
        const double top = 0.45 * sampleRate;
        for (double corner = 1.0; corner <= top && filter.sections < CrosstalkFilter::kMaxSections;
             corner *= step) {
            const double low = std::tan(std::numbers::pi * corner / sampleRate);
            const double wz = alpha > 0.0 ? low : low * width;
            const double wp = alpha > 0.0 ? low * width : low;
            filter.section[static_cast<std::size_t>(filter.sections++)] = {
                (1.0 + wz) / (1.0 + wp), (wz - 1.0) / (1.0 + wp), (wp - 1.0) / (1.0 + wp)};
        }
    }
    filter.gain = 1.0;
    const double at1k = std::pow(10.0, CrosstalkResponseDb(filter, 1000.0, sampleRate) / 20.0);
    filter.gain = std::pow(10.0, model.crosstalkDb / 20.0) / at1k;
    return filter;
}

double CrosstalkResponseDb(const CrosstalkFilter& filter, double hz, std::int32_t sampleRate) {
    if (!filter.active) {
        return -std::numeric_limits<double>::infinity();
    }
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / sampleRate);  // z^-1
    double magnitude = std::abs(filter.gain);
    for (std::int32_t k = 0; k < filter.sections; ++k) {
        const CrosstalkFilter::Section& s = filter.section[static_cast<std::size_t>(k)];
        magnitude *= std::abs(s.b0 + s.b1 * z1) / std::abs(1.0 + s.a1 * z1);
    }
    return 20.0 * std::log10(magnitude);
}

// First-order sections by the bilinear transform, the corner pre-warped so that the
// digital section has its -3 dB point exactly there: with K = tan(pi fc / fs), the low-pass
// is K (1 + z^-1) / ((1 + K) + (K - 1) z^-1) and the high-pass (1 - z^-1) / ((1 + K) + (K - 1) z^-1).
void LoopbackSoundCard::DesignFilters() {
    highpass_ = {};
    lowpass_ = {};
    crosstalk_ = DesignCrosstalk(model_, rate_);
    if (rate_ <= 0) {
        return;
    }
    const auto warped = [this](double hz) { return std::tan(std::numbers::pi * hz / rate_); };
    if (model_.highpassHz > 0.0) {
        const double k = warped(std::min(model_.highpassHz, 0.45 * rate_));
        highpass_ = {1.0 / (1.0 + k), -1.0 / (1.0 + k), (k - 1.0) / (k + 1.0)};
    }
    if (model_.lowpassHz > 0.0) {
        const double k = warped(std::min(model_.lowpassHz, 0.45 * rate_));
        lowpass_ = {k / (1.0 + k), k / (1.0 + k), (k - 1.0) / (k + 1.0)};
    }
}

namespace {

// Both channels of a frame side by side in one vector register: the model treats them alike,
// so each step of it is one instruction for the frame; the operations and their order are
// those of one channel, so every sample is what the per-channel arithmetic gives.
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

inline Pair Abs(Pair x) {
    constexpr PairMask kMagnitude = {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF};
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(x) & kMagnitude);
}

// std::clamp's min(max(x, low), high), per lane.
inline Pair Clamp(Pair x, Pair low, Pair high) {
    const Pair raised = x < low ? low : x;
    return high < raised ? high : raised;
}

}  // namespace

// The device model over one tick's frames, from the play stream's samples to the capture
// stream's: per frame, the two channels in one pair, each with its own envelope and filter
// states; the noise generator serves left, then right. The card's state is held in locals,
// so that it stays in registers.
template <SampleFormat kPlay, SampleFormat kCapture>
void LoopbackSoundCard::RunModel(const std::uint8_t* played, std::uint8_t* captured, std::int32_t frames,
                                 const TickGains& gains) {
    Pair level = {envelope_[0], envelope_[1]};
    Pair highpassIn = {highpassState_[0].x1, highpassState_[1].x1};
    Pair highpassOut = {highpassState_[0].y1, highpassState_[1].y1};
    Pair lowpassIn = {lowpassState_[0].x1, lowpassState_[1].x1};
    Pair lowpassOut = {lowpassState_[0].y1, lowpassState_[1].y1};
    std::uint32_t noise = noiseState_;
    OutputDither dither = converterDither_;
    const double decay = envelopeDecay_;
    const double second = second_;
    const double third = third_;
    const double gain = gain_;
    const Pair clip = {clipLevel_, clipLevel_};
    const double noiseAmplitude = noiseAmplitude_;
    const Section highpass = highpass_;
    const Section lowpass = lowpass_;
    const Pair playGain = {gains.play[0], gains.play[1]};
    const Pair recordGain = {gains.record[0], gains.record[1]};
    // The leak's sections, both channels' states side by side, held in locals like the rest.
    const CrosstalkFilter& crosstalk = crosstalk_;
    const bool leaks = crosstalk.active;
    const std::int32_t leakSections = crosstalk.sections;
    std::array<Pair, CrosstalkFilter::kMaxSections> leakIn{};
    std::array<Pair, CrosstalkFilter::kMaxSections> leakOut{};
    if (leaks) {
        for (std::size_t s = 0; s < static_cast<std::size_t>(leakSections); ++s) {
            leakIn[s] = Pair{crosstalkState_[0][s].x1, crosstalkState_[1][s].x1};
            leakOut[s] = Pair{crosstalkState_[0][s].y1, crosstalkState_[1][s].y1};
        }
    }
    const double captureStep = SampleStep(kCapture);
    constexpr std::int32_t kPlayBytes = SampleBytes(kPlay);
    constexpr std::int32_t kCaptureBytes = SampleBytes(kCapture);
    const auto nextNoise = [&noise]() __attribute__((always_inline)) {
        // xorshift32: a fixed seed makes every run of the card give the same noise.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise / 2147483648.0 - 1.0;
    };
    // The input converter rounds to its format with TPDF dither of its LSB, as a real
    // converter's own noise does, so that what the model puts below one step still reads as
    // stated. A model that changes nothing at levels at 100 % is a digital loop: it gives back
    // what it was given, bit for bit, undithered.
    const bool transparent = transparent_ && gains.play[0] == 1.0 && gains.play[1] == 1.0 &&
                             gains.record[0] == 1.0 && gains.record[1] == 1.0;
    for (std::int32_t k = 0; k < 2 * frames; k += 2) {
        const Pair in = {LoadSample(kPlay, played + k * kPlayBytes),
                         LoadSample(kPlay, played + (k + 1) * kPlayBytes)};
        Pair x = in / 32768.0;
        x *= playGain;
        const Pair ax = Abs(x);
        const Pair decayed = level * decay;
        level = ax < decayed ? decayed : ax;  // std::max(|x|, decayed)
        // Chebyshev polynomials of the level-normalised signal: a sine of any level gets its
        // 2nd and 3rd harmonic at the same distance below it. Where the level is nil the ratio
        // is not taken.
        const Pair r = Clamp(x / level, Pair{-1.0, -1.0}, Pair{1.0, 1.0});
        const Pair harmonics = level * (second * (2.0 * r * r - 1.0) + third * (4.0 * r * r * r - 3.0 * r));
        Pair y = level > 1e-9 ? x + harmonics : x;
        y *= gain;
        // First-order sections: y = b0 x + b1 x1 - a1 y1.
        highpassOut = highpass.b0 * y + highpass.b1 * highpassIn - highpass.a1 * highpassOut;
        highpassIn = y;
        y = highpassOut;
        lowpassOut = lowpass.b0 * y + lowpass.b1 * lowpassIn - lowpass.a1 * lowpassOut;
        lowpassIn = y;
        y = Clamp(lowpassOut, -clip, clip);
        if (leaks) {
            // Each channel takes in the other's signal through the leak's filter.
            Pair leak = y;
            for (std::size_t s = 0; s < static_cast<std::size_t>(leakSections); ++s) {
                const CrosstalkFilter::Section& section = crosstalk.section[s];
                leakOut[s] = section.b0 * leak + section.b1 * leakIn[s] - section.a1 * leakOut[s];
                leakIn[s] = leak;
                leak = leakOut[s];
            }
            leak *= crosstalk.gain;
            y += Pair{leak[1], leak[0]};
        }
        const double leftNoise = nextNoise();
        const double rightNoise = nextNoise();
        y += noiseAmplitude * Pair{leftNoise, rightNoise};
        y = y * recordGain * 32768.0;
        if (transparent) {
            // The samples as they stand: a float stream would still show the model's parts
            // 400 dB down as values near zero.
            y = in;
        } else {
            double leftDither = 0.0;
            double rightDither = 0.0;
            dither.NextPair(leftDither, rightDither);
            y += Pair{leftDither, rightDither} * captureStep;
        }
        StoreSample(kCapture, y[0], captured + k * kCaptureBytes);
        StoreSample(kCapture, y[1], captured + (k + 1) * kCaptureBytes);
    }
    envelope_ = {level[0], level[1]};
    highpassState_ = {SectionState{highpassIn[0], highpassOut[0]},
                      SectionState{highpassIn[1], highpassOut[1]}};
    lowpassState_ = {SectionState{lowpassIn[0], lowpassOut[0]}, SectionState{lowpassIn[1], lowpassOut[1]}};
    noiseState_ = noise;
    converterDither_ = dither;
    if (leaks) {
        for (std::size_t s = 0; s < static_cast<std::size_t>(leakSections); ++s) {
            crosstalkState_[0][s] = {leakIn[s][0], leakOut[s][0]};
            crosstalkState_[1][s] = {leakIn[s][1], leakOut[s][1]};
        }
    }
}

// Every pair of stream formats, for the card's table of runs.
#define QM_LOOPBACK_RUN(play, capture)                                                    \
    template void LoopbackSoundCard::RunModel<SampleFormat::play, SampleFormat::capture>( \
        const std::uint8_t*, std::uint8_t*, std::int32_t, const TickGains&);
QM_LOOPBACK_RUN(kInt16, kInt16)
QM_LOOPBACK_RUN(kInt16, kInt24)
QM_LOOPBACK_RUN(kInt16, kFloat32)
QM_LOOPBACK_RUN(kInt24, kInt16)
QM_LOOPBACK_RUN(kInt24, kInt24)
QM_LOOPBACK_RUN(kInt24, kFloat32)
QM_LOOPBACK_RUN(kFloat32, kInt16)
QM_LOOPBACK_RUN(kFloat32, kInt24)
QM_LOOPBACK_RUN(kFloat32, kFloat32)
#undef QM_LOOPBACK_RUN

}  // namespace qm::audio
