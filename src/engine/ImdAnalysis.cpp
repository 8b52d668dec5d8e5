#include "engine/ImdAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/AnalysisWindow.h"

namespace qm::engine {
namespace {

using generator::ImdKind;

constexpr double kHighestOfRate = 0.45;
constexpr double kFullScalePower = 32768.0 * 32768.0 / 2.0;  // mean square of a full-scale sine
constexpr double kToneOverNoise = 100.0;                     // a tone's lobe 20 dB over the noise it holds
constexpr double kSearchOfNominal = 0.005;                   // tones are sought within 0.5 % of nominal
// The two tones of a pair lie within 40 dB of each other (4:1 is 12 dB): a weaker "tone" is
// a product or noise, not a test signal.
constexpr double kPairPowerRatio = 1e4;
constexpr double kBesideBins = 4.0;        // the fewest bins each side that tell a noise density
constexpr double kPairShareOfPower = 0.5;  // of all the spectrum holds above the DC's lobe

double PowerDb(double ratio) {
    return ratio > 0.0 && std::isfinite(ratio) ? 10.0 * std::log10(ratio) : kNoReading;
}

double AmplitudeDb(double ratio) {
    return ratio > 0.0 && std::isfinite(ratio) ? 20.0 * std::log10(ratio) : kNoReading;
}

// The last analysis's spectrum of one channel.
struct Spectrum {
    const double* power = nullptr;
    std::int32_t length = 0;  // window length, samples
    std::int32_t points = 0;  // transform points, which grow with the rate
    double half = 0.0;        // lobe half-width, bins
    double binHz = 0.0;
    double peakFactor = 0.0;  // StandardAnalysis::sinePeakFactor
    std::int32_t bins = 0;    // 0 Hz to half the rate
    // The bins from a lobe's edge to this far from its centre hold no other component.
    double beside = 0.0;

    // Sum of the bins from centre - width to centre + width (bins); `count` the bins summed.
    double Sum(double centre, double width, std::int32_t& count) const {
        const auto first = static_cast<std::int32_t>(std::max(0.0, std::ceil(centre - width)));
        const auto last =
            static_cast<std::int32_t>(std::min(static_cast<double>(bins - 1), std::floor(centre + width)));
        double sum = 0.0;
        for (std::int32_t k = first; k <= last; ++k) {
            sum += power[k];
        }
        count = std::max(0, last - first + 1);
        return sum;
    }

    // Sum of the bins from `first` to half the rate, in four running sums (which the compiler
    // keeps in one vector) over the tens of thousands of bins of the fast rates.
    double SumFrom(std::int32_t first) const {
        std::array<double, 4> lanes{};
        std::int32_t k = std::max(0, first);
        for (; k + 4 <= bins; k += 4) {
            for (std::size_t j = 0; j < lanes.size(); ++j) {
                lanes[j] += power[k + static_cast<std::int32_t>(j)];
            }
        }
        double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (; k < bins; ++k) {
            sum += power[k];
        }
        return sum;
    }

    // Mean power per bin of the bins beside a lobe on either side, out to `beside`.
    double DensityBeside(double centre) const {
        std::int32_t inner = 0;
        std::int32_t outer = 0;
        const double all = Sum(centre, beside, outer);
        const double lobe = Sum(centre, half, inner);
        return outer > inner ? (all - lobe) / (outer - inner) : 0.0;
    }

