#include "generator/ToneGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace qm::generator {

namespace {

constexpr double kFullSwing = 32767.0;  // sample units; the generator's amplitudes derive from it
constexpr double kBlockPeak = 32760.0;  // sample units; the left array's peak is kept at or below it
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSquareHigh = kPi / 2.0;          // square's phase in the first half period
constexpr double kSquareLow = kTwoPi - kPi / 2.0;  // and in the second

// The block is synthesised chunk by chunk: the sines of a chunk are summed in vector
// registers, the other waveforms are added to that sum in a small buffer that stays in the
// first-level cache, and the sum, the same generator signal for both channels, is then added
// to each array once. Every record fills the whole chunk even for a last, shorter one (only
// `length` values are used), so that its loops have a fixed length and vectorise.
constexpr std::int32_t kChunk = 32;  // samples
// A sine's phasor is taken exactly from sin and cos at the start of each block and again every
// 2048 samples of a longer one; over 2048 samples the rotation drifts by less than 2e-9
// sample units, which is the size of the rounding of the phase itself there.
constexpr std::int32_t kChunksPerAnchor = 64;

// Records 0 .. PlayingCount() - 1 play; a count outside the table is clipped to it.
std::int32_t PlayingCount(std::int32_t toneCount) {
    return std::clamp<std::int32_t>(toneCount, 0, kMaxPlayingTones);
}

void ComputeIncrements(ToneRecord& tone, std::int32_t sampleRate) {
    tone.preparedFrequency = tone.frequency;
    tone.samplesPerPeriod = static_cast<double>(sampleRate) / tone.frequency;
    tone.phaseIncrement = kTwoPi / tone.samplesPerPeriod;
}

// A record can be synthesised when its waveform is known and its frequency gives a finite
// period and increment (0 Hz, infinities and NaN do not); other records play silence.
bool Playable(const ToneRecord& tone) {
    return tone.waveType >= kSine && tone.waveType <= kSawtooth && std::isfinite(tone.phaseIncrement) &&
           std::isfinite(tone.samplesPerPeriod) && tone.samplesPerPeriod != 0.0;
}

// The phase a whole number of increments on, back within (-pi, pi].
double WrapAngle(double angle) {
    if (angle > kPi || angle <= -kPi) {
        angle = std::remainder(angle, kTwoPi);
        if (angle <= -kPi) {
            angle += kTwoPi;
        }
    }
    return angle;
}

// The position one sample on. Subtracting the period (rather than restarting at 0) carries
// the fraction over, so periods alternate between the two whole numbers around
// samplesPerPeriod and last samplesPerPeriod samples on average: a 1000 Hz square at
// 44100 Hz keeps its pitch exactly instead of playing 46-sample periods.
double NextPosition(double position, double period) {
    position += 1.0;
    if (position >= period) {
        position -= period;
        if (position >= period || position < 0.0) {
            position = 0.0;  // a period below one sample, or a negative one
        }
    }
    return position;
}

// Square, triangle and sawtooth: the value before scaling at a position. For triangle and
// sawtooth it is also what phaseAngle keeps.
inline double SquareShape(double position, double period) {
    return position <= period / 2.0 ? 1.0 : -1.0;
}

// 0 at the period's start, 1 at its middle. min(position, period - position) is the distance
// to the nearer end: the position up to the middle, period - position after it (exact there).
inline double TriangleShape(double position, double period) {
    return 2.0 * std::min(position, period - position) / period;
}

inline double SawtoothShape(double position, double period) {
    return position / period;
}

// A chunk's samples as vectors of L doubles: two in the portable build (one SSE2 register on
// x86-64), four in the AVX2 build and eight in the AVX-512 one, each the width of one of its
// target's registers. Sample r of a chunk is lane r % L of vector r / L in every build, and
// each sample's arithmetic is the same in all of them, so all make the same samples.
template <std::size_t L>
struct LaneType;
template <>
struct LaneType<2> {
    typedef double type __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct LaneType<4> {
    typedef double type __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct LaneType<8> {
    typedef double type __attribute__((vector_size(8 * sizeof(double))));
};
template <std::size_t L>
using Lanes = typename LaneType<L>::type;

// One playing record's synthesis state for the block, copied out of its ToneRecord (the
// arrays could alias the record's doubles as far as the compiler knows) and written back
// after the block.
struct Voice {
    ToneRecord* tone = nullptr;
    std::int16_t waveType = kSine;
    double amplitude = 0.0;  // A / 2 for sine and square, A for triangle and sawtooth

    // Sine, evaluated by rotation: sample r of a chunk is the phasor of the phase before the
    // chunk turned by r + 1 increments, from a table of those turns made once per block. The
    // phasor carries the amplitude (sine = (A / 2) sin, cosine = (A / 2) cos), so a sample
    // costs two products and two sums. It moves on by one chunk's turn and is taken exactly
    // from sin and cos every kChunksPerAnchor chunks, far more often than its drift could reach
    // the 16-bit step. Sample i is thus (A / 2) x sin(phaseAngle + (i + 1) x phaseIncrement):
    // the increment comes first.
    double startAngle = 0.0;
    double increment = 0.0;
    double sine = 0.0;
    double cosine = 0.0;
    double chunkSin = 0.0;  // the turn by kChunk increments
    double chunkCos = 1.0;
    alignas(64) std::array<double, kChunk> cosTurn;  // element r: the turn by r + 1 increments
    alignas(64) std::array<double, kChunk> sinTurn;

    // Square, triangle and sawtooth.
    double position = 0.0;  // of the chunk's first sample, within [0, period)
    double period = 0.0;
    double lastValue = 0.0;  // before scaling, of the last sample made
};

// Fills the turns by 1 .. kChunk increments by doubling: the turns 1 .. n rotated by the turn
// n give n + 1 .. 2n, so each turn is only a few rotations deep and the table's error stays
// near the rounding of sin and cos.
void MakeTurns(Voice& voice) {
    std::array<double, kChunk>& sinTurn = voice.sinTurn;
    std::array<double, kChunk>& cosTurn = voice.cosTurn;
    sinTurn[0] = std::sin(voice.increment);
    cosTurn[0] = std::cos(voice.increment);
    for (std::size_t n = 1; n < kChunk; n *= 2) {
        const double s = sinTurn[n - 1];
        const double c = cosTurn[n - 1];
        for (std::size_t r = 0; r < n; ++r) {
            sinTurn[n + r] = sinTurn[r] * c + cosTurn[r] * s;
            cosTurn[n + r] = cosTurn[r] * c - sinTurn[r] * s;
        }
    }
    voice.chunkSin = sinTurn[kChunk - 1];
    voice.chunkCos = cosTurn[kChunk - 1];
}

void BeginVoice(Voice& voice, ToneRecord& tone, double toneScale) {
    // A relative amplitude that is not finite plays silence rather than poisoning the block.
    const double scale = std::isfinite(tone.relativeAmplitude) ? toneScale * tone.relativeAmplitude : 0.0;
    voice.tone = &tone;
    voice.waveType = tone.waveType;
    if (tone.waveType == kSine) {
        voice.amplitude = scale / 2.0;
        voice.startAngle = tone.phaseAngle;
        voice.increment = tone.phaseIncrement;
        MakeTurns(voice);
        return;
    }
    voice.amplitude = tone.waveType == kSquare ? scale / 2.0 : scale;
    voice.period = tone.samplesPerPeriod;
    voice.position = tone.periodPosition >= 0.0 ? tone.periodPosition : 0.0;
    // A position left beyond a period that a frequency change has just shortened is taken
    // modulo the new period, so that no sample leaves the waveform's range.
    if (voice.period > 0.0 && voice.position >= voice.period) {
        voice.position = std::fmod(voice.position, voice.period);
    }
}

// Offsets 0 .. kChunk - 1 as doubles, so that a chunk's positions need no conversions.
constexpr std::array<double, kChunk> kOffsets = [] {
    std::array<double, kChunk> offsets{};
    for (std::size_t r = 0; r < kChunk; ++r) {
        offsets[r] = static_cast<double>(r);
    }
    return offsets;
}();

// q modulo the period, for 0 <= q below a few periods plus a chunk and period >= 1: the
// whole number of periods is rounded to the nearest by the 2^52 shift (the sum's unit in the
// last place is 1), which needs only additions, and the position is then brought into
// [0, period). Exact for whole-number periods. It equals the position the one-sample wrap
// above reaches after q samples from 0, computed for each sample of a chunk independently
// so that the loop vectorises.
inline double Wrapped(double q, double period, double inverse) {
    constexpr double kRoundingShift = 4503599627370496.0;  // 2^52
    const double periods = (q * inverse + kRoundingShift) - kRoundingShift;
    double position = q - period * periods;
    position = position < 0.0 ? position + period : position;
    position = position >= period ? position - period : position;
    return position;
}

template <double (*Shape)(double, double)>
void AddPeriodicChunk(Voice& voice, double* __restrict sum, std::int32_t length) {
    const double period = voice.period;
    const double amplitude = voice.amplitude;
    double position = voice.position;
    if (period >= 1.0) {
        const double inverse = 1.0 / period;
        for (std::size_t r = 0; r < kChunk; ++r) {
            sum[r] += amplitude * Shape(Wrapped(position + kOffsets[r], period, inverse), period);
        }
        voice.lastValue = Shape(Wrapped(position + static_cast<double>(length - 1), period, inverse), period);
        voice.position = Wrapped(position + static_cast<double>(length), period, inverse);
        return;
    }
    // Periods below one sample or negative ones (a downward sweep past 0 Hz): sample by
    // sample, bounded by the restart at 0.
    double v = voice.lastValue;
    for (std::int32_t r = 0; r < length; ++r) {
        v = Shape(position, period);
        position = NextPosition(position, period);
        sum[r] += amplitude * v;
    }
    voice.position = position;
    voice.lastValue = v;
}

// Square, triangle and sawtooth.
void AddPeriodic(Voice& voice, double* sum, std::int32_t length) {
    switch (voice.waveType) {
        case kSquare:
            AddPeriodicChunk<SquareShape>(voice, sum, length);
            break;
        case kTriangle:
            AddPeriodicChunk<TriangleShape>(voice, sum, length);
            break;
        default:
            AddPeriodicChunk<SawtoothShape>(voice, sum, length);
            break;
    }
}

// Writes the state after the block back into the record.
void EndVoice(Voice& voice, std::int32_t count) {
    ToneRecord& tone = *voice.tone;
    if (voice.waveType == kSine) {
        tone.phaseAngle = WrapAngle(voice.startAngle + static_cast<double>(count) * voice.increment);
        return;
    }
    tone.periodPosition = voice.position;
    tone.phaseAngle = voice.waveType != kSquare ? voice.lastValue
                      : voice.lastValue > 0.0   ? kSquareHigh
                                                : kSquareLow;
}

// Adds the voices to both arrays chunk by chunk and returns the largest value of the left
// array after it, found in the same pass. voices[0 .. sineCount - 1] are the sines: their
// chunk is summed in registers, lane-wise, and only the other waveforms go through a buffer
// in memory. The sum is then added to each array once. Inlined whole into each build below.
template <std::size_t L>
inline __attribute__((always_inline)) double SynthesiseLanes(Voice* voices, std::size_t sineCount,
                                                             std::size_t voiceCount, double* right,
                                                             double* left, std::int32_t count) {
    using V = Lanes<L>;
    constexpr std::size_t kVectors = kChunk / L;
    constexpr double kLowest = -std::numeric_limits<double>::infinity();
    V peak = V{} + kLowest;
    double tailPeak = kLowest;
    for (std::int32_t base = 0, chunk = 0; base < count; base += kChunk, ++chunk) {
        const std::int32_t length = std::min(kChunk, count - base);
        const bool anchor = chunk % kChunksPerAnchor == 0;
        std::array<V, kVectors> sum{};
        for (std::size_t v = 0; v < sineCount; ++v) {
            Voice& voice = voices[v];
            if (anchor) {
                const double phase = voice.startAngle + static_cast<double>(base) * voice.increment;
                voice.sine = voice.amplitude * std::sin(phase);
                voice.cosine = voice.amplitude * std::cos(phase);
            }
            const double sine = voice.sine;
            const double cosine = voice.cosine;
#pragma GCC unroll 16
            for (std::size_t k = 0; k < kVectors; ++k) {
                V cosTurn;
                V sinTurn;
                std::memcpy(&cosTurn, voice.cosTurn.data() + k * L, sizeof cosTurn);
                std::memcpy(&sinTurn, voice.sinTurn.data() + k * L, sizeof sinTurn);
                sum[k] += sine * cosTurn + cosine * sinTurn;
            }
            voice.sine = sine * voice.chunkCos + cosine * voice.chunkSin;
            voice.cosine = cosine * voice.chunkCos - sine * voice.chunkSin;
        }
        if (sineCount < voiceCount) {
            alignas(64) std::array<double, kChunk> buffer;
            std::memcpy(buffer.data(), sum.data(), sizeof buffer);
            for (std::size_t v = sineCount; v < voiceCount; ++v) {
                AddPeriodic(voices[v], buffer.data(), length);
            }
            std::memcpy(sum.data(), buffer.data(), sizeof buffer);
        }
        double* chunkRight = right + base;
        double* chunkLeft = left + base;
        if (length == kChunk) {
#pragma GCC unroll 16
            for (std::size_t k = 0; k < kVectors; ++k) {
                V r;
                V l;
                std::memcpy(&r, chunkRight + k * L, sizeof r);
                std::memcpy(&l, chunkLeft + k * L, sizeof l);
                r += sum[k];
                l += sum[k];
                std::memcpy(chunkRight + k * L, &r, sizeof r);
                std::memcpy(chunkLeft + k * L, &l, sizeof l);
                peak = peak < l ? l : peak;
            }
            continue;
        }
        // A last, shorter chunk: only its first length values are the block's.
        alignas(64) std::array<double, kChunk> buffer;
        std::memcpy(buffer.data(), sum.data(), sizeof buffer);
        for (std::int32_t r = 0; r < length; ++r) {
            chunkRight[r] += buffer[static_cast<std::size_t>(r)];
            chunkLeft[r] += buffer[static_cast<std::size_t>(r)];
            tailPeak = std::max(tailPeak, chunkLeft[r]);
        }
    }
    for (std::size_t j = 0; j < L; ++j) {
        tailPeak = std::max(tailPeak, peak[j]);
    }
    return tailPeak;
}

using SynthesiseFunction = double (*)(Voice*, std::size_t, std::size_t, double*, double*, std::int32_t);

// The portable build: the compiler's baseline for the target, two lanes.
double SynthesisePortable(Voice* voices, std::size_t sineCount, std::size_t voiceCount, double* right,
                          double* left, std::int32_t count) {
    return SynthesiseLanes<2>(voices, sineCount, voiceCount, right, left, count);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_WIDE_SYNTHESIS 1
// The AVX2 build (x86-64-v3: four doubles a register) and the AVX-512 build (x86-64-v4: eight),
// everything they call inlined so that the whole loop is built for the target.
__attribute__((target("arch=x86-64-v3"), flatten)) double SynthesiseAvx2(Voice* voices, std::size_t sineCount,
                                                                         std::size_t voiceCount,
                                                                         double* right, double* left,
                                                                         std::int32_t count) {
    return SynthesiseLanes<4>(voices, sineCount, voiceCount, right, left, count);
}

__attribute__((target("arch=x86-64-v4"), flatten)) double SynthesiseAvx512(Voice* voices,
                                                                           std::size_t sineCount,
                                                                           std::size_t voiceCount,
                                                                           double* right, double* left,
                                                                           std::int32_t count) {
    return SynthesiseLanes<8>(voices, sineCount, voiceCount, right, left, count);
}
#endif

bool Runs(SynthesisBuild build) {
    switch (build) {
        case SynthesisBuild::kPortable:
            return true;
#ifdef QM_WIDE_SYNTHESIS
        case SynthesisBuild::kAvx2:
            return __builtin_cpu_supports("x86-64-v3") != 0;
        case SynthesisBuild::kAvx512:
            return __builtin_cpu_supports("x86-64-v4") != 0;
#endif
        default:
            return false;
    }
}

SynthesiseFunction SynthesisFor(SynthesisBuild build) {
    switch (build) {
#ifdef QM_WIDE_SYNTHESIS
        case SynthesisBuild::kAvx2:
            return SynthesiseAvx2;
        case SynthesisBuild::kAvx512:
            return SynthesiseAvx512;
#endif
        default:
            return SynthesisePortable;
    }
}

}  // namespace

std::vector<SynthesisBuild> RunnableSynthesisBuilds() {
    std::vector<SynthesisBuild> builds;
    for (const SynthesisBuild build :
         {SynthesisBuild::kPortable, SynthesisBuild::kAvx2, SynthesisBuild::kAvx512}) {
        if (Runs(build)) {
            builds.push_back(build);
        }
    }
    return builds;
}

SynthesisBuild WidestSynthesisBuild() {
    static const SynthesisBuild widest = RunnableSynthesisBuilds().back();
    return widest;
}

const char* SynthesisBuildName(SynthesisBuild build) {
    switch (build) {
        case SynthesisBuild::kAvx2:
            return "avx2";
        case SynthesisBuild::kAvx512:
            return "avx512";
        default:
            return "portable";
    }
}

bool ToneGenerator::SelectSynthesisBuild(SynthesisBuild build) {
    if (!Runs(build)) {
        return false;
    }
    build_ = build;
    return true;
}

void ToneGenerator::PrepareTones() {
    const std::int32_t playing = PlayingCount(toneCount);
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (tone.frequency == tone.preparedFrequency) {
            continue;
        }
        ComputeIncrements(tone, sampleRate);
        tone.periodPosition = 0.0;
        tone.phaseAngle = 0.0;
    }
}

void ToneGenerator::AddGeneratorTones(double* right, double* left, std::int32_t count) {
    if (!generatorRunning) {
        return;
    }
    // The ticks of the output rendered since the last block, all before this one: at most
    // one block's worth of milliseconds (43 at 48000 Hz with 2048 frames).
    for (std::int64_t due = HiTimer1.TakeDueTicks(); due > 0; --due) {
        SweepTick();
    }
    HiTimer1.CountFrames(count, sampleRate);
    const std::int32_t playing = PlayingCount(toneCount);

    // A frequency changed by a tick or a control since the last block: new increments, same
    // phase and position, so the waveform goes on without a jump.
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (tone.frequency != tone.preparedFrequency) {
            ComputeIncrements(tone, sampleRate);
        }
    }
    if (count <= 0) {
        return;
    }

