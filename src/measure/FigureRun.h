#pragma once
// The standard figures of a converter, each a measurement of its own, in the live path: the
// run plays its known signal in place of the engine's output (PlaySource), rounded once to the
// stream's format with TPDF dither of that format's LSB (silence included: a silent channel
// plays the dither alone), and reads what comes back (BlockListener), one step after another:
// - dynamic range: a 997 Hz tone at -60 dBFS on both channels; its THD+N A-weighted over
//   the band (20 Hz to the smaller of 20 kHz and 0.45 x the rate) plus 60 dB;
// - idle noise: silence; the band's noise in dBFS (re a full-scale sine), unweighted and
//   A-weighted;
// - crosstalk: one channel driven at -1 dBFS, the other silent; the leak read in the silent
//   channel at the driving frequency, re the driven channel's level, 20 Hz to the band's top,
//   left into right and right into left;
// - channel match: the same tone on both channels at -12 dBFS; the left channel's gain and
//   phase re the right's, 20 Hz to the band's top;
// - linearity: a 997 Hz tone on both channels from 0 down to -120 dBFS; each channel's gain at
//   each level less its gain at -20 dBFS.
// The spectral figures (dynamic range, idle noise) sum the standard analysis's power spectrum
// over the band (four spans of its reading, averaged), the weighting's exact response at each
// bin; the lobes left out (the tone's) are filled at the weighted density found around them.
// The tonal figures read each channel at the one frequency it plays, through a
// rectangular-window transform of a span that holds it a whole number of times (every
// played frequency is moved to that span's grid): that read is blind to DC, to the tone's
// harmonics and to every other whole number of periods, and takes in only 2 / N of the noise
// of a span of N samples, so a leak far below the band's noise still reads.
// Each step waits for the play ring's delay and the path's settling before it reads (the
// first step half a second more): a path whose own delay passes that reads part of the step
// before. A dropout of the stream repeats the step (three times at most, then the run ends
// with an error). Plain C++; window thread.

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/OutputDither.h"
#include "common/SampleFormat.h"
#include "engine/BlockListener.h"
#include "engine/ChannelReadings.h"
#include "engine/PlaySource.h"
#include "engine/SharedStandardAnalysis.h"
#include "engine/StandardAnalysis.h"
#include "measure/FigureName.h"

namespace qm::measure {

struct FigureSettings {
    std::int32_t pointsPerOctave = 3;  // crosstalk and channel match, from 20 Hz to the band's top
    double levelStepDb = 5.0;          // linearity, from 0 dBFS down to -120 dBFS
    double spanSeconds = 1.0;          // a tonal read's span, at least (whole blocks)
};

inline constexpr double kDynamicRangeHz = 997.0;
inline constexpr double kDynamicRangeDbfs = -60.0;
inline constexpr double kCrosstalkDriveDbfs = -1.0;
inline constexpr double kChannelMatchDbfs = -12.0;
inline constexpr double kLinearityHz = 997.0;
inline constexpr double kLinearityBottomDbfs = -120.0;
inline constexpr double kLinearityReferenceDbfs = -20.0;

// A single figure's reading of one channel; what the figure does not read is NaN.
struct FigureChannel {
    double toneHz = engine::kNoReading;          // dynamic range: the tone as played (997 Hz)
    double toneDbfs = engine::kNoReading;        // dynamic range: the tone as read
    double thdnADb = engine::kNoReading;         // dynamic range: THD+N A-weighted re the tone
    double dynamicRangeDb = engine::kNoReading;  // dB(A): -thdnADb + 60
    double dynamicRangeUnweightedDb = engine::kNoReading;
    double noiseDbfs = engine::kNoReading;   // idle noise, unweighted
    double noiseADbfs = engine::kNoReading;  // idle noise, A-weighted, dB(A)FS
};

// A point of a curve; the fields its figure does not fill are NaN.
struct FigureRow {
    double frequencyHz = engine::kNoReading;  // as played
    double levelDbfs = engine::kNoReading;    // as played (dB re a full-scale sine)
    // crosstalk: the leak re the driven channel, dB
    double leftToRightDb = engine::kNoReading;
    double rightToLeftDb = engine::kNoReading;
    // channel match: left re right
    double gainDifferenceDb = engine::kNoReading;
    double phaseDifferenceDeg = engine::kNoReading;  // -180 to 180, positive: left leads
    // linearity: each channel's level as read and its gain less the gain at -20 dBFS
    std::array<double, 2> readDbfs{engine::kNoReading, engine::kNoReading};
    std::array<double, 2> deviationDb{engine::kNoReading, engine::kNoReading};
};

// A curve's figures of merit, for limits; NaN for another figure's or without rows.
struct FigureSummary {
    double worstCrosstalkDb = engine::kNoReading;       // the highest leak, either way
    double maxGainDifferenceDb = engine::kNoReading;    // the largest |gain difference|
    double maxPhaseDifferenceDeg = engine::kNoReading;  // the largest |phase difference|
    double maxDeviationDb = engine::kNoReading;         // the largest |deviation|, either channel
};

class FigureRun : public engine::BlockListener, public engine::PlaySource {
  public:
    static constexpr std::int32_t kRingBlocks = engine::kPlayRingBlocks;
    // After the ring's delay a step waits this long for the path to settle (the first step
    // longer, for a path slower than the ring).
    static constexpr double kSettleSeconds = 0.1;
    static constexpr double kFirstSettleSeconds = 0.5;
    static constexpr int kGapRepeats = 3;
    // Spans of the standard analysis's reading that a spectral figure averages.
    static constexpr std::int32_t kSpectralSpans = 4;

