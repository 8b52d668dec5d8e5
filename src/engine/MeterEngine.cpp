#include "engine/MeterEngine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/NumberText.h"
#include "engine/AnalysisRules.h"
#include "engine/BlockTransform.h"
#include "engine/ComplexTransform.h"
#include "engine/OutputLimiter.h"
#include "engine/SignalOps.h"
#include "engine/VectorClones.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kOrder = 12;
constexpr std::int32_t kHistoryKinds = 2;
constexpr std::string_view kNotAvailable = "N/A";
constexpr std::string_view kOverRange = "Ovr";
constexpr std::string_view kMuted = "Muted";
constexpr std::size_t kHalf = BlockTransform::kHalfLength;
constexpr std::size_t kEvenSearchBins = kSearchBins / 2 + 1;  // even bins 0, 2, .., 2048
static_assert(kSearchBins == kHalf + 1 && kBlockFrames == kHalf);

// magnitude(k) = |X(k)| filterMag(k) for k = 0..2048 and every bin multiplied by the
// filter's response (scaled), in place, in one pass. Even bins X(2m) and odd bins X(2m + 1)
// come in two arrays.
QM_VECTOR_CLONES void FilterSpectrum(double* __restrict even, double* __restrict odd,
                                     const double* __restrict filterMag,
                                     const double* __restrict responseEven,
                                     const double* __restrict responseOdd, double* __restrict magnitude) {
    const auto filter = [](double* __restrict bins, const double* __restrict response, std::size_t m) {
        const double re = bins[2 * m];
        const double im = bins[2 * m + 1];
        bins[2 * m] = re * response[2 * m] - im * response[2 * m + 1];
        bins[2 * m + 1] = re * response[2 * m + 1] + im * response[2 * m];
    };
    const auto length = [](const double* __restrict bins, std::size_t m) {
        return std::sqrt(bins[2 * m] * bins[2 * m] + bins[2 * m + 1] * bins[2 * m + 1]);
    };
    constexpr std::size_t kLastEven = kEvenSearchBins - 1;  // bin 2048
    for (std::size_t m = 0; m < kLastEven; ++m) {
        magnitude[2 * m] = length(even, m) * filterMag[2 * m];
        magnitude[2 * m + 1] = length(odd, m) * filterMag[2 * m + 1];
        filter(even, responseEven, m);
        filter(odd, responseOdd, m);
    }
    magnitude[2 * kLastEven] = length(even, kLastEven) * filterMag[2 * kLastEven];
    for (std::size_t m = kLastEven; m < kHalf; ++m) {
        filter(even, responseEven, m);
        filter(odd, responseOdd, m);
    }
}

}  // namespace

// The arithmetic is arranged for speed: instead of converting every bin to polar form,
// multiplying magnitudes and adding phases, then converting back, the spectrum is multiplied
// by the filter's complex response (the same value within rounding), and magnitudes are
// taken only where the readings need them. The inverse transform's 1 / 4096 is folded into
// the stored response; a power of two, it changes no rounding. The block's transforms use
// the zero half of the padded block (BlockTransform); the tails are written straight into
// the one of two buffers that the next block adds, so nothing is copied.
//
// The per-block arrays share one page-aligned pool, each starting 128 bytes further into a
// 4 KiB page than the one before, from 1 KiB on (BlockTransform's arrays sit below): loops
// that read some and write others then never meet addresses that the processor takes for the
// same (equal low 12 bits), which would stall their loads.
struct MeterEngine::Data {
    static constexpr std::size_t kStagger = 16;       // doubles
    static constexpr std::size_t kFirstOffset = 128;  // doubles, 1 KiB
    static constexpr std::size_t kRealLane = kHalf + kStagger;
    static constexpr std::size_t kComplexLane = 2 * kHalf + kStagger;
    static constexpr std::size_t kPoolSize = kFirstOffset + 7 * kRealLane + 3 * kComplexLane;

