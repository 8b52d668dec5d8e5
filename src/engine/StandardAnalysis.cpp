#include "engine/StandardAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/AnalysisWindow.h"
#include "engine/FftwPlan.h"
#include "engine/VectorClones.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kMaxN = StandardAnalysis::kMaxTransformPoints;
constexpr std::int32_t kHeld = StandardAnalysis::kHeldBlocks;
constexpr double kSearchLowHz = 20.0;  // the fundamental is sought from here to 0.45 x the rate
constexpr double kBandHighOfRate = 0.45;
constexpr double kFullScalePower = 32768.0 * 32768.0 / 2.0;  // mean square of a full-scale sine
constexpr double kToneMarginPower = 100.0;                   // 20 dB over the noise in 25 Hz
constexpr double kToneNoiseHz = 25.0;
constexpr double kSettledPower = 1.2589254117941673;  // 1 dB
constexpr double kSettledPeriods = 2.0;  // the fundamental's periods in a run of blocks judged steady
// A harmonic whose multiple of the refined frequency lies within half a bin above the band's
// top still counts: a harmonic on the top itself (H2 of 10 kHz) falls either side of it
// from one reading to the next by the refinement's last digits.
// A harmonic counts in the band up to this far above its top: the refined frequency's own
// error (below a millionth of a hertz for a clean tone), never a whole bin's worth.
constexpr double kBandTopToleranceHz = 0.01;
// Another tone: a component outside the fundamental's and harmonics' lobes within 40 dB of
// the fundamental, 20 dB over the noise in 25 Hz and above every harmonic 2 to 9 (the
// higher harmonics of a square or a sawtooth, and their aliases, are weaker than its low
// ones; a second tone stands above the distortion).
constexpr double kOtherToneOfFundamental = 1e-4;  // -40 dBc
constexpr double kFullScalePeak = 32768.0;        // 16-bit units
constexpr int kHighestHarmonic = kHarmonicReadings + 1;

// A harmonic counts in THD when it lies in the band (kHarmonic), else not (kHarmonicAbove);
// kOtherTone marks the lobes of the tones found beside the fundamental.
enum Owner : std::uint8_t {
    kNoOwner = 0,
    kDc = 1,
    kFundamental = 2,
    kHarmonic = 3,
    kHarmonicAbove = 4,
    kOtherTone = 5
};

double PowerDb(double ratio) {
    return ratio > 0.0 && std::isfinite(ratio) ? 10.0 * std::log10(ratio) : kNoReading;
}

// Sums of the squared left and right samples of a block (exact for 16-bit samples: whole
// numbers of at most 2^41).
QM_VECTOR_CLONES void BlockSquares(const double* __restrict block, double& left, double& right) {
    double l = 0.0;
    double r = 0.0;
    for (std::int32_t k = 0; k < kBlockFrames; ++k) {
        const double a = block[2 * k];
        const double b = block[2 * k + 1];
        l += a * a;
        r += b * b;
    }
    left = l;
    right = r;
}

// One block of both channels under its part of the window: returns the windowed sums.
QM_VECTOR_CLONES void WindowBlock(const double* __restrict samples, const double* __restrict w,
                                  double* __restrict left, double* __restrict right, double& leftSum,
                                  double& rightSum) {
    double l = 0.0;
    double r = 0.0;
    for (std::int32_t k = 0; k < kBlockFrames; ++k) {
        const double a = samples[2 * k] * w[k];
        const double b = samples[2 * k + 1] * w[k];
        left[k] = a;
        right[k] = b;
        l += a;
        r += b;
    }
    leftSum += l;
    rightSum += r;
}

// x(n) -= mean x w(n) over both channels.
QM_VECTOR_CLONES void SubtractWeighted(const double* __restrict w, double* __restrict left,
                                       double* __restrict right, double leftMean, double rightMean,
                                       std::int32_t length) {
    for (std::int32_t n = 0; n < length; ++n) {
        left[n] -= leftMean * w[n];
        right[n] -= rightMean * w[n];
    }
}

// power(k) = |X(k)|^2 x scale.
QM_VECTOR_CLONES void BinPowers(const double* __restrict bins, double* __restrict power, double scale,
                                std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
        power[k] = (bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]) * scale;
    }
}

}  // namespace

