#pragma once
// The generator's tone table, its synthesis into the engine's output arrays and the sweep
// tick with its timer. Plain C++; everything runs in the window's thread and nothing allocates.

#include <array>
#include <cstdint>
#include <vector>

#include "generator/SweptToneTimer.h"

namespace qm::generator {

// Waveform indexes, in the order of the waveform list.
enum WaveType : std::int16_t { kSine = 0, kSquare = 1, kTriangle = 2, kSawtooth = 3 };

// One tone. Frequencies in Hz, sweepStep in Hz per 1 ms tick.
struct ToneRecord {
    std::int16_t waveType = kSine;
    double frequency = 0.0;
    bool sweeping = false;
    double sweepStep = 0.0;
    double startFrequency = 0.0;
    double endFrequency = 0.0;
    double sweepFrequency = 0.0;
    double preparedFrequency = 0.0;  // 0: increments never computed
    std::int32_t sweepTimeMs = 0;
    bool looping = false;
    double phaseAngle = 0.0;      // sine: radians in (-pi, pi]; square: pi/2 or 3pi/2; else last value
    double phaseIncrement = 0.0;  // radians per sample
    double samplesPerPeriod = 0.0;
    double periodPosition = 0.0;  // samples from the start of the current period
    // Amplitude relative to the generator's fixed one for this many tones: 1 plays the tone at
    // exactly that amplitude; two-tone test signals set their tones' ratio with it.
    double relativeAmplitude = 1.0;
};

// The builds of the block's synthesis: the portable one runs on every processor; the AVX2 and
// AVX-512 ones (x86-64 with g++ only) use the vector width of their instruction set. All make
// the same samples, bit for bit.
enum class SynthesisBuild : std::int8_t { kPortable, kAvx2, kAvx512 };

// The builds this processor runs, the portable one first and the widest last.
std::vector<SynthesisBuild> RunnableSynthesisBuilds();
SynthesisBuild WidestSynthesisBuild();
const char* SynthesisBuildName(SynthesisBuild build);

inline constexpr int kToneSlots = 9;
inline constexpr int kMaxPlayingTones = 8;

class ToneGenerator {
  public:
    std::array<ToneRecord, kToneSlots> tones{};
    std::int32_t toneCount = 0;
    bool generatorRunning = false;
    std::int32_t sampleRate = 44100;  // Hz, read whenever increments are computed
    // The sweep timer: enabled while a sweeping signal plays, it ticks once per millisecond
    // of output that AddGeneratorTones renders.
    SweptToneTimer HiTimer1;

    // Computes the increments of every playing record whose frequency changed and resets its
    // waveform to the start. Called just before generatorRunning is set.
    void PrepareTones();

    // Runs the sweep ticks that HiTimer1 has due for the output rendered so far, then adds
    // the playing tones to elements 0..count-1 of both arrays (sample units), the same
    // signal to each, scales both arrays when the left one's largest value is above 32760
    // and counts the count frames on HiTimer1; does nothing at all when the generator is not
    // running. A block of any length may follow one of any other. right and left are the caller's
    // and must not overlap. Called once per block; allocation-free, lock-free and without
    // system calls, so safe on a real-time thread (as long as no other thread edits tones).
    // A record with an unknown waveType, or a frequency without a finite period (0 Hz),
    // plays silence but still counts in the scale.
    void AddGeneratorTones(double* right, double* left, std::int32_t count);

    // One 1 ms tick of the sweep timer: moves every sweeping playing tone one step (or back
    // to its start when it loops); does nothing when the generator is not running. The new
    // frequency takes effect at the next block. AddGeneratorTones runs the ticks of HiTimer1.
    void SweepTick();

    // The build that AddGeneratorTones runs: the widest this processor runs unless another is
    // selected. Selecting one the processor does not run changes nothing and returns false.
    bool SelectSynthesisBuild(SynthesisBuild build);
    SynthesisBuild synthesisBuild() const { return build_; }

  private:
    SynthesisBuild build_ = WidestSynthesisBuild();
};

}  // namespace qm::generator
