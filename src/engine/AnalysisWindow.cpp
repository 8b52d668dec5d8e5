#include "engine/AnalysisWindow.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace qm::engine {
namespace {

constexpr std::array<double, 7> kTerms = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                          0.06592544638803, 0.01081174209837, 0.00077658482522,
                                          0.00001388721735};

// The transform of the window at offset u (bins of the window's length), without its linear
// phase: with nu = u / L, W(nu) = e^(-i pi nu (L - 1)) sin(pi u) S(nu), where
// S = c0 / sin(pi nu) + sum over j >= 1 of c(j) / 2 (e^(-i pi j / L) / sin(pi (nu - j / L)) +
// e^(i pi j / L) / sin(pi (nu + j / L))) and c(j) = (-1)^j a(j).
double Magnitude(double u, std::int32_t length) {
    const double l = length;
    const double nu = u / l;
    std::complex<double> sum = kTerms[0] / std::sin(std::numbers::pi * nu);
    for (std::size_t j = 1; j < kTerms.size(); ++j) {
        const double c = (j % 2 == 0 ? 0.5 : -0.5) * kTerms[j];
        const double shift = static_cast<double>(j) / l;
        const std::complex<double> below = std::polar(1.0, -std::numbers::pi * shift);
        sum += c * (below / std::sin(std::numbers::pi * (nu - shift)) +
                    std::conj(below) / std::sin(std::numbers::pi * (nu + shift)));
    }
    return std::abs(std::sin(std::numbers::pi * u) * sum);
}

}  // namespace

void FillAnalysisWindow(double* window, std::int32_t length) {
    for (std::int32_t n = 0; n < length; ++n) {
        const double phase = 2.0 * std::numbers::pi * n / length;
        double w = 0.0;
        for (std::size_t j = 0; j < kTerms.size(); ++j) {
            w += (j % 2 == 0 ? 1.0 : -1.0) * kTerms[j] * std::cos(static_cast<double>(j) * phase);
        }
        window[n] = w;
    }
}

double AnalysisWindowResponse(double offset, std::int32_t length) {
    // At whole bins below 7 both the sine and one denominator vanish; a step of 1e-7 bins
    // beside them changes the response by far less than its rounding.
    constexpr double kStep = 1e-7;
    const double u = std::abs(offset);
    const double nearest = std::round(u);
    const double at = std::abs(u - nearest) < kStep ? nearest + kStep : u;
    return Magnitude(at, length) / (kTerms[0] * length);
}

}  // namespace qm::engine
