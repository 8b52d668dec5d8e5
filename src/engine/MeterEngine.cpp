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
#include "engine/ComplexTransform.h"
#include "engine/OutputLimiter.h"
#include "engine/SignalOps.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kOrder = 12;
constexpr std::int32_t kHistoryKinds = 2;
constexpr std::string_view kNotAvailable = "N/A";
constexpr std::string_view kOverRange = "Ovr";
constexpr std::string_view kMuted = "Muted";

}  // namespace

// The arithmetic is arranged for speed: instead of converting every bin to polar form,
// multiplying magnitudes and adding phases, then converting back, the spectrum is multiplied
// by the filter's complex response (the same value within rounding), and magnitudes are
// taken only where the readings need them. The inverse transform's 1 / 4096 is folded into
// the stored response; a power of two, it changes no rounding.
struct MeterEngine::Data {
    ComplexTransform transform{kOrder};  // timeData: right + i left; frequencyData: spectrum

    std::array<double, kTransformLength> filterMag{};
    std::array<double, kTransformLength> filterPhase{};
    std::array<double, 2 * kTransformLength> response{};  // filter response / 4096, interleaved

    std::array<double, kSearchBins> magnitude{};  // A(k) of the current block
    std::array<double, kBlockFrames> specRe{};    // meter output, right channel
    std::array<double, kBlockFrames> specIm{};    // meter output, left channel
    std::array<double, kTailLength> overlapRight{};
    std::array<double, kTailLength> overlapLeft{};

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
    nspdbrCartToPolar(responseRe.data(), responseIm.data(), d.filterMag.data(), d.filterPhase.data(),
                      kTransformLength);
    constexpr double kInverseScale = 1.0 / kTransformLength;
    for (std::int32_t k = 0; k < kTransformLength; ++k) {
        d.response[static_cast<std::size_t>(2 * k)] = responseRe[static_cast<std::size_t>(k)] * kInverseScale;
        d.response[static_cast<std::size_t>(2 * k + 1)] =
            responseIm[static_cast<std::size_t>(k)] * kInverseScale;
    }

    sampleRate_ = sampleRate;
    binWidth_ = BinWidth(sampleRate);
    bandLimit_ = BandLimit(sampleRate);
}

void MeterEngine::ProcessBlock(const std::int16_t* inBlock, std::int16_t* outBlock) {
    Data& d = *data_;

    // Averaging cycle.
    ++blockCounter_;
    if (blockCounter_ >= kCycleBlocks) {
        blockCounter_ = 0;
        std::memset(d.history, 0, sizeof d.history);
    }

    // Split the channels into right + i left, zero-padded to 4096 points; input peak over the
    // signed samples (the zero padding keeps it at 0 or above).
    double* x = d.transform.timeData();
    std::int32_t largest = 0;
    for (std::int32_t k = 0; k < kBlockFrames; ++k) {
        const std::int32_t left = inBlock[2 * k];
        const std::int32_t right = inBlock[2 * k + 1];
        x[2 * k] = right;
        x[2 * k + 1] = left;
        largest = std::max({largest, left, right});
    }
    std::fill(x + 2 * kBlockFrames, x + 2 * kTransformLength, 0.0);
    peakIn_ = largest;
    ShowInputLevel();

    // Spectrum and filtered magnitudes over the search range.
    d.transform.Forward();
    const double* spectrum = d.transform.frequencyData();
    for (std::int32_t k = 0; k < kSearchBins; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        d.magnitude[static_cast<std::size_t>(k)] =
            std::sqrt(re * re + im * im) * d.filterMag[static_cast<std::size_t>(k)];
    }

    // Fundamental, automatic frequency, lock.
    peakBin_ = FindPeakBin(d.magnitude.data(), kSearchBins);
    const std::int64_t peakFrequency = PeakFrequency(binWidth_, peakBin_);
    if (controls_.chkAutoChecked()) {
        char* const first = d.text.data();
        const auto result = std::to_chars(first, first + d.text.size(), peakFrequency);
        controls_.SetTxtFreqText(std::string_view(first, static_cast<std::size_t>(result.ptr - first)));
    }
    locked_ = IsLocked(NumberAtStart(controls_.txtFreqText()), peakFrequency);
    const std::uint32_t lamp = locked_ ? kLampGreen : kLampRed;
    controls_.SetPicLockedColor(lamp);
    controls_.SetGenLockedColor(lamp);

    if (!locked_) {
        ClearReadings();
    } else {
        // Harmonics: each read from exactly one bin, k x f.
        const std::int32_t f = peakBin_;
        const double* a = d.magnitude.data();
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

    OutputPath(outBlock);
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

void MeterEngine::OutputPath(std::int16_t* outBlock) {
    Data& d = *data_;

    // Filtered spectrum, then back to the time domain: right in the real part, left in the
    // imaginary part (the filter is real).
    double* spectrum = d.transform.frequencyData();
    const double* h = d.response.data();
    for (std::int32_t k = 0; k < kTransformLength; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        spectrum[2 * k] = re * h[2 * k] - im * h[2 * k + 1];
        spectrum[2 * k + 1] = re * h[2 * k + 1] + im * h[2 * k];
    }
    d.transform.Inverse();
    const double* y = d.transform.timeData();

    // Overlap-add: elements 0..4094 hold the linear convolution; the tail 2048..4093 goes into
    // the next block.
    double* right = d.specRe.data();
    double* left = d.specIm.data();
    for (std::int32_t i = 0; i < kTailLength; ++i) {
        right[i] = y[2 * i] + d.overlapRight[static_cast<std::size_t>(i)];
        left[i] = y[2 * i + 1] + d.overlapLeft[static_cast<std::size_t>(i)];
    }
    for (std::int32_t i = kTailLength; i < kBlockFrames; ++i) {
        right[i] = y[2 * i];
        left[i] = y[2 * i + 1];
    }
    for (std::int32_t i = 0; i < kTailLength; ++i) {
        d.overlapRight[static_cast<std::size_t>(i)] = y[2 * (kBlockFrames + i)];
        d.overlapLeft[static_cast<std::size_t>(i)] = y[2 * (kBlockFrames + i) + 1];
    }

    const bool muted = controls_.chkMuteOutputChecked();
    if (muted) {
        std::fill(d.specRe.begin(), d.specRe.end(), 0.0);
        std::fill(d.specIm.begin(), d.specIm.end(), 0.0);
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
    if (generating) {
        LimitFrameLength(right, left, kBlockFrames);
    } else {
        LimitFrameLength(right, left, kBlockFrames, longestSquared);
    }
    Interleave(right, left, outBlock, kBlockFrames);
}

double MeterEngine::history(std::int32_t block, std::int32_t kind, std::int32_t orderIndex) const {
    if (block < 0 || block >= kCycleBlocks || kind < 0 || kind >= kHistoryKinds || orderIndex < 0 ||
        orderIndex >= kOrders) {
        return 0.0;
    }
    return data_->history[block][kind][orderIndex];
}

const double* MeterEngine::magnitude() const {
    return data_->magnitude.data();
}

const double* MeterEngine::filterMag() const {
    return data_->filterMag.data();
}

const double* MeterEngine::filterPhase() const {
    return data_->filterPhase.data();
}

}  // namespace qm::engine
