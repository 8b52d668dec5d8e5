#include "generator/ToneGenerator.h"

#include <algorithm>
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

// Records 0 .. PlayingCount() - 1 play; a count outside the table is clipped to it.
std::int32_t PlayingCount(std::int32_t toneCount) {
    return std::clamp<std::int32_t>(toneCount, 0, kMaxPlayingTones);
}

void ComputeIncrements(ToneRecord& tone, std::int32_t sampleRate) {
    tone.preparedFrequency = tone.frequency;
    tone.samplesPerPeriod = static_cast<double>(sampleRate) / tone.frequency;
    tone.phaseIncrement = kTwoPi / tone.samplesPerPeriod;
}

// Moves the position one sample on. Subtracting the period (rather than restarting at 0)
// carries the fraction over, so periods alternate between the two whole numbers around
// samplesPerPeriod and last samplesPerPeriod samples on average: a 1000 Hz square at
// 44100 Hz keeps its pitch exactly instead of playing 46-sample periods. A period shorter
// than one sample, or a negative one (a downward sweep that stepped past 0 Hz), cannot be
// followed sample by sample and restarts at 0.
inline void AdvancePosition(ToneRecord& tone) {
    tone.periodPosition += 1.0;
    if (tone.periodPosition >= tone.samplesPerPeriod) {
        tone.periodPosition -= tone.samplesPerPeriod;
        if (tone.periodPosition >= tone.samplesPerPeriod || tone.periodPosition < 0.0) {
            tone.periodPosition = 0.0;
        }
    }
}

// A record can be synthesised when its waveform is known and its frequency gives a finite
// period and increment (0 Hz, infinities and NaN do not); other records play silence.
bool Playable(const ToneRecord& tone) {
    return tone.waveType >= kSine && tone.waveType <= kSawtooth && std::isfinite(tone.phaseIncrement) &&
           std::isfinite(tone.samplesPerPeriod) && tone.samplesPerPeriod != 0.0;
}

void AddSine(ToneRecord& tone, double halfScale, double* right, double* left, std::int32_t count) {
    double angle = tone.phaseAngle;
    const double increment = tone.phaseIncrement;
    for (std::int32_t i = 0; i < count; ++i) {
        angle += increment;
        if (angle > kPi) {
            angle -= kTwoPi;
            if (angle > kPi) {  // an increment above pi: a frequency above half the rate
                angle = std::remainder(angle, kTwoPi);
            }
        } else if (angle <= -kPi) {  // only a negative frequency gets here
            angle = std::remainder(angle, kTwoPi);
        }
        const double value = halfScale * std::sin(angle);
        right[i] += value;
        left[i] += value;
    }
    tone.phaseAngle = angle;
}

void AddSquare(ToneRecord& tone, double halfScale, double* right, double* left, std::int32_t count) {
    const double half = tone.samplesPerPeriod / 2.0;
    for (std::int32_t i = 0; i < count; ++i) {
        // sin(pi/2) and sin(3pi/2) are exactly +1 and -1 in double precision.
        const bool high = tone.periodPosition <= half;
        tone.phaseAngle = high ? kSquareHigh : kSquareLow;
        AdvancePosition(tone);
        const double value = high ? halfScale : -halfScale;
        right[i] += value;
        left[i] += value;
    }
}

void AddTriangle(ToneRecord& tone, double scale, double* right, double* left, std::int32_t count) {
    const double period = tone.samplesPerPeriod;
    for (std::int32_t i = 0; i < count; ++i) {
        const double position = tone.periodPosition;
        const double d = position <= period / 2.0 ? position : period - position;
        const double v = 2.0 * d / period;
        tone.phaseAngle = v;
        AdvancePosition(tone);
        const double value = scale * v;
        right[i] += value;
        left[i] += value;
    }
}

void AddSawtooth(ToneRecord& tone, double scale, double* right, double* left, std::int32_t count) {
    const double period = tone.samplesPerPeriod;
    for (std::int32_t i = 0; i < count; ++i) {
        const double v = tone.periodPosition / period;
        tone.phaseAngle = v;
        AdvancePosition(tone);
        const double value = scale * v;
        right[i] += value;
        left[i] += value;
    }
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
    const double halfScale = scale / 2.0;
    // Record by record over the whole block: each element still receives the records'
    // values in record order, and each record's state runs sample by sample.
    for (std::int32_t k = 0; k < playing; ++k) {
        ToneRecord& tone = tones[static_cast<std::size_t>(k)];
        if (!Playable(tone)) {
            continue;
        }
        switch (tone.waveType) {
            case kSine:
                AddSine(tone, halfScale, right, left, count);
                break;
            case kSquare:
                AddSquare(tone, halfScale, right, left, count);
                break;
            case kTriangle:
                AddTriangle(tone, scale, right, left, count);
                break;
            case kSawtooth:
                AddSawtooth(tone, scale, right, left, count);
                break;
            default:
                break;
        }
    }

    // Only the left array decides, by its largest signed value.
    const double peak = *std::max_element(left, left + count);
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