    // The mean square of a sine at a known centre (bins), from the bin nearest to it and the
    // window's response at their distance, less the noise that bin holds at the density
    // beside it; never below 0. One bin takes in the noise of the window's equivalent noise
    // band, a fifth of what the whole lobe takes in, which is what a small product needs.
    double SineAt(double centre) const {
        const double nearest = std::nearbyint(centre);
        const auto k = static_cast<std::int32_t>(nearest);
        const double offset = (centre - nearest) * length / points;
        const double response = AnalysisWindowResponse(offset, length);
        const double net = std::max(0.0, power[k] - DensityBeside(centre));
        return response > 0.0 ? net * peakFactor / (response * response) : 0.0;
    }
};

struct FoundTone {
    double centre = 0.0;  // bins
    double power = 0.0;   // mean square, sample units^2
    bool present = false;
};

FoundTone FindTone(const StandardAnalysis& analysis, std::int32_t channel, const Spectrum& s,
                   double nominalHz) {
    const double nominal = nominalHz / s.binHz;
    const double search = std::max(2.0 * s.half, kSearchOfNominal * nominal);
    const auto first = static_cast<std::int32_t>(std::max(1.0, std::ceil(nominal - search)));
    const auto last =
        static_cast<std::int32_t>(std::min(static_cast<double>(s.bins - 2), std::floor(nominal + search)));
    if (first > last) {
        return {};
    }
    std::int32_t peak = first;
    for (std::int32_t k = first; k <= last; ++k) {
        peak = s.power[k] > s.power[peak] ? k : peak;
    }
    FoundTone tone;
    tone.centre = analysis.ToneCentre(channel, peak);
    std::int32_t count = 0;
    tone.power = s.Sum(tone.centre, s.half, count);
    const double noise = s.DensityBeside(tone.centre) * count;
    tone.present = tone.power > 0.0 && tone.power > kToneOverNoise * noise;
    return tone;
}

// The products' centres in bins, in the order of ImdReadings::products.
std::int32_t ProductCentres(ImdKind kind, double f1, double f2,
                            std::array<double, kMaxImdProducts>& centres) {
    if (kind == ImdKind::kCcif) {
        centres[0] = f2 - f1;
        centres[1] = 2.0 * f1 - f2;
        centres[2] = 2.0 * f2 - f1;
        return 3;
    }
    for (std::int32_t n = 1; n <= kImdOrders; ++n) {
        centres[static_cast<std::size_t>(2 * n - 2)] = f2 - n * f1;
        centres[static_cast<std::size_t>(2 * n - 1)] = f2 + n * f1;
    }
    return kMaxImdProducts;
}

}  // namespace

ImdReadings ReadImd(const StandardAnalysis& analysis, std::int32_t channel,
                    const generator::ImdTones& tones) {
    ImdReadings r;
    r.kind = tones.kind;
    Spectrum s;
    s.power = analysis.binPower(channel);
    s.length = analysis.windowLength();
    s.points = analysis.transformPoints();
    s.half = s.length > 0 ? kWindowLobeBins * s.points / s.length : 0.0;
    s.binHz = analysis.binHz();
    s.bins = analysis.bins();
    s.peakFactor = analysis.sinePeakFactor();
    // The closest two components: the products of SMPTE and DIN lie f1 apart (and f1 from
    // f2), those of CCIF f2 - f1 apart.
    const double spacing = (tones.kind == ImdKind::kCcif ? tones.f2Hz - tones.f1Hz : tones.f1Hz) / s.binHz;
    if (analysis.blocksHeld() == 0 || !(s.half > 0.0) || !(2.0 * s.half < spacing)) {
        return r;
    }
    // Up to one more lobe's half-width beside each lobe, short of the neighbour's lobe. With
    // fewer free bins than that beside a lobe, the noise it holds cannot be told, and so
    // neither whether a tone is there nor how much of a product's bin is noise: no reading.
    s.beside = std::min(2.0 * s.half, spacing - s.half - 1.0);
    if (s.beside < s.half + kBesideBins) {
        return r;
    }
    const FoundTone low = FindTone(analysis, channel, s, tones.f1Hz);
    const FoundTone high = FindTone(analysis, channel, s, tones.f2Hz);
    if (!low.present || !high.present || !(high.centre > low.centre) ||
        std::max(low.power, high.power) > kPairPowerRatio * std::min(low.power, high.power)) {
        return r;
    }
    // The pair is the signal: tones that hold less than the rest of the spectrum together
    // are components of some other signal (a single tone's harmonics, say, with its
    // fundamental where a product would lie).
    if (!(low.power + high.power >= kPairShareOfPower * s.SumFrom(static_cast<std::int32_t>(s.half) + 1))) {
        return r;
    }
    std::array<double, kMaxImdProducts> centres{};
    const std::int32_t count = ProductCentres(tones.kind, low.centre, high.centre, centres);
    const double highestBin = kHighestOfRate * analysis.sampleRate() / s.binHz;
    std::array<double, kMaxImdProducts> amplitudes{};
    for (std::int32_t i = 0; i < count; ++i) {
        const double centre = centres[static_cast<std::size_t>(i)];
        if (!(centre > 2.0 * s.half) || centre > highestBin) {
            return r;
        }
        amplitudes[static_cast<std::size_t>(i)] = std::sqrt(s.SineAt(centre));
    }

    r.f1Hz = low.centre * s.binHz;
    r.f2Hz = high.centre * s.binHz;
    r.f1Dbfs = PowerDb(low.power / kFullScalePower);
    r.f2Dbfs = PowerDb(high.power / kFullScalePower);
    r.productCount = count;
    const double a1 = std::sqrt(low.power);
    const double a2 = std::sqrt(high.power);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        r.products[k] = {centres[k] * s.binHz, AmplitudeDb(amplitudes[k] / a2)};
    }
    if (tones.kind == ImdKind::kCcif) {
        const double d2 = amplitudes[0] / (a1 + a2);
        const double d3 = (amplitudes[1] + amplitudes[2]) / (a1 + a2);
        r.d2Percent = 100.0 * d2;
        r.d2Db = AmplitudeDb(d2);
        r.d3Percent = 100.0 * d3;
        r.d3Db = AmplitudeDb(d3);
        return r;
    }
    double sum = 0.0;
    for (std::int32_t n = 0; n < kImdOrders; ++n) {
        const double pair =
            amplitudes[static_cast<std::size_t>(2 * n)] + amplitudes[static_cast<std::size_t>(2 * n + 1)];
        sum += pair * pair;
    }
    const double imd = std::sqrt(sum) / a2;
    r.imdPercent = 100.0 * imd;
    r.imdDb = AmplitudeDb(imd);
    return r;
}

}  // namespace qm::engine