    // Plans the steps and the analysis for a stream of `format` at `sampleRate` Hz; throws
    // std::invalid_argument for settings that make no run (no points an octave, a level step
    // not above 0, a span not above 0), std::runtime_error when FFTW cannot plan.
    // With `shared`, the spectral steps read that analysis of the captured stream, which
    // whoever hands out the blocks feeds each block before BlockProcessed (not owned); without
    // it the run feeds an analysis of its own.
    FigureRun(Figure figure, const FigureSettings& settings, std::int32_t sampleRate, SampleFormat format,
              engine::SharedStandardAnalysis* shared = nullptr);

    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    void FillPlayBlock(double* outBlock) override;
    void StreamGap() override;

    Figure figure() const { return figure_; }
    std::int32_t sampleRate() const { return sampleRate_; }
    SampleFormat format() const { return format_; }
    bool finished() const { return finished_; }
    // Finished with every step read; else error() says why not.
    bool completed() const { return finished_ && error_.empty(); }
    const std::string& error() const { return error_; }
    // 0 to 1 of the steps read.
    double progress() const;
    std::size_t stepCount() const { return steps_.size(); }
    // Seconds of capture the run needs when nothing goes wrong.
    double expectedSeconds() const;
    // Once completed: a single figure's two channels (left, right), or a curve's rows.
    const std::array<FigureChannel, 2>& channels() const { return channels_; }
    const std::vector<FigureRow>& rows() const { return rows_; }
    FigureSummary summary() const;
    // The band the figures read in, Hz.
    double bandLowHz() const { return 20.0; }
    double bandHighHz() const;
    // A tonal read's span, frames.
    std::int32_t spanFrames() const { return spanFrames_; }

  private:
    struct Step {
        std::int64_t cycles = 0;            // whole periods in the span; 0: silence
        double exactHz = 0.0;               // a spectral step's tone as asked, off the span's grid; 0: on it
        std::array<double, 2> amplitude{};  // peak, 16-bit units; 0: the dither alone
        std::int32_t driven = -1;           // crosstalk: the channel driven
        bool spectral = false;
    };
    struct StepResult {
        std::array<std::complex<double>, 2> tone{};  // peak amplitude and phase at the step's frequency
    };

    void AddSteps(const FigureSettings& settings);
    void AddTone(double hz, double leftDbfs, double rightDbfs, std::int32_t driven, bool spectral);
    double StepHz(const Step& step) const;
    void BeginStep();
    void ReadSpectrum();
    void FinishTonal();
    void NextStep();
    void BuildRows();
    void Fail(std::string error);

    Figure figure_;
    std::int32_t sampleRate_;
    SampleFormat format_;
    std::int32_t spanFrames_;
    std::vector<Step> steps_;
    std::vector<StepResult> results_;
    std::size_t step_ = 0;
    // The step the play side plays, and its frame; the capture side moves step_ on, the play
    // side follows with its next block.
    std::size_t playing_ = 0;
    std::int64_t playFrame_ = 0;
    OutputDither dither_;
    std::int32_t blocksSinceChange_ = 0;
    std::int32_t discardBlocks_ = 0;
    int gapsAtStep_ = 0;
    // Tonal read: the sums of the span so far, per channel.
    std::int64_t readFrames_ = 0;
    std::array<std::complex<double>, 2> sums_{};
    // Spectral read.
    std::unique_ptr<engine::SharedStandardAnalysis> own_;  // without a shared one
    engine::SharedStandardAnalysis* shared_;
    const engine::StandardAnalysis* analysis_;  // the last span's analysis
    std::int32_t held_ = 0;                     // blocks of the span so far
    std::int32_t spans_ = 0;
    std::array<std::vector<double>, 2> power_;  // summed binPower of the spans read
    bool finished_ = false;
    std::string error_;
    std::array<FigureChannel, 2> channels_{};
    std::vector<FigureRow> rows_;
};

}  // namespace qm::measure