    // Every playing record counts in N, a silent one too, so the others keep their level.
    const double scale = kFullSwing / static_cast<double>(playing + 1);
    // The sines first, then the other waveforms; the order of the sum is free within rounding.
    std::array<Voice, kMaxPlayingTones> voices;
    std::size_t voiceCount = 0;
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (tone.waveType == kSine && Playable(tone)) {
            BeginVoice(voices[voiceCount++], tone, scale);
        }
    }
    const std::size_t sineCount = voiceCount;
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (tone.waveType != kSine && Playable(tone)) {
            BeginVoice(voices[voiceCount++], tone, scale);
        }
    }
    const double peak = SynthesisFor(build_)(voices.data(), sineCount, voiceCount, right, left, count);
    for (std::size_t v = 0; v < voiceCount; ++v) {
        EndVoice(voices[v], count);
    }

    // Only the left array decides, by its largest signed value.
    if (peak > kBlockPeak) {
        const double factor = kBlockPeak / peak;
        for (std::int32_t i = 0; i < count; ++i) {
            right[i] *= factor;
            left[i] *= factor;
        }
    }
}

void ToneGenerator::SweepTick() {
    if (!generatorRunning) {
        return;
    }
    const std::int32_t playing = PlayingCount(toneCount);
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        const bool steps = tone.sweepStep > 0.0 ? tone.sweeping && tone.sweepFrequency < tone.endFrequency
                                                : tone.sweeping && tone.sweepFrequency > tone.endFrequency;
        if (steps) {
            tone.sweepFrequency += tone.sweepStep;
            tone.frequency = tone.sweepFrequency;
        } else if (tone.looping) {
            tone.sweepFrequency = tone.startFrequency;
            tone.frequency = tone.startFrequency;
        }
    }
}

}  // namespace qm::generator
