#pragma once
// The standard readings of an audio analyser, per channel, beside the meter's own analysis
// and fed the same captured blocks: the fundamental's frequency and level, harmonics 2 to 9,
// THD, noise, THD+N, SINAD, SNR and ENOB, over the latest blocks: one reading spans what 19
// blocks span at 48000 Hz (0.81 s), at every rate, so that a faster rate does not make its
// bins coarser (19 blocks at 48000 Hz and below, 38 at 96000 Hz, 76 at 192000 Hz).
//
// Method: each channel of the blocks, less its weighted mean (the DC), under the 7-term
// Blackman-Harris window, zero-padded to 40960 points (per 19 blocks of a reading, up to
// 163840) and transformed. A component's power
// is the sum over its main lobe (+-7 bins of the window's length), which does not depend on
// where the tone falls between bins; the fundamental's frequency is refined below one bin
// from the ratio of its two largest bins and the window's exact transform, and its harmonics
// are taken at whole multiples of it (sought from 20 Hz to 0.45 x the rate whatever the band).
// The band is the one the conventions choose (ReadingConventions: 20 Hz to 20 kHz by default,
// 0.45 x the rate at 32000 Hz and below); a harmonic counts, and is read, when it lies in the
// band. The noise is what the band holds outside the DC, fundamental and harmonic lobes,
// extended over the whole band at the density found there. THD+N is summed from the
// parts of the band that are not the fundamental (never as the band less the fundamental,
// which loses the noise beside a loud tone in the sum's last digits), and referred to the
// fundamental or to the whole signal in the band (the fundamental plus that residual).
//
// Weighted noise: each bin's power times the weighting's power gain at the bin's frequency,
// summed over the band; the bins under the DC, fundamental and harmonic lobes count at the
// band's unweighted noise density times their own gain. So for white noise of density d per
// bin the reading is d x the sum of the gains over the band's bins: the weighted noise
// density integrated over the band. The weighted SNR is the fundamental's power, unweighted
// (the weightings are 0 dB at 1 kHz), over that weighted noise. THD+N, SINAD and ENOB stay
// unweighted; ChannelReadings::weightedThdnDb gives THD+N with its residual weighted. ENOB
// refers the residual to the band's share of the spectrum (its width over half the rate).
//
// A component outside the lobes within 40 dB of the fundamental that stands above the noise
// and every harmonic is another tone: the readings then say they read one tone
// (ChannelReadings::multitone).
//
// Plain C++ over FFTW, planned and allocated once at construction; AddBlock and Analyse
// allocate nothing. One thread at a time (the window's, or the command line's).

#include <array>
#include <cstdint>
#include <memory>

#include "engine/ChannelReadings.h"
#include "engine/ReadingConventions.h"
#include "engine/SampleBlock.h"

namespace qm::engine {

class StandardAnalysis {
  public:
    static constexpr std::int32_t kMaxBlocks = 19;                         // one published cycle
    static constexpr std::int32_t kMaxLength = kMaxBlocks * kBlockFrames;  // 38912 samples
    static constexpr std::int32_t kTransformPoints = 20 * kBlockFrames;    // 40960 = 2^13 x 5
    static constexpr std::int32_t kBins = kTransformPoints / 2 + 1;        // 0 Hz to half the rate
    // At the fastest rates: the blocks held, the points of the transform and its bins.
    static constexpr std::int32_t kMaxSpans = 4;
    static constexpr std::int32_t kHeldBlocks = kMaxSpans * kMaxBlocks;  // 76
    static constexpr std::int32_t kMaxTransformPoints = kMaxSpans * kTransformPoints;
    static constexpr std::int32_t kMaxBins = kMaxTransformPoints / 2 + 1;
    static constexpr std::int32_t kLeft = 0;
    static constexpr std::int32_t kRight = 1;

    // Plans the transforms; throws std::runtime_error when FFTW cannot plan and
    // std::bad_alloc without the memory. Any thread may construct one (FftwPlan serialises
    // the planner).
    StandardAnalysis();
    ~StandardAnalysis();
    StandardAnalysis(const StandardAnalysis&) = delete;
    StandardAnalysis& operator=(const StandardAnalysis&) = delete;