struct StandardAnalysis::Data {
    FftwArray input{2 * static_cast<std::size_t>(kMaxN)};  // two channels of points_ points, left first
    FftwArray output{4 * static_cast<std::size_t>(kMaxBins), false};  // two channels of bins() bins
    // The plan of the transform of `spans` x 40960 points at index spans - 1, made when a
    // rate first needs it.
    std::array<FftwPlan, kMaxSpans> plans{};
    std::vector<double> window = std::vector<double>(kHeld * kBlockFrames);
    std::vector<double> ring = std::vector<double>(kHeld * kBlockSamples);  // 16-bit units
    std::array<std::array<double, kHeld>, 2> blockPower{};  // mean square per block and channel
    std::vector<double> power = std::vector<double>(2 * static_cast<std::size_t>(kMaxBins));
    std::vector<std::uint8_t> owner = std::vector<std::uint8_t>(kMaxBins);
    std::vector<double> weights = std::vector<double>(kMaxBins);  // the weighting's power gain per bin

    FftwPlan& PlanFor(std::int32_t points) {
        return plans[static_cast<std::size_t>(points / kTransformPoints - 1)];
    }
};

StandardAnalysis::StandardAnalysis() : data_(std::make_unique<Data>()) {
    Plan();
    PrepareWeights();
}

StandardAnalysis::~StandardAnalysis() = default;

// Both channels in one plan. Estimated: made at once; 40960 = 2^13 x 5 (and its multiples)
// runs near the measured plan's speed.
void StandardAnalysis::Plan() {
    Data& d = *data_;
    FftwPlan& plan = d.PlanFor(points_);
    if (plan) {
        return;
    }
    plan =
        FftwPlan::MakeRealForwardMany(points_, 2, d.input.data(), points_, d.output.data(), points_ / 2 + 1);
}

void StandardAnalysis::SetSampleRate(std::int32_t sampleRate) {
    if (sampleRate <= 0 || sampleRate > 192000) {
        throw std::invalid_argument("the sample rate must be positive and at most 192000 Hz");
    }
    sampleRate_ = sampleRate;
    // The blocks that span 19 blocks at 48000 Hz, and the transform of 40960 points per 19.
    const auto blocks = static_cast<std::int32_t>(std::lround(kMaxBlocks * (sampleRate / 48000.0)));
    readingBlocks_ = std::clamp(blocks, kMaxBlocks, kHeldBlocks);
    points_ = kTransformPoints * ((readingBlocks_ + kMaxBlocks - 1) / kMaxBlocks);
    windowLength_ = 0;  // prepared again for the new transform
    Plan();
    PrepareWeights();
    Reset();
}

void StandardAnalysis::SetConventions(const ReadingConventions& conventions) {
    conventions_ = conventions;
    PrepareWeights();
}

void StandardAnalysis::PrepareWeights() {
    band_ = BandInUse(conventions_, sampleRate_);
    if (conventions_.weighting == Weighting::kNone) {
        return;
    }
    const double hzPerBin = binHz();
    double* w = data_->weights.data();
    for (std::int32_t k = 0; k < bins(); ++k) {
        w[k] = WeightingPowerGain(conventions_.weighting, k * hzPerBin);
    }
}

void StandardAnalysis::Reset() {
    held_ = 0;
    next_ = 0;
    readings_ = {};
}

void StandardAnalysis::AddBlock(const std::int16_t* block) {
    double* slot = data_->ring.data() + static_cast<std::size_t>(next_) * kBlockSamples;
    std::copy(block, block + kBlockSamples, slot);
    Added(slot);
}

void StandardAnalysis::AddBlock(const double* block) {
    double* slot = data_->ring.data() + static_cast<std::size_t>(next_) * kBlockSamples;
    std::copy(block, block + kBlockSamples, slot);
    Added(slot);
}

void StandardAnalysis::Added(const double* slot) {
    Data& d = *data_;
    double left = 0.0;
    double right = 0.0;
    BlockSquares(slot, left, right);
    d.blockPower[kLeft][static_cast<std::size_t>(next_)] = left / kBlockFrames;
    d.blockPower[kRight][static_cast<std::size_t>(next_)] = right / kBlockFrames;
    next_ = (next_ + 1) % kHeld;
    held_ = std::min(held_ + 1, kHeld);
}

