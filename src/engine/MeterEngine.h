#pragma once
// The measurement engine: turns each captured block into a spectrum, finds the fundamental,
// decides the lock, measures the harmonics 2 to 9, averages them over a cycle of 19 blocks,
// writes the readings into the window's controls and produces the meter output block (the
// captured signal band-pass filtered by fast convolution, muted on request, plus the
// generator's tones, limited to full scale).
//
// Plain C++; the transforms run on FFTW behind a private implementation, planned once when
// the engine is constructed and reused for every block. Everything runs in the window's thread; nothing is
// locked and nothing is allocated per block. Not safe to call from a real-time thread other than the window's
// (it writes the window's controls).

#include <cstdint>
#include <memory>

#include "common/OutputDither.h"
#include "engine/AnalysisRules.h"
#include "engine/BaselineState.h"
#include "engine/MeterControls.h"
#include "engine/SampleBlock.h"

namespace qm::generator {
class ToneGenerator;
}

namespace qm::engine {

inline constexpr std::int32_t kTransformLength = 4096;  // points, order 12
inline constexpr std::int32_t kFilterTaps = 2048;
inline constexpr std::int32_t kSearchBins = 2049;  // fundamental search over bins 0..2048
inline constexpr std::int32_t kCycleBlocks = 19;
inline constexpr std::int32_t kTailLength = 2046;  // samples carried into the next block

class MeterEngine {
  public:
    // Both references must outlive the engine. Plans the transforms; throws
    // std::runtime_error when FFTW cannot plan. Until SetupFilter runs, the filter response is
    // zero (everything reads as silence).
    MeterEngine(MeterControls& controls, generator::ToneGenerator& generator);
    ~MeterEngine();
    MeterEngine(const MeterEngine&) = delete;
    MeterEngine& operator=(const MeterEngine&) = delete;

    // Designs the band-pass filter between low and high (Hz) for sampleRate (Hz) and its
    // 4096-point response, and sets binWidth, bandLimit and the lock window. Called at start-up (25, rate \ 2
    // - 100) and on every restart of the audio streams (20, rate \ 2 - 100), before capture
    // starts. Throws std::invalid_argument for a rate that is not positive.
    void SetupFilter(std::int32_t low, std::int32_t high, std::int32_t sampleRate);

    // Analyses one block (4096 samples, read only) and fills all 4096 samples of outBlock,
    // rounded to 16 bits with the engine's dither when it is on. The two may not overlap.
    void ProcessBlock(const std::int16_t* inBlock, std::int16_t* outBlock);
    void ProcessBlock(const SampleBlock& inBlock, SampleBlock& outBlock) {
        ProcessBlock(inBlock.data(), outBlock.data());
    }
    // The same for a block of any sample format, as doubles in 16-bit units (a 16-bit block's
    // whole numbers give the same readings to the last digit), with the output left unrounded
    // for a play buffer that rounds it once, to its stream's format, after its volume.
    void ProcessBlock(const double* inSamples, double* outSamples);
    void ProcessBlock(const WideBlock& inSamples, WideBlock& outSamples) {
        ProcessBlock(inSamples.data(), outSamples.data());
    }

    // The readings the baseline captures and the baseline in use; the baseline handlers
    // change it between blocks.
    BaselineState& baseline() { return baseline_; }
    const BaselineState& baseline() const { return baseline_; }

    // "Dither Output": TPDF dither of the output at its one rounding (meter output and
    // generator together), here for a 16-bit block and at the play buffer for its stream;
    // off by default. The window switches it between blocks.
    OutputDither& dither() { return dither_; }

    // Engine state, for the window, the report and tests.
    std::int32_t sampleRate() const { return sampleRate_; }  // Hz, 0 before SetupFilter
    float binWidth() const { return binWidth_; }             // Hz per bin, sampleRate / 4096
    std::int32_t bandLimit() const { return bandLimit_; }    // bins
    std::int32_t lockTolerance() const {
        return LockTolerance(sampleRate_);
    }                                                            // Hz, the lock window's half width
    std::int32_t blockCounter() const { return blockCounter_; }  // 0..18, block of the cycle
    std::int32_t peakBin() const { return peakBin_; }            // bin of the last fundamental
    bool locked() const { return locked_; }
    double peakIn() const { return peakIn_; }    // largest input sample of the last block, >= 0
    double peakOut() const { return peakOut_; }  // meter output level of the last block, 0..32760
    // history[block][kind][order - 1]: kind 0 THD percent, kind 1 harmonic-to-fundamental ratio.
    double history(std::int32_t block, std::int32_t kind, std::int32_t orderIndex) const;
    // Filtered magnitude A(k) of the last block, k = 0..2048.
    const double* magnitude() const;
    // Magnitude and phase (radians) of the filter's response, 4096 values each.
    const double* filterMag() const;
    const double* filterPhase() const;

  private:
    struct Data;  // FFTW plans and the work arrays

    void ShowInputLevel();
    void PublishOrders();
    void ShowTotalThd();
    void ClearReadings();
    void StartBlock();               // the averaging cycle's step
    double RunBlock(double peakIn);  // after the forward transform; the limit factor
    double OutputPath();             // the limit factor

    MeterControls& controls_;
    generator::ToneGenerator& generator_;
    std::unique_ptr<Data> data_;
    BaselineState baseline_;
    OutputDither dither_;

    std::int32_t sampleRate_ = 0;
    float binWidth_ = 0.0f;
    std::int32_t bandLimit_ = 0;
    std::int32_t blockCounter_ = 0;
    std::int32_t peakBin_ = 0;
    bool locked_ = false;
    double peakIn_ = 0.0;
    double peakOut_ = 0.0;
};

}  // namespace qm::engine
