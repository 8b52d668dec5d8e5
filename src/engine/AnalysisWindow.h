#pragma once
// The window of the standard analysis: the 7-term Blackman-Harris window, whose side lobes
// lie below -180 dB of its main lobe, so that a tone's leakage never reaches a harmonic or
// the noise of a 16-bit signal. Its main lobe spans +-7 bins of the window's length.

#include <cstdint>

namespace qm::engine {

inline constexpr double kWindowLobeBins = 7.0;  // half-width of the main lobe, bins of the window's length

// w(n) = sum over j of (-1)^j a(j) cos(2 pi j n / length), n = 0 .. length - 1 (the periodic
// form). `cosines` is scratch space of `length` values.
void FillAnalysisWindow(double* window, std::int32_t length, double* cosines);

// |W(nu)| / W(0) for the window of `length` points, at nu = offset / length cycles per sample
// (offset in bins of the window's length): the exact transform of the window, as a sum of
// shifted Dirichlet kernels.
double AnalysisWindowResponse(double offset, std::int32_t length);

}  // namespace qm::engine
