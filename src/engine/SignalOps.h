#pragma once
// The signal-processing operations of the meter as thin named functions over whole 64-bit
// arrays (lengths are counts of elements). Allocation-free; safe in any thread as long as the
// arrays are not shared.

#include <cstdint>

namespace qm::engine {

class ComplexTransform;

// Window type of nspdFirBandpass: the Blackman window
// w(n) = 0.42 - 0.5 cos(2 pi n / (N - 1)) + 0.08 cos(4 pi n / (N - 1)).
inline constexpr std::int32_t kWindowBlackman = 2;
// nspzrFftNip directions.
inline constexpr std::int32_t kFftForward = 1;
inline constexpr std::int32_t kFftInverse = 2;

// Linear-phase band-pass FIR by the window method between lowEdge and highEdge, fractions of
// the sample rate (0 <= lowEdge < highEdge <= 0.5). With normalise 1 the taps are scaled so
// that the gain at the middle of the pass band, (lowEdge + highEdge) / 2, is exactly 1.
// Returns 0, or -1 for bad arguments (taps then unchanged).
std::int32_t nspdFirBandpass(double lowEdge, double highEdge, double* taps, std::int32_t tapsLen,
                             std::int32_t windowType, std::int32_t normalise);

// Complex transform of 2^order points with split real and imaginary arrays, through the
// planned transform (whose order must equal `order`): flags kFftForward gives the unscaled
// forward transform, kFftInverse the inverse scaled by 1 / 2^order. The outputs may be the
// inputs. Returns 0, or -1 for a wrong order or flag.
std::int32_t nspzrFftNip(ComplexTransform& transform, const double* reIn, const double* imIn, double* reOut,
                         double* imOut, std::int32_t order, std::int32_t flags);

// magnitude = sqrt(re^2 + im^2), phase = atan2(im, re).
void nspdbrCartToPolar(const double* re, const double* im, double* magnitude, double* phase,
                       std::int32_t len);
// re = magnitude cos(phase), im = magnitude sin(phase).
void nspdbrPolarToCart(const double* magnitude, const double* phase, double* re, double* im,
                       std::int32_t len);
// dst(i) = dst(i) x src(i).
void nspdbMpy2(const double* src, double* dst, std::int32_t len);
// dst(i) = dst(i) + src(i).
void nspdbAdd2(const double* src, double* dst, std::int32_t len);
// dst(i) = first(i) + second(i).
void nspdbAdd3(const double* first, const double* second, double* dst, std::int32_t len);
// dst(i) = dst(i) x value.
void nspdbMpy1(double value, double* dst, std::int32_t len);
// The largest element as a signed value; -infinity for len 0.
double nspdMax(const double* src, std::int32_t len);
// dst(i) = src(i).
void nspdbCopy(const double* src, double* dst, std::int32_t len);

}  // namespace qm::engine
