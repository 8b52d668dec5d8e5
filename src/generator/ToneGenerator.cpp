#include "generator/ToneGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qm::generator {

namespace {

constexpr double kFullSwing = 32767.0;  // sample units; the generator's amplitudes derive from it
constexpr double kBlockPeak = 32760.0;  // sample units; the left array's peak is kept at or below it
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSquareHigh = kPi / 2.0;          // square's phase in the first half period
constexpr double kSquareLow = kTwoPi - kPi / 2.0;  // and in the second

// The block is synthesised chunk by chunk: the playing records' values are summed in record
// order into a small buffer that stays in the first-level cache, and the sum, the same
// generator signal for both channels, is then added to each array once. Sine and the closed
// form fill the whole buffer even for a last, shorter chunk (it is a block's own scratch
// space; only `length` values are used), so that their loops have a fixed length.
constexpr std::int32_t kChunk = 32;           // samples
constexpr std::int32_t kChunksPerAnchor = 8;  // a sine is taken exactly every 256 samples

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

// The position `steps` samples after `start` under that wrap, in closed form so that the
// samples of a chunk are independent of each other and vectorise: (start + steps) modulo
// the period. Needs 0 <= start < period, period >= 1 and steps below 2^30.
inline double PositionAfter(double start, std::int32_t steps, double period, double inverse) {
    const double q = start + static_cast<double>(steps);
    double position = q - period * static_cast<double>(static_cast<std::int32_t>(q * inverse));
    position = position >= period ? position - period : position;
    position = position < 0.0 ? position + period : position;
    return position;
}

// Square, triangle and sawtooth: the value before scaling at a position. For triangle and
// sawtooth it is also what phaseAngle keeps.
inline double SquareShape(double position, double period) {
    return position <= period / 2.0 ? 1.0 : -1.0;
}

inline double TriangleShape(double position, double period) {
    const double d =
        position <= period / 2.0 ? position : period - position;  // 0 at the start, 1 at the middle
    return 2.0 * d / period;
}

inline double SawtoothShape(double position, double period) {
    return position / period;
}

// One playing record's synthesis state for the block, copied out of its ToneRecord (the
// arrays could alias the record's doubles as far as the compiler knows) and written back
// after the block.
struct Voice {
    ToneRecord* tone = nullptr;
    std::int16_t waveType = kSine;
    double amplitude = 0.0;  // A / 2 for sine and square, A for triangle and sawtooth

    // Sine, evaluated by rotation: sample r of a chunk is the phasor of the phase before the
    // chunk turned by r + 1 increments, from a table of those turns made once per block. The
    // phasor moves on by one chunk's turn and is taken exactly from sin and cos every
    // kChunksPerAnchor chunks; the drift in between stays near 1e-10 sample units, far below
    // the 16-bit step. Sample i is thus (A / 2) x sin(phaseAngle + (i + 1) x phaseIncrement):
    // the increment comes first.
    double startAngle = 0.0;
    double increment = 0.0;
    double sine = 0.0;
    double cosine = 1.0;
    std::array<double, kChunk> sinTurn;  // filled by BeginVoice for a sine
    std::array<double, kChunk> cosTurn;

