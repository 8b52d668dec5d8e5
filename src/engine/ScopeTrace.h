#pragma once
// The scope's picture of one channel: two periods of the fundamental, starting at a rising
// zero crossing so that the picture stands still from update to update, and the residual
// (the signal less its fitted fundamental and DC), which shows the shape of the distortion.
//
// The latest captured samples of both channels are held (kHistory per channel). Update fits
// a sine to the latest held samples of one channel near the given frequency (least squares over
// amplitude, phase and DC, the frequency refined as well), finds the first rising zero
// crossing in the latest periods with hysteresis, to a fraction of a sample, and copies the
// trace out. Plain C++; the buffers are made at construction, nothing is allocated after.
// One thread at a time (the window's).

#include <cstdint>
#include <vector>

#include "engine/SampleBlock.h"

namespace qm::engine {

// x(n) ~ dc + amplitude sin(2 pi frequencyHz n / sampleRate + phase), n counted from the
// first sample of the fit.
struct SineFit {
    double amplitude = 0.0;  // peak, sample units
    double phase = 0.0;      // radians at sample 0
    double dc = 0.0;         // sample units
    double frequencyHz = 0.0;
    bool valid = false;  // false when the samples do not determine a sine at that frequency
};

// Least-squares fit of a sine at frequencyHz (and a DC) to x[0, count). With refine, the
// frequency is refined as well (linearised steps, four parameters), which removes the
// fundamental left in the residual by a frequency read a few hundredths of a hertz off; a
// refinement that would move it by more than half a bin of the span is not taken.
SineFit FitSine(const double* x, std::int32_t count, double frequencyHz, double sampleRate, bool refine);

// The fitted value at sample n (same counting as the fit).
double SineAt(const SineFit& fit, double sampleRate, double n);

// Position in samples (a fraction between n - 1 and n, by linear interpolation) of the first
// rising zero crossing of x at or after sample `from` whose crossing sample n lies before
// `to`, counted only when the signal was below -hysteresis before it and rises above
// +hysteresis after it without falling below zero again; -1 when there is none.
double RisingCrossing(const double* x, std::int32_t count, std::int32_t from, std::int32_t to,
                      double hysteresis);

class ScopeTrace {
  public:
    static constexpr std::int32_t kHistory = 4 * kBlockFrames;  // samples held per channel
    static constexpr std::int32_t kPeriods = 2;                 // periods traced
    static constexpr std::int32_t kLeft = 0;
    static constexpr std::int32_t kRight = 1;

    ScopeTrace();

    // The rate of the blocks that follow (Hz); forgets the samples held.
    void SetSampleRate(std::int32_t sampleRate);
    std::int32_t sampleRate() const { return sampleRate_; }
    void Reset();

    // Takes one captured block (4096 interleaved samples, left first); keeps the latest
    // kHistory samples of each channel. Allocation-free.
    void AddBlock(const std::int16_t* block);
    void AddBlock(const SampleBlock& block) { AddBlock(block.data()); }
    // The same in 16-bit units (a wider stream's samples as fractions of them).
    void AddBlock(const double* block);
    void AddBlock(const WideBlock& block) { AddBlock(block.data()); }
    std::int32_t held() const { return held_; }

    // Traces channel (kLeft, kRight) around the fundamental near frequencyHz (NaN or 0: no
    // tone). Returns triggered(): true when a sine was fitted and a rising crossing found;
    // otherwise the trace is the latest samples, untriggered, and the residual the signal
    // less its mean (or less the fit when one was found).
    bool Update(std::int32_t channel, double frequencyHz);

    bool triggered() const { return triggered_; }
    // Samples of the trace: signal()[k] is held sample first + k, in sample units.
    std::int32_t count() const { return count_; }
    const double* signal() const { return signal_.data(); }
    const double* residual() const { return residual_.data(); }
    // Where the trigger lies after signal()[0], in samples, in [0, 1); the picture's time
    // zero. 0 when untriggered.
    double start() const { return start_; }
    // Samples per period of the fitted fundamental; 0 without a fit.
    double periodSamples() const { return periodSamples_; }
    // The fit, its samples counted from fitStart() of the held samples.
    const SineFit& fit() const { return fit_; }
    std::int32_t fitStart() const { return fitStart_; }
    // Largest magnitudes over the trace, sample units.
    double signalPeak() const { return signalPeak_; }
    double residualPeak() const { return residualPeak_; }

  private:
    template <typename Sample>
    void Take(const Sample* block);
    void Linearise(std::int32_t channel);
    void CopyTrace(std::int32_t first, std::int32_t count);

    std::int32_t sampleRate_ = 48000;
    std::vector<double> history_;  // two rings of kHistory samples, left first
    std::int32_t next_ = 0;        // ring index of the next sample to write
    std::int32_t held_ = 0;
    std::vector<double> work_;  // one channel's held samples, oldest first
    std::vector<double> signal_;
    std::vector<double> residual_;
    std::int32_t count_ = 0;
    double start_ = 0.0;
    double periodSamples_ = 0.0;
    SineFit fit_{};
    std::int32_t fitStart_ = 0;  // the held sample the fit counts from
    bool triggered_ = false;
    double signalPeak_ = 0.0;
    double residualPeak_ = 0.0;
};

}  // namespace qm::engine
