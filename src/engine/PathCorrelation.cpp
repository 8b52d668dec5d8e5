/*
 * Finds where the played noise starts in the capture by cross-correlating each captured channel
 * with each played one. FindDelay zero-pads both to one FFT size, multiplies the captured spectrum
 * by the conjugate of the played one and transforms back, which yields the correlation at all lags
 * in one go. The squared correlations of the four pairs add up to one score whose peak is the lag.
 * The values kept per pair then give the normalised correlation there.
 */
#include "engine/PathCorrelation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/FftwPlan.h"

namespace qm::engine::pathcheck {
namespace {

// Members are initialised in declaration order, so the arrays must stay ahead of the pointers into
// them, and both ahead of the plans bound to them.
struct FftBuffers {
    explicit FftBuffers(std::size_t n)
        : size(n),
          realArray(n),
          spectrumArray(2 * (n / 2 + 1)),
          real(realArray.data()),
          spectrum(reinterpret_cast<double (*)[2]>(spectrumArray.data())),
          forward(FftwPlan::Make(TransformKind::kRealForward, static_cast<std::int64_t>(n), real,
                                 spectrumArray.data())),
          inverse(FftwPlan::Make(TransformKind::kRealBackward, static_cast<std::int64_t>(n),
                                 spectrumArray.data(), real)) {}
    std::size_t size;
    FftwArray realArray;
    FftwArray spectrumArray;
    double* real;
    double (*spectrum)[2];  // complex bins: real, imaginary
    FftwPlan forward;
    FftwPlan inverse;
};

using Spectrum = std::vector<std::complex<double>>;

// `count` must not exceed fft.size; the rest stays zero as padding. The spectrum is copied out
// because the next transform overwrites the shared buffers.
template <typename Sample>
Spectrum Transform(FftBuffers& fft, std::int64_t count, Sample sample) {
    std::fill(fft.real, fft.real + fft.size, 0.0);
    for (std::int64_t n = 0; n < count; ++n) {
        fft.real[n] = sample(n);
    }
    fft.forward.Execute();
    Spectrum out(fft.size / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = {fft.spectrum[k][0], fft.spectrum[k][1]};
    }
    return out;
}

}  // namespace

DelaySearch FindDelay(const PathSequence& sequence, const double* captured, std::int64_t frames) {
    const std::int64_t noise = sequence.noiseFrames();
    DelaySearch best;
    // A lag counts only if the whole noise fits behind it, so a shorter capture has none: lag 0,
    // correlation 0.
    if (frames < noise) {
        return best;
    }
    std::size_t n = 1;
    // Room for both lengths keeps the FFT's circular correlation from wrapping round: 100000
    // captured and 48000 noise frames need 148000, so n becomes 262144.
    while (n < static_cast<std::size_t>(frames + noise)) {
        n *= 2;
    }
    FftBuffers fft(n);
    std::array<Spectrum, 2> played;
    std::array<Spectrum, 2> heard;
    std::array<double, 2> playedEnergy{};
    for (int p = 0; p < 2; ++p) {
        played[p] = Transform(fft, noise, [&](std::int64_t i) { return double(sequence.Sample(i, p)); });
        for (std::int64_t i = 0; i < noise; ++i) {
            playedEnergy[p] += double(sequence.Sample(i, p)) * sequence.Sample(i, p);
        }
        heard[p] = Transform(fft, frames, [&](std::int64_t i) { return double(captured[2 * i + p]); });
    }
    const std::int64_t lags = frames - noise + 1;
    std::vector<double> score(static_cast<std::size_t>(lags), 0.0);
    std::array<std::vector<double>, 4> pairs;
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 2; ++p) {
            for (std::size_t k = 0; k < played[p].size(); ++k) {
                const std::complex<double> product = heard[c][k] * std::conj(played[p][k]);
                fft.spectrum[k][0] = product.real();
                fft.spectrum[k][1] = product.imag();
            }
            fft.inverse.Execute();
            auto& pair = pairs[static_cast<std::size_t>(2 * c + p)];
            pair.assign(fft.real, fft.real + lags);
            for (std::int64_t lag = 0; lag < lags; ++lag) {
                // FFTW's inverse is unnormalised and leaves a factor of n.
                const double r = pair[static_cast<std::size_t>(lag)] / double(n);
                pair[static_cast<std::size_t>(lag)] = r;
                // Squaring lets an inverted channel score like an upright one.
                score[static_cast<std::size_t>(lag)] += r * r / playedEnergy[p];
            }
        }
    }
    best.lag = std::max_element(score.begin(), score.end()) - score.begin();
    for (int c = 0; c < 2; ++c) {
        double heardEnergy = 0.0;
        for (std::int64_t i = best.lag; i < best.lag + noise; ++i) {
            heardEnergy += double(captured[2 * i + c]) * captured[2 * i + c];
        }
        for (int p = 0; p < 2; ++p) {
            const double r = pairs[static_cast<std::size_t>(2 * c + p)][static_cast<std::size_t>(best.lag)];
            // A silent stretch would divide by zero. Otherwise the level cancels out: a copy at
            // half gain gives 0.5 E / sqrt(E * 0.25 E) = 1.
            if (heardEnergy > 0.0) {
                best.correlation =
                    std::max(best.correlation, std::abs(r) / std::sqrt(playedEnergy[p] * heardEnergy));
            }
        }
    }
    return best;
}

}  // namespace qm::engine::pathcheck