const double* StandardAnalysis::binPower(std::int32_t channel) const {
    return data_->power.data() + static_cast<std::size_t>(channel == kRight ? bins() : 0);
}

void StandardAnalysis::PrepareWindow(std::int32_t length) {
    if (length == windowLength_) {
        return;
    }
    Data& d = *data_;
    // The transform's input is free until the blocks are windowed into it.
    FillAnalysisWindow(d.window.data(), length, d.input.data());
    windowSum_ = 0.0;
    windowSquares_ = 0.0;
    for (std::int32_t n = 0; n < length; ++n) {
        windowSum_ += d.window[static_cast<std::size_t>(n)];
        windowSquares_ += d.window[static_cast<std::size_t>(n)] * d.window[static_cast<std::size_t>(n)];
    }
    // A sine of mean square A^2 / 2 on bin k: |X(k)| = A / 2 x windowSum, while binPower(k) =
    // 2 |X(k)|^2 / (kN x windowSquares).
    sinePeakFactor_ = points_ * windowSquares_ / (windowSum_ * windowSum_);
    windowLength_ = length;
}

void StandardAnalysis::Analyse(std::int32_t blocks) {
    const std::int32_t count = std::clamp(std::min(blocks, readingBlocks_), 0, held_);
    if (count == 0) {
        readings_ = {};
        return;
    }
    Data& d = *data_;
    const std::int32_t length = count * kBlockFrames;
    PrepareWindow(length);
    const double* w = d.window.data();

    // The blocks in time order, each channel windowed, less its weighted mean: (x - c) w with
    // c = sum x w / sum w takes a constant out exactly, lobe and all. Its lobe's bins are
    // left out of the readings in any case.
    const std::int32_t n = points_;
    const std::int32_t bins = this->bins();
    double* left = d.input.data();
    double* right = left + n;
    double leftSum = 0.0;
    double rightSum = 0.0;
    for (std::int32_t b = 0; b < count; ++b) {
        const std::int32_t slot = (next_ + kHeld - count + b) % kHeld;
        const auto offset = static_cast<std::size_t>(b) * kBlockFrames;
        WindowBlock(d.ring.data() + static_cast<std::size_t>(slot) * kBlockSamples, w + offset, left + offset,
                    right + offset, leftSum, rightSum);
    }
    // Needed only where the DC's lobe reaches the band (fewer than 9 blocks at 48000 Hz):
    // elsewhere DC adds nothing outside its lobe that lies above -180 dB.
    if (kWindowLobeBins * sampleRate_ / length >= kSearchLowHz) {
        SubtractWeighted(w, left, right, leftSum / windowSum_, rightSum / windowSum_, length);
    }
    std::fill(left + length, left + n, 0.0);
    std::fill(right + length, right + n, 0.0);
    d.PlanFor(n).Execute();

    // Per bin, the mean square it adds: 2 |X|^2 / (N sum w^2) (a bin and its mirror).
    const double scale = 2.0 / (static_cast<double>(n) * windowSquares_);
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        BinPowers(d.output.data() + 2 * static_cast<std::size_t>(channel) * bins,
                  d.power.data() + static_cast<std::size_t>(channel) * bins, scale, bins);
        ReadChannel(channel, count);
    }
}

// Steady: the power of every run of `group` consecutive blocks lies within 1 dB of the others.
// A run spans at least two periods of the fundamental, so that a tone whose period is longer
// than a block (20 Hz holds 0.85 of a period in a block at 48000 Hz) does not look unsteady.
bool StandardAnalysis::Settled(std::int32_t channel, std::int32_t blocks, double fundamentalHz) const {
    const double periodBlocks =
        fundamentalHz > 0.0 ? kSettledPeriods * sampleRate_ / (fundamentalHz * kBlockFrames) : 1.0;
    const std::int32_t group =
        std::clamp(static_cast<std::int32_t>(std::ceil(periodBlocks - 1e-9)), 1, blocks);
    const auto& power = data_->blockPower[static_cast<std::size_t>(channel)];
    const auto at = [&](std::int32_t b) {
        return power[static_cast<std::size_t>((next_ + kHeld - blocks + b) % kHeld)];
    };
    double run = 0.0;
    for (std::int32_t b = 0; b < group; ++b) {
        run += at(b);
    }
    double lowest = run;
    double highest = run;
    for (std::int32_t b = group; b < blocks; ++b) {
        run += at(b) - at(b - group);
        lowest = std::min(lowest, run);
        highest = std::max(highest, run);
    }
    return highest <= lowest * kSettledPower;
}