    // Square, triangle and sawtooth.
    double startPosition = 0.0;  // within [0, period) on the closed-form path
    double period = 0.0;
    double inverse = 0.0;
    bool closedForm = true;  // false: periods below one sample or negative, sample by sample
    double lastValue = 0.0;  // before scaling, of the last sample made
};

void BeginVoice(Voice& voice, ToneRecord& tone, double scale, std::int32_t count) {
    voice.tone = &tone;
    voice.waveType = tone.waveType;
    if (tone.waveType == kSine) {
        voice.amplitude = scale / 2.0;
        voice.startAngle = tone.phaseAngle;
        voice.increment = tone.phaseIncrement;
        voice.sinTurn[0] = std::sin(voice.increment);
        voice.cosTurn[0] = std::cos(voice.increment);
        for (std::size_t r = 1; r < kChunk; ++r) {
            voice.sinTurn[r] =
                voice.sinTurn[r - 1] * voice.cosTurn[0] + voice.cosTurn[r - 1] * voice.sinTurn[0];
            voice.cosTurn[r] =
                voice.cosTurn[r - 1] * voice.cosTurn[0] - voice.sinTurn[r - 1] * voice.sinTurn[0];
        }
        return;
    }
    voice.amplitude = tone.waveType == kSquare ? scale / 2.0 : scale;
    voice.period = tone.samplesPerPeriod;
    voice.inverse = 1.0 / voice.period;
    voice.startPosition = tone.periodPosition >= 0.0 ? tone.periodPosition : 0.0;
    voice.closedForm = voice.period >= 1.0 && count < (1 << 30);
    // A position left beyond a period that a frequency change has just shortened is taken
    // modulo the new period, so that no sample leaves the waveform's range.
    if (voice.closedForm && voice.startPosition >= voice.period) {
        voice.startPosition = std::fmod(voice.startPosition, voice.period);
    }
}

void AddSineChunk(Voice& voice, double* __restrict sum, std::int32_t base, std::int32_t chunk) {
    if (chunk % kChunksPerAnchor == 0) {
        const double phase = voice.startAngle + static_cast<double>(base) * voice.increment;
        voice.sine = std::sin(phase);
        voice.cosine = std::cos(phase);
    }
    const double sine = voice.sine;
    const double cosine = voice.cosine;
    const double amplitude = voice.amplitude;
    for (std::size_t r = 0; r < kChunk; ++r) {
        const double value = amplitude * (sine * voice.cosTurn[r] + cosine * voice.sinTurn[r]);
        sum[r] += value;
    }
    voice.sine = sine * voice.cosTurn[kChunk - 1] + cosine * voice.sinTurn[kChunk - 1];
    voice.cosine = cosine * voice.cosTurn[kChunk - 1] - sine * voice.sinTurn[kChunk - 1];
}

template <double (*Shape)(double, double)>
void AddPeriodicChunk(Voice& voice, double* __restrict sum, std::int32_t base, std::int32_t length) {
    const double period = voice.period;
    const double amplitude = voice.amplitude;
    if (voice.closedForm) {
        const double start = voice.startPosition;
        const double inverse = voice.inverse;
        for (std::int32_t r = 0; r < kChunk; ++r) {
            const double value = amplitude * Shape(PositionAfter(start, base + r, period, inverse), period);
            sum[r] += value;
        }
        return;
    }
    double position = voice.startPosition;  // here the running position
    for (std::int32_t r = 0; r < length; ++r) {
        voice.lastValue = Shape(position, period);
        position = NextPosition(position, period);
        sum[r] += amplitude * voice.lastValue;
    }
    voice.startPosition = position;
}

template <double (*Shape)(double, double)>
void EndPeriodic(Voice& voice, std::int32_t count) {
    ToneRecord& tone = *voice.tone;
    if (voice.closedForm) {
        voice.lastValue =
            Shape(PositionAfter(voice.startPosition, count - 1, voice.period, voice.inverse), voice.period);
        tone.periodPosition = PositionAfter(voice.startPosition, count, voice.period, voice.inverse);
    } else {
        tone.periodPosition = voice.startPosition;
    }
    tone.phaseAngle = voice.lastValue;
}

void AddChunk(Voice& voice, double* sum, std::int32_t base, std::int32_t length, std::int32_t chunk) {
    switch (voice.waveType) {
        case kSine:
            AddSineChunk(voice, sum, base, chunk);
            break;
        case kSquare:
            AddPeriodicChunk<SquareShape>(voice, sum, base, length);
            break;
        case kTriangle:
            AddPeriodicChunk<TriangleShape>(voice, sum, base, length);
            break;
        default:
            AddPeriodicChunk<SawtoothShape>(voice, sum, base, length);
            break;
    }
}

// Writes the state after `count` samples back into the record.
void EndVoice(Voice& voice, std::int32_t count) {
    switch (voice.waveType) {
        case kSine:
            voice.tone->phaseAngle =
                WrapAngle(voice.startAngle + static_cast<double>(count) * voice.increment);
            break;
        case kSquare:
            EndPeriodic<SquareShape>(voice, count);
            voice.tone->phaseAngle = voice.lastValue > 0.0 ? kSquareHigh : kSquareLow;
            break;
        case kTriangle:
            EndPeriodic<TriangleShape>(voice, count);
            break;
        default:
            EndPeriodic<SawtoothShape>(voice, count);
            break;
    }
}

// Adds the voices to both arrays chunk by chunk and returns the largest value of the left
// array after it (count > 0), found in the same pass: four running maxima keep the
// comparisons independent of each other.
double SynthesiseBlock(Voice* voices, std::size_t voiceCount, double* right, double* left,
                       std::int32_t count) {
    double m0 = left[0];
    double m1 = m0;
    double m2 = m0;
    double m3 = m0;
    for (std::int32_t base = 0, chunk = 0; base < count; base += kChunk, ++chunk) {
        const std::int32_t length = std::min(kChunk, count - base);
        std::array<double, kChunk> sum{};
        for (std::size_t v = 0; v < voiceCount; ++v) {
            AddChunk(voices[v], sum.data(), base, length, chunk);
        }
        double* chunkRight = right + base;
        double* chunkLeft = left + base;
        std::int32_t r = 0;
        for (; r + 4 <= length; r += 4) {
            chunkRight[r] += sum[r];
            chunkRight[r + 1] += sum[r + 1];
            chunkRight[r + 2] += sum[r + 2];
            chunkRight[r + 3] += sum[r + 3];
            chunkLeft[r] += sum[r];
            chunkLeft[r + 1] += sum[r + 1];
            chunkLeft[r + 2] += sum[r + 2];
            chunkLeft[r + 3] += sum[r + 3];
            m0 = std::max(m0, chunkLeft[r]);
            m1 = std::max(m1, chunkLeft[r + 1]);
            m2 = std::max(m2, chunkLeft[r + 2]);
            m3 = std::max(m3, chunkLeft[r + 3]);
        }
        for (; r < length; ++r) {
            chunkRight[r] += sum[r];
            chunkLeft[r] += sum[r];
            m0 = std::max(m0, chunkLeft[r]);
        }
    }
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

}  // namespace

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
    std::array<Voice, kMaxPlayingTones> voices;
    std::size_t voiceCount = 0;
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (Playable(tone)) {
            BeginVoice(voices[voiceCount++], tone, scale, count);
        }
    }
    const double peak = SynthesiseBlock(voices.data(), voiceCount, right, left, count);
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