    alignas(4096) std::array<double, kPoolSize> pool{};
    double* const specRe = pool.data() + kFirstOffset;  // meter output, right channel
    double* const specIm = specRe + kRealLane;          // meter output, left channel
    // Filtered samples 2048..4095 of the last two blocks; tailIndex holds the last one. Only
    // 0..2045 are carried: elements 2046 and 2047 are kept at 0.
    double* const overlapRight[2] = {specIm + kRealLane, specIm + 2 * kRealLane};
    double* const overlapLeft[2] = {specIm + 3 * kRealLane, specIm + 4 * kRealLane};
    double* const magnitude = specIm + 5 * kRealLane;         // A(k) of the current block, 2049 values
    double* const responseEven = magnitude + kRealLane;       // H(2m) / 4096, interleaved
    double* const responseOdd = responseEven + kComplexLane;  // H(2m + 1) / 4096, interleaved
    double* const filterMag = responseOdd + kComplexLane;     // 4096 values
    std::size_t tailIndex = 0;

    ComplexTransform transform{kOrder};  // the filter's response only
    BlockTransform block;                // timeData: right + i left; bins: spectrum
    std::array<double, kTransformLength> filterPhase{};

    double history[kCycleBlocks][kHistoryKinds][kOrders] = {};

    // Filter design scratch, kept here rather than on the stack (128 KiB).
    std::array<double, kTransformLength> taps{};
    std::array<double, kTransformLength> zeros{};
    std::array<double, kTransformLength> responseRe{};
    std::array<double, kTransformLength> responseIm{};

    std::array<char, kFormatBufferSize> text{};
};

MeterEngine::MeterEngine(MeterControls& controls, generator::ToneGenerator& generator)
    : controls_(controls), generator_(generator), data_(std::make_unique<Data>()) {}

MeterEngine::~MeterEngine() = default;

void MeterEngine::SetupFilter(std::int32_t low, std::int32_t high, std::int32_t sampleRate) {
    if (sampleRate <= 0) {
        throw std::invalid_argument("the sample rate must be positive");
    }
    Data& d = *data_;
    const double lowNorm = static_cast<double>(low) / sampleRate;
    const double highNorm = static_cast<double>(high) / sampleRate;

    std::array<double, kTransformLength>& taps = d.taps;
    std::array<double, kTransformLength>& zeros = d.zeros;
    std::array<double, kTransformLength>& responseRe = d.responseRe;
    std::array<double, kTransformLength>& responseIm = d.responseIm;
    taps.fill(0.0);  // taps 2048..4095 stay 0
    zeros.fill(0.0);
    if (nspdFirBandpass(lowNorm, highNorm, taps.data(), kFilterTaps, kWindowBlackman, 1) != 0) {
        throw std::invalid_argument("the filter edges must satisfy 0 <= low < high <= sampleRate / 2");
    }
    nspzrFftNip(d.transform, taps.data(), zeros.data(), responseRe.data(), responseIm.data(), kOrder,
                kFftForward);
    nspdbrCartToPolar(responseRe.data(), responseIm.data(), d.filterMag, d.filterPhase.data(),
                      kTransformLength);
    constexpr double kInverseScale = 1.0 / kTransformLength;
    for (std::size_t m = 0; m < kHalf; ++m) {
        d.responseEven[2 * m] = responseRe[2 * m] * kInverseScale;
        d.responseEven[2 * m + 1] = responseIm[2 * m] * kInverseScale;
        d.responseOdd[2 * m] = responseRe[2 * m + 1] * kInverseScale;
        d.responseOdd[2 * m + 1] = responseIm[2 * m + 1] * kInverseScale;
    }

    sampleRate_ = sampleRate;
    binWidth_ = BinWidth(sampleRate);
    bandLimit_ = BandLimit(sampleRate);
}

void MeterEngine::ProcessBlock(const std::int16_t* inBlock, std::int16_t* outBlock) {
    StartBlock();
    const double limit = RunBlock(data_->block.ForwardFrames(inBlock));
    Interleave(data_->specRe, data_->specIm, outBlock, kBlockFrames, limit, &dither_);
}

void MeterEngine::ProcessBlock(const double* inSamples, double* outSamples) {
    StartBlock();
    const double limit = RunBlock(data_->block.ForwardFrames(inSamples));
    InterleaveUnrounded(data_->specRe, data_->specIm, outSamples, kBlockFrames, limit);
}

void MeterEngine::StartBlock() {
    // Averaging cycle.
    ++blockCounter_;
    if (blockCounter_ >= kCycleBlocks) {
        blockCounter_ = 0;
        std::memset(data_->history, 0, sizeof data_->history);
    }
}