namespace {

// Bins owned by `owner` (bins of no owner yet taken) from centre - half to centre + half,
// within 0 .. bins - 1; returns their power, and their number in `taken` when given.
double TakeLobe(const double* p, std::uint8_t* owners, double centre, double half, std::uint8_t owner,
                std::int32_t bins, std::int32_t* taken = nullptr) {
    const auto first = static_cast<std::int32_t>(std::max(0.0, std::ceil(centre - half)));
    const auto last =
        static_cast<std::int32_t>(std::min(static_cast<double>(bins - 1), std::floor(centre + half)));
    double sum = 0.0;
    std::int32_t count = 0;
    for (std::int32_t k = first; k <= last; ++k) {
        if (owners[k] == kNoOwner) {
            owners[k] = owner;
            sum += p[k];
            ++count;
        }
    }
    if (taken != nullptr) {
        *taken = count;
    }
    return sum;
}

struct BandSums {
    double all = 0.0;   // every bin of the band
    double rest = 0.0;  // bins of no lobe
    std::int32_t restBins = 0;
};

// Each part of the band summed on its own: the noise beside a loud fundamental is never
// added to the fundamental's power, where it would fall below the sum's last digit.
QM_VECTOR_CLONES void SumBand(const double* __restrict p, const std::uint8_t* __restrict owners,
                              std::int32_t first, std::int32_t last, BandSums& sums) {
    double all = 0.0;
    double rest = 0.0;
    std::int32_t restBins = 0;
    for (std::int32_t k = first; k <= last; ++k) {
        const bool free = owners[k] == kNoOwner;
        all += p[k];
        rest += free ? p[k] : 0.0;
        restBins += free ? 1 : 0;
    }
    sums = {all, rest, restBins};
}

struct WeightedSums {
    double all = 0.0;    // every bin of the band, each through the weighting
    double noise = 0.0;  // the free bins, and the lobes' bins at the noise's density
};

// The band's bins through the weighting's gains w: the bins of a lobe count at the noise's
// (unweighted) density, each at its own gain.
QM_VECTOR_CLONES void SumWeighted(const double* __restrict p, const std::uint8_t* __restrict owners,
                                  const double* __restrict w, std::int32_t first, std::int32_t last,
                                  double density, WeightedSums& sums) {
    double all = 0.0;
    double noise = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        all += p[k] * w[k];
        noise += (owners[k] == kNoOwner ? p[k] : density) * w[k];
    }
    sums = {all, noise};
}

// The tone's centre in bins, from its highest bin k and the larger neighbour: the offset at
// which the window's response gives the two bins' amplitude ratio.
double RefinePeak(const double* p, std::int32_t k, std::int32_t length, std::int32_t points) {
    const std::int32_t side = k + 1 < points / 2 + 1 && (k == 0 || p[k + 1] >= p[k - 1]) ? 1 : -1;
    if (p[k] <= 0.0) {
        return k;
    }
    const double ratio = std::sqrt(p[k + side] / p[k]);
    const double binsPerPoint = static_cast<double>(length) / points;  // window bins per transform bin
    const auto ratioAt = [&](double delta) {
        return AnalysisWindowResponse((1.0 - delta) * binsPerPoint, length) /
               AnalysisWindowResponse(delta * binsPerPoint, length);
    };
    // The ratio rises from ratioAt(0) to 1 as the centre moves from k half-way to k + side:
    // the root of ratioAt(delta) - ratio by regula falsi (Illinois), to 1e-9 bins.
    double low = 0.0;
    double high = 0.5;
    double fLow = ratioAt(low) - ratio;
    double fHigh = 1.0 - ratio;
    if (fLow >= 0.0) {
        return k;
    }
    double delta = high;
    int kept = 0;
    for (int i = 0; i < 60 && high - low > 1e-9; ++i) {
        delta = (low * fHigh - high * fLow) / (fHigh - fLow);
        const double f = ratioAt(delta) - ratio;
        if (f < 0.0) {
            low = delta;
            fLow = f;
            fHigh *= kept == -1 ? 0.5 : 1.0;
            kept = -1;
        } else {
            high = delta;
            fHigh = f;
            fLow *= kept == 1 ? 0.5 : 1.0;
            kept = 1;
        }
        if (f == 0.0) {
            break;
        }
    }
    return k + side * delta;
}

}  // namespace

