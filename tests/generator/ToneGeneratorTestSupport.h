#pragma once
// The tone generator tests' helpers: records made as the signal controls make them, started
// as they start them, and a block of the engine's length to render into.

#include <cstdint>
#include <numbers>
#include <vector>

#include "generator/ToneGenerator.h"

namespace qm::generator::test {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr std::int32_t kBlock = 2048;

inline ToneRecord FixedTone(WaveType type, double frequency) {
    ToneRecord tone;
    tone.waveType = type;
    tone.frequency = frequency;
    tone.startFrequency = frequency;
    tone.endFrequency = frequency;
    tone.sweepFrequency = frequency;
    return tone;
}

inline ToneRecord Sweep(double start, double end, std::int32_t timeMs, bool looping) {
    ToneRecord tone = FixedTone(kSine, start);
    tone.sweeping = true;
    tone.endFrequency = end;
    tone.sweepTimeMs = timeMs;
    tone.sweepStep = (end - start) / timeMs;
    tone.looping = looping;
    return tone;
}

// Starts the records as the signal controls do: fresh preparation, then running.
inline void Start(ToneGenerator& generator, std::int32_t sampleRate, const std::vector<ToneRecord>& records) {
    generator.sampleRate = sampleRate;
    generator.toneCount = static_cast<std::int32_t>(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        generator.tones[k] = records[k];
        generator.tones[k].preparedFrequency = 0.0;
    }
    generator.PrepareTones();
    generator.generatorRunning = true;
}

struct Block {
    std::vector<double> right = std::vector<double>(kBlock, 0.0);
    std::vector<double> left = std::vector<double>(kBlock, 0.0);
    void AddFrom(ToneGenerator& generator) { generator.AddGeneratorTones(right.data(), left.data(), kBlock); }
};

}  // namespace qm::generator::test