// After the spectrum of right + i left (the zero padding to 4096 points is implied) and the
// input peak over the signed samples (the zero padding keeps it at 0 or above): the filtered
// magnitudes over the search range, and the filtered spectrum for the output path (which
// nothing before it reads).
double MeterEngine::RunBlock(double peakIn) {
    Data& d = *data_;
    peakIn_ = peakIn;
    ShowInputLevel();
    FilterSpectrum(d.block.evenBins(), d.block.oddBins(), d.filterMag, d.responseEven, d.responseOdd,
                   d.magnitude);

    // Fundamental, automatic frequency, lock.
    peakBin_ = FindPeakBin(d.magnitude, kSearchBins);
    const std::int64_t peakFrequency = PeakFrequency(binWidth_, peakBin_);
    if (controls_.chkAutoChecked()) {
        char* const first = d.text.data();
        const auto result = std::to_chars(first, first + d.text.size(), peakFrequency);
        controls_.SetTxtFreqText(std::string_view(first, static_cast<std::size_t>(result.ptr - first)));
    }
    locked_ = IsLockedAt(sampleRate_, NumberAtStart(controls_.txtFreqText()), peakBin_, peakFrequency);
    const std::uint32_t lamp = locked_ ? kLampGreen : kLampRed;
    controls_.SetPicLockedColor(lamp);
    controls_.SetGenLockedColor(lamp);

    if (!locked_) {
        ClearReadings();
    } else {
        // Harmonics: each read from exactly one bin, k x f.
        const std::int32_t f = peakBin_;
        const double* a = d.magnitude;
        const double fundamental = a[f];
        double harmonicsSquared = 0.0;  // sum of A(k f)^2 for k = 2 .. n + 1
        for (std::int32_t n = 1; n <= kOrders; ++n) {
            const std::int32_t bin = (n + 1) * f;  // the highest harmonic of order n
            const bool inBand = bin < bandLimit_;
            double total = 0.0;
            double harmonic = 0.0;
            if (n == 1) {
                if (2 * f < kOrderOneBinLimit && f <= kOrderOneBinLimit) {
                    total = std::sqrt(a[2 * f] * a[2 * f] + fundamental * fundamental);
                    harmonic = a[2 * f];
                }
                if (inBand) {
                    harmonicsSquared = a[2 * f] * a[2 * f];
                }
            } else if (inBand) {
                harmonicsSquared += a[bin] * a[bin];
                total = std::sqrt(fundamental * fundamental + harmonicsSquared);
                harmonic = std::sqrt(harmonicsSquared);
            }
            double* slot = d.history[blockCounter_][0];
            slot[n - 1] = total != 0.0 ? 100.0 * harmonic / total : 0.0;
            double* ratio = d.history[blockCounter_][1];
            // A fundamental of 0 (locked near 0 Hz on silence) has no ratio: 0.
            ratio[n - 1] = inBand && fundamental != 0.0 ? a[bin] / fundamental : 0.0;
        }
        if (blockCounter_ == kCycleBlocks - 1) {
            PublishOrders();
        }
        ShowTotalThd();
    }

    return OutputPath();
}

void MeterEngine::ShowInputLevel() {
    if (peakIn_ >= kFullScale || peakIn_ <= 0.0) {
        controls_.SetPrgADCValue(static_cast<std::int32_t>(kFullScale));
        controls_.SetLblLevelCaption(kOverRange);
        return;
    }
    controls_.SetPrgADCValue(static_cast<std::int32_t>(peakIn_));
    controls_.SetLblLevelCaption(FormatWhole(peakIn_ / kFullScale * 100.0, data_->text));
}

void MeterEngine::ClearReadings() {
    for (int i = 0; i < kOrders; ++i) {
        controls_.SetLbltestCaption(i, {});
        controls_.SetLblDbCaption(i, {});
    }
    controls_.SetLblThdCaption(kNotAvailable);
}