    // The rate of the blocks that follow (Hz); forgets the blocks held. Throws
    // std::invalid_argument for a rate that is not positive (or above 192000 Hz), and
    // std::runtime_error when FFTW cannot plan the rate's transform.
    void SetSampleRate(std::int32_t sampleRate);
    // The blocks of one reading at the rate: those that span 19 blocks at 48000 Hz, at least
    // 19; and the transform's points and bins (0 Hz to half the rate) that hold them.
    std::int32_t readingBlocks() const { return readingBlocks_; }
    std::int32_t transformPoints() const { return points_; }
    std::int32_t bins() const { return points_ / 2 + 1; }
    std::int32_t sampleRate() const { return sampleRate_; }
    // Forgets the blocks held (the streams restarted).
    void Reset();

    // The band, weighting and THD+N reference of the readings that follow (the blocks held are
    // kept: the next Analyse reads them so).
    void SetConventions(const ReadingConventions& conventions);
    const ReadingConventions& conventions() const { return conventions_; }
    // The band read at the rate (see BandInUse).
    const MeasurementBand& band() const { return band_; }

    // Takes one captured block (4096 interleaved samples, left first); keeps the latest 76.
    void AddBlock(const std::int16_t* block);
    void AddBlock(const SampleBlock& block) { AddBlock(block.data()); }
    // The same in 16-bit units, a wider format's samples with their fractions.
    void AddBlock(const double* block);
    void AddBlock(const WideBlock& block) { AddBlock(block.data()); }
    std::int32_t blocksHeld() const { return held_; }

    // Analyses the latest min(blocks, readingBlocks(), blocksHeld()) blocks into left() and
    // right(); with no block held every reading is NaN. Takes a few hundred microseconds for
    // 19 blocks.
    void Analyse(std::int32_t blocks = kHeldBlocks);
    const ChannelReadings& left() const { return readings_[kLeft]; }
    const ChannelReadings& right() const { return readings_[kRight]; }

    // The last analysis's power spectrum of a channel (kLeft, kRight): bins() values, bin k
    // at k x binHz(); each the mean square (sample units^2) that the bin adds to the signal,
    // so that a component's lobe sums to its mean square.
    const double* binPower(std::int32_t channel) const;
    double binHz() const { return static_cast<double>(sampleRate_) / points_; }
    // Factor that turns binPower into the mean square of a sine whose peak falls on that bin
    // (the window's power over its coherent gain squared): a steady sine's highest bin
    // times this factor reads its mean square within the window's scalloping.
    double sinePeakFactor() const { return sinePeakFactor_; }
    // The last analysis's window length in samples (its blocks x 2048); 0 before any.
    std::int32_t windowLength() const { return windowLength_; }
    // The centre in bins, below one bin, of the tone whose highest bin in the last analysis's
    // spectrum of a channel is `bin` (1 .. kBins - 2).
    double ToneCentre(std::int32_t channel, std::int32_t bin) const;

  private:
    struct Data;  // FFTW plan and arrays

    void Plan();                     // the transform of points_ points, once
    void PrepareWeights();           // the band and the weighting's gain per bin
    void Added(const double* slot);  // the block just put into the ring's next slot
    void PrepareWindow(std::int32_t length);
    void ReadChannel(std::int32_t channel, std::int32_t blocks);
    bool Settled(std::int32_t channel, std::int32_t blocks, double fundamentalHz) const;
    // The tones beside the fundamental in the band's bins first .. last, loudest first, into
    // r (see ChannelReadings::multitone); takes their lobes.
    void FindOtherTones(std::int32_t channel, ChannelReadings& r, double fundamental,
                        double strongestHarmonic, std::int32_t first, std::int32_t last);

    std::unique_ptr<Data> data_;
    std::array<ChannelReadings, 2> readings_{};
    ReadingConventions conventions_{};
    MeasurementBand band_{};
    std::int32_t sampleRate_ = 48000;
    std::int32_t readingBlocks_ = kMaxBlocks;
    std::int32_t points_ = kTransformPoints;
    std::int32_t held_ = 0;
    std::int32_t next_ = 0;  // ring slot of the next block
    std::int32_t windowLength_ = 0;
    double windowSum_ = 0.0;
    double windowSquares_ = 0.0;
    double sinePeakFactor_ = 0.0;
};

}  // namespace qm::engine