double StandardAnalysis::ToneCentre(std::int32_t channel, std::int32_t bin) const {
    return RefinePeak(binPower(channel), std::clamp(bin, 1, bins() - 2), windowLength_, points_);
}

void StandardAnalysis::ReadChannel(std::int32_t channel, std::int32_t blocks) {
    ChannelReadings& r = readings_[static_cast<std::size_t>(channel)];
    r = {};
    const double* p = binPower(channel);
    std::uint8_t* owners = data_->owner.data();
    const double* weights = data_->weights.data();
    const bool weighted = conventions_.weighting != Weighting::kNone;
    const double hzPerBin = binHz();
    const double bandLowHz = band_.lowHz;
    const double bandHighHz = band_.highHz;
    const auto bandFirst = static_cast<std::int32_t>(std::ceil(bandLowHz / hzPerBin));
    const std::int32_t bins = this->bins();
    const auto bandLast = std::min(static_cast<std::int32_t>(std::floor(bandHighHz / hzPerBin)), bins - 2);

    // The fundamental is sought from 20 Hz up to 0.45 x the rate, also where that lies outside
    // the band (above its top, or below a high-pass): such a tone is measured, and the band
    // around it read without it.
    const auto searchFirst = static_cast<std::int32_t>(std::ceil(kSearchLowHz / hzPerBin));
    const auto searchLast = static_cast<std::int32_t>(std::floor(kBandHighOfRate * sampleRate_ / hzPerBin));
    std::int32_t peak = searchFirst;
    for (std::int32_t k = searchFirst; k <= searchLast; ++k) {
        peak = p[k] > p[peak] ? k : peak;
    }

    // The lobes, each bin to one component: DC, fundamental, harmonics in order. Whether a
    // harmonic lies in the band is decided once, here, for its lobe and its readings alike.
    const double half = kWindowLobeBins * points_ / windowLength_;  // transform bins
    std::fill(owners, owners + bins, std::uint8_t{kNoOwner});
    TakeLobe(p, owners, 0.0, half, kDc, bins);
    const double centre = RefinePeak(p, peak, windowLength_, points_);
    const double fundamental = TakeLobe(p, owners, centre, half, kFundamental, bins);
    const double frequency = centre * hzPerBin;
    std::array<double, kHarmonicReadings> harmonics{};
    std::array<std::int32_t, kHarmonicReadings> harmonicBins{};
    std::array<bool, kHarmonicReadings> inBand{};
    for (int h = 2; h <= kHighestHarmonic; ++h) {
        const auto i = static_cast<std::size_t>(h - 2);
        inBand[i] = h * frequency <= bandHighHz + kBandTopToleranceHz &&
                    h * frequency >= bandLowHz - kBandTopToleranceHz;
        if (h * centre + half < bins) {
            harmonics[i] = TakeLobe(p, owners, h * centre, half, inBand[i] ? kHarmonic : kHarmonicAbove, bins,
                                    &harmonicBins[i]);
        }
    }
    BandSums sums;
    SumBand(p, owners, bandFirst, bandLast, sums);
    const std::int32_t bandBins = bandLast - bandFirst + 1;
    const double density = sums.restBins > 0 ? sums.rest / sums.restBins : 0.0;  // mean square per bin
    const double noise = density * bandBins;
    WeightedSums weightedSums{sums.all, noise};
    if (weighted) {
        SumWeighted(p, owners, weights, bandFirst, bandLast, density, weightedSums);
    }

    if (!(fundamental > kToneMarginPower * density * (kToneNoiseHz / hzPerBin)) || fundamental <= 0.0) {
        r.noiseDbfs = PowerDb(weightedSums.all / kFullScalePower);  // no tone: all of the band is noise
        r.settled = Settled(channel, blocks, 0.0);
        return;
    }
    r.fundamentalHz = frequency;
    r.settled = Settled(channel, blocks, frequency);
    r.fundamentalDbfs = PowerDb(fundamental / kFullScalePower);
    // THD+N: the noise of the whole band (under every lobe too, at its density), and what
    // each harmonic counted in THD adds above the noise under it (never less than none).
    // Summed from the parts that are not the fundamental, so that THD+N is never below THD
    // nor the noise. The DC and the harmonics outside the band lie outside it: where the
    // window's lobes carry them into the band's edge bins, those bins count at the noise's
    // density, as a band-limited measurement of the signal would read them.
    double harmonicSum = 0.0;
    double residual = noise;
    double weightedResidual = weightedSums.noise;
    bool anyInBand = false;
    for (std::size_t i = 0; i < harmonics.size(); ++i) {
        if (inBand[i]) {
            anyInBand = true;
            harmonicSum += harmonics[i];
            const double excess = std::max(0.0, harmonics[i] - density * harmonicBins[i]);
            residual += excess;
            weightedResidual += weighted ? excess * WeightingPowerGain(conventions_.weighting,
                                                                       static_cast<double>(i + 2) * frequency)
                                         : excess;
            r.harmonicsDbc[i] = PowerDb(harmonics[i] / fundamental);
        }
    }
    // THD+N's reference: the fundamental, or the whole signal of the band (what a meter that
    // reads the band's RMS before and after its notch divides by).
    const bool total = conventions_.thdnReference == ThdnReference::kTotal;
    const double reference = total ? fundamental + residual : fundamental;
    const double weightedReference = total ? fundamental + weightedResidual : fundamental;
    // No harmonic in the band: nothing to read THD from, which is no THD of 0.
    r.thdPercent = anyInBand ? 100.0 * std::sqrt(harmonicSum / fundamental) : kNoReading;
    r.noiseDbfs = PowerDb(weightedSums.noise / kFullScalePower);
    r.thdnPercent = 100.0 * std::sqrt(residual / reference);
    r.thdnDb = PowerDb(residual / reference);
    r.sinadDb = PowerDb(reference / residual);
    r.snrDb = PowerDb(fundamental / weightedSums.noise);
    r.weightedThdnDb = PowerDb(weightedResidual / weightedReference);
    // The residual spread up to half the rate as an ideal quantizer's noise q^2 / 12 of a
    // step q = 2 x full scale / 2^bits: the band holds its share (its width over half the rate).
    const double bandHz = bandHighHz - bandLowHz;
    const double quantizerNoise = residual * (0.5 * sampleRate_ / bandHz);
    r.enob = quantizerNoise > 0.0 ? std::log2(2.0 * kFullScalePeak / std::sqrt(12.0 * quantizerNoise))
                                  : kNoReading;

    FindOtherTones(channel, r, fundamental, *std::max_element(harmonics.begin(), harmonics.end()), bandFirst,
                   bandLast);
}