void MeterEngine::PublishOrders() {
    Data& d = *data_;
    for (int i = 0; i < kOrders; ++i) {
        double thdSum = 0.0;
        double ratioSum = 0.0;
        for (int j = 0; j < kCycleBlocks; ++j) {
            thdSum += d.history[j][0][i];
            ratioSum += d.history[j][1][i];
        }
        const double avgThd = thdSum / kCycleBlocks;
        const double avgRatio = ratioSum / kCycleBlocks;
        const auto index = static_cast<std::size_t>(i);

        double value = avgThd;
        if (baseline_.baselineApplied == 1) {
            value -= baseline_.baselineThd[index];
        }
        const std::string_view caption = value != 0.0 ? FormatFourDecimals(value, d.text) : kNotAvailable;
        controls_.SetLbltestCaption(i, caption);
        baseline_.currentThd[index] = NumberAtStart(caption);

        if (avgRatio != 0.0) {
            baseline_.currentDb[index] = 2.0 * 10.0 * std::log(avgRatio) / std::log(10.0);
            controls_.SetLblDbCaption(i, FormatTwoByTwo(baseline_.currentDb[index], d.text));
        } else {
            controls_.SetLblDbCaption(i, kNotAvailable);
        }
    }
}

void MeterEngine::ShowTotalThd() {
    // The THD up to the highest order that could be shown; the caption is copied because the
    // window's text is only valid until its next change.
    for (int i = kOrders - 1; i >= 0; --i) {
        const std::string_view caption = controls_.lbltestCaption(i);
        if (caption != kNotAvailable) {
            const std::size_t length = std::min(caption.size(), data_->text.size());
            std::memcpy(data_->text.data(), caption.data(), length);
            controls_.SetLblThdCaption(std::string_view(data_->text.data(), length));
            return;
        }
    }
    controls_.SetLblThdCaption(kNotAvailable);
}

double MeterEngine::OutputPath() {
    Data& d = *data_;

    // The filtered spectrum (from ProcessBlock) back to the time domain: right in the real
    // part, left in the imaginary part (the filter is real). Elements 0..4094 hold the linear
    // convolution; 0..2047 go out now, the tail 2048..4093 into the other tail buffer.
    double* right = d.specRe;
    double* left = d.specIm;
    const std::size_t previous = d.tailIndex;
    const std::size_t next = 1 - previous;
    d.block.Inverse(d.overlapRight[previous], d.overlapLeft[previous], right, left, d.overlapRight[next],
                    d.overlapLeft[next]);
    for (auto i = static_cast<std::size_t>(kTailLength); i < kHalf; ++i) {  // 4094 and 4095 are not carried
        d.overlapRight[next][i] = 0.0;
        d.overlapLeft[next][i] = 0.0;
    }
    d.tailIndex = next;

    const bool muted = controls_.chkMuteOutputChecked();
    if (muted) {
        std::fill(right, right + kBlockFrames, 0.0);
        std::fill(left, left + kBlockFrames, 0.0);
    }

    // Output level: the longest frame, shown as full scale when it is over.
    const double longestSquared = LongestFrameSquared(right, left, kBlockFrames);
    peakOut_ = std::min(std::sqrt(longestSquared), kFullScale);
    controls_.SetPrgDACValue(static_cast<std::int32_t>(RoundHalfEven(peakOut_)));
    if (muted) {
        controls_.SetLblDACLevelCaption(kMuted);
    } else if (peakOut_ >= kFullScale) {
        controls_.SetLblDACLevelCaption(kOverRange);
    } else {
        controls_.SetLblDACLevelCaption(FormatWhole(peakOut_ / kFullScale * 100.0, d.text));
    }

    // The generator leaves the arrays as they are while it is not running; then the longest
    // frame is the one just measured.
    const bool generating = generator_.generatorRunning;
    generator_.AddGeneratorTones(right, left, kBlockFrames);
    // The limiter's factor is applied while interleaving.
    return LimitFactor(generating ? LongestFrameSquared(right, left, kBlockFrames) : longestSquared);
}

double MeterEngine::history(std::int32_t block, std::int32_t kind, std::int32_t orderIndex) const {
    if (block < 0 || block >= kCycleBlocks || kind < 0 || kind >= kHistoryKinds || orderIndex < 0 ||
        orderIndex >= kOrders) {
        return 0.0;
    }
    return data_->history[block][kind][orderIndex];
}

const double* MeterEngine::magnitude() const {
    return data_->magnitude;
}

const double* MeterEngine::filterMag() const {
    return data_->filterMag;
}

const double* MeterEngine::filterPhase() const {
    return data_->filterPhase.data();
}

}  // namespace qm::engine
