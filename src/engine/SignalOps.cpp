/*
 * Designs a windowed band-pass filter, adapts a planned complex transform to split real and
 * imaginary arrays, and supplies the elementwise loops used around them. The functions keep no
 * state of their own: callers own the arrays and must size them for the given length. The
 * transform wrapper also overwrites the buffers inside the transform it is given, so one transform
 * serves one call at a time.
 */
#include "engine/SignalOps.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/ComplexTransform.h"

namespace qm::engine {

std::int32_t nspdFirBandpass(double lowEdge, double highEdge, double* taps, std::int32_t tapsLen,
                             std::int32_t windowType, std::int32_t normalise) {
    // The negated comparisons also reject NaN edges. A length below 2 would make span zero and the
    // window divide by it.
    if (taps == nullptr || tapsLen < 2 || windowType != kWindowBlackman || !(lowEdge >= 0.0) ||
        !(highEdge > lowEdge) || !(highEdge <= 0.5)) {
        return -1;
    }
    constexpr double pi = std::numbers::pi;
    const double centre = 0.5 * (tapsLen - 1);  // the taps are symmetric about this point
    const double span = tapsLen - 1;
    // Each pair n, N - 1 - n gets the one value, so the phase is exactly linear.
    for (std::int32_t n = 0; n < (tapsLen + 1) / 2; ++n) {
        // Zero only at the middle of an odd length, where the quotient would be 0 / 0 and its
        // limit is used. With 5 taps and edges 0.1 and 0.2, n = 2 gives 0.2 and the window there
        // is 1.
        const double t = n - centre;
        // Ideal band-pass: the difference of two low-pass impulse responses.
        const double ideal =
            t == 0.0 ? 2.0 * (highEdge - lowEdge)
                     : (std::sin(2.0 * pi * highEdge * t) - std::sin(2.0 * pi * lowEdge * t)) / (pi * t);
        const double window =
            0.42 - 0.5 * std::cos(2.0 * pi * n / span) + 0.08 * std::cos(4.0 * pi * n / span);
        taps[n] = ideal * window;
        taps[tapsLen - 1 - n] = taps[n];
    }
    if (normalise == 1) {
        // Linear phase: the response at f is e^(-2 pi i f centre) times this real sum.
        const double middle = 0.5 * (lowEdge + highEdge);
        double gain = 0.0;
        for (std::int32_t n = 0; n < tapsLen; ++n) {
            gain += taps[n] * std::cos(2.0 * pi * middle * (n - centre));
        }
        // Dividing by the magnitude leaves the taps' sign alone; a zero gain leaves them unscaled.
        if (gain != 0.0) {
            nspdbMpy1(1.0 / std::fabs(gain), taps, tapsLen);
        }
    }
    return 0;
}

std::int32_t nspzrFftNip(ComplexTransform& transform, const double* reIn, const double* imIn, double* reOut,
                         double* imOut, std::int32_t order, std::int32_t flags) {
    // Checked before anything is written, so a refused call leaves the outputs and the transform's
    // buffers as they were.
    if (order != transform.order() || (flags != kFftForward && flags != kFftInverse)) {
        return -1;
    }
    const std::int32_t n = transform.length();
    // Each direction reads one buffer and leaves its result in the other. All input is copied in
    // before any output is written, which is why outputs may be the inputs.
    double* source = flags == kFftForward ? transform.timeData() : transform.frequencyData();
    for (std::int32_t k = 0; k < n; ++k) {
        source[2 * k] = reIn[k];
        source[2 * k + 1] = imIn[k];
    }
    if (flags == kFftForward) {
        transform.Forward();
        const double* result = transform.frequencyData();
        for (std::int32_t k = 0; k < n; ++k) {
            reOut[k] = result[2 * k];
            imOut[k] = result[2 * k + 1];
        }
    } else {
        transform.Inverse();
        const double* result = transform.timeData();
        const double scale = 1.0 / n;  // a power of two: exact
        for (std::int32_t k = 0; k < n; ++k) {
            reOut[k] = result[2 * k] * scale;
            imOut[k] = result[2 * k + 1] * scale;
        }
    }
    return 0;
}

void nspdbrCartToPolar(const double* re, const double* im, double* magnitude, double* phase,
                       std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        // The phase below still reads re and im, so magnitude must not share their storage.
        magnitude[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        phase[i] = std::atan2(im[i], re[i]);
    }
}

void nspdbrPolarToCart(const double* magnitude, const double* phase, double* re, double* im,
                       std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        // Both values are read before either write, so the conversion can run in place.
        const double m = magnitude[i];
        const double p = phase[i];
        re[i] = m * std::cos(p);
        im[i] = m * std::sin(p);
    }
}

void nspdbMpy2(const double* src, double* dst, std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        dst[i] *= src[i];
    }
}

void nspdbAdd2(const double* src, double* dst, std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        dst[i] += src[i];
    }
}

void nspdbAdd3(const double* first, const double* second, double* dst, std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        dst[i] = first[i] + second[i];
    }
}

void nspdbMpy1(double value, double* dst, std::int32_t len) {
    for (std::int32_t i = 0; i < len; ++i) {
        dst[i] *= value;
    }
}

double nspdMax(const double* src, std::int32_t len) {
    double largest = -std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < len; ++i) {
        // A NaN compares false and is passed over.
        if (src[i] > largest) {
            largest = src[i];
        }
    }
    return largest;
}

void nspdbCopy(const double* src, double* dst, std::int32_t len) {
    // Copies upwards, so a dst that overlaps src from above would repeat elements.
    for (std::int32_t i = 0; i < len; ++i) {
        dst[i] = src[i];
    }
}

}  // namespace qm::engine