void StandardAnalysis::FindOtherTones(std::int32_t channel, ChannelReadings& r, double fundamental,
                                      double strongestHarmonic, std::int32_t first, std::int32_t last) {
    const double* p = binPower(channel);
    std::uint8_t* owners = data_->owner.data();
    const double hzPerBin = binHz();
    const double half = kWindowLobeBins * points_ / windowLength_;
    const double least = std::max(kOtherToneOfFundamental * fundamental, strongestHarmonic);
    for (std::int32_t t = 0; t < kOtherToneReadings; ++t) {
        // The loudest bin of no component, and the noise's density without the tones found.
        std::int32_t peak = -1;
        double rest = 0.0;
        std::int32_t restBins = 0;
        for (std::int32_t k = std::max(first, 1); k <= last; ++k) {
            if (owners[k] == kNoOwner) {
                peak = peak < 0 || p[k] > p[peak] ? k : peak;
                rest += p[k];
                ++restBins;
            }
        }
        if (peak < 0) {
            return;
        }
        // A tone's highest bin read as a sine on that bin (within the window's scalloping).
        const double level = p[peak] * sinePeakFactor_;
        const double noise = kToneMarginPower * (rest / restBins) * (kToneNoiseHz / hzPerBin);
        if (!(level > least && level > noise)) {
            return;
        }
        const double centre = RefinePeak(p, peak, windowLength_, points_);
        const double power = TakeLobe(p, owners, centre, half, kOtherTone, bins());
        r.multitone = true;
        r.otherTones[static_cast<std::size_t>(t)] = {centre * hzPerBin, PowerDb(power / kFullScalePower)};
        r.otherToneCount = t + 1;
    }
}

}  // namespace qm::engine
