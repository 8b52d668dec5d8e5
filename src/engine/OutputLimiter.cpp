#include "engine/OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/OutputDither.h"
#include "common/SampleRounding.h"
#include "engine/VectorClones.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace qm::engine {
namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_HAVE_AVX2_INTERLEAVE 1
// Four values rounded (in the current mode) to 32-bit whole numbers, clamped first to the
// 16-bit range so that nothing beyond the 32-bit range turns into the conversion's
// "indefinite" value.
__attribute__((target("avx2"))) inline __m128i ConvertFour(const double* p, __m256d scale) {
    const __m256d scaled = _mm256_mul_pd(_mm256_loadu_pd(p), scale);
    const __m256d clamped =
        _mm256_min_pd(_mm256_max_pd(scaled, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
    return _mm256_cvtpd_epi32(clamped);
}

// Eight frames at a time with AVX2, as many as fit; returns the number of frames done.
__attribute__((target("avx2"))) std::int32_t InterleaveEights(const double* right, const double* left,
                                                              std::int16_t* outBlock, std::int32_t count,
                                                              double scale) {
    const __m256d factor = _mm256_set1_pd(scale);
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i left03 = ConvertFour(left + k, factor);
        const __m128i left47 = ConvertFour(left + k + 4, factor);
        const __m128i right03 = ConvertFour(right + k, factor);
        const __m128i right47 = ConvertFour(right + k + 4, factor);
        const __m128i frames03 =
            _mm_packs_epi32(_mm_unpacklo_epi32(left03, right03), _mm_unpackhi_epi32(left03, right03));
        const __m128i frames47 =
            _mm_packs_epi32(_mm_unpacklo_epi32(left47, right47), _mm_unpackhi_epi32(left47, right47));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBlock + 2 * k), frames03);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBlock + 2 * k + 8), frames47);
    }
    return k;
}
#endif

}  // namespace

QM_VECTOR_CLONES double LongestFrameSquared(const double* right, const double* left, std::int32_t count) {
    // Four frames at a time in four running maxima (a select the compiler keeps in vector
    // registers, which it does not do for a scalar maximum that has to respect NaN), then the
    // rest one by one. A NaN frame is never taken, as in the scalar comparison.
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    Four longest4 = {0.0, 0.0, 0.0, 0.0};
    std::int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        Four r;
        Four l;
        std::memcpy(&r, right + k, sizeof r);
        std::memcpy(&l, left + k, sizeof l);
        const Four frame = r * r + l * l;
        longest4 = frame > longest4 ? frame : longest4;
    }
    double longestSquared = 0.0;
    for (int lane = 0; lane < 4; ++lane) {
        longestSquared = longest4[lane] > longestSquared ? longest4[lane] : longestSquared;
    }
    for (; k < count; ++k) {
        const double frame = right[k] * right[k] + left[k] * left[k];
        longestSquared = frame > longestSquared ? frame : longestSquared;
    }
    return longestSquared;
}

void LimitFrameLength(double* right, double* left, std::int32_t count) {
    LimitFrameLength(right, left, count, LongestFrameSquared(right, left, count));
}

double LimitFactor(double longestSquared) {
    const double longest = std::sqrt(longestSquared);
    return longest <= kFullScale ? 1.0 : kFullScale / longest;
}

void LimitFrameLength(double* right, double* left, std::int32_t count, double longestSquared) {
    const double scale = LimitFactor(longestSquared);
    if (scale == 1.0) {
        return;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        right[k] *= scale;
        left[k] *= scale;
    }
}

void Interleave(const double* right, const double* left, std::int16_t* outBlock, std::int32_t count,
                double scale, OutputDither* dither) {
    if (dither != nullptr && dither->enabled()) {
        for (std::int32_t k = 0; k < count; ++k) {
            double leftDither = 0.0;
            double rightDither = 0.0;
            dither->NextPair(leftDither, rightDither);
            outBlock[2 * k] = RoundToSample(left[k] * scale + leftDither);
            outBlock[2 * k + 1] = RoundToSample(right[k] * scale + rightDither);
        }
        return;
    }
    std::int32_t k = 0;
#if defined(QM_HAVE_AVX2_INTERLEAVE)
    if (__builtin_cpu_supports("avx2")) {
        k = InterleaveEights(right, left, outBlock, count, scale);
    }
#endif
#if defined(__SSE2__)
    // Four frames at a time: the conversion rounds in the current mode (to nearest, halves to
    // even) and the pack saturates to the 16-bit range; the clamp keeps values beyond the
    // 32-bit range from turning into the conversion's "indefinite" value.
    const __m128d low = _mm_set1_pd(-32768.0);
    const __m128d high = _mm_set1_pd(32767.0);
    const __m128d factor = _mm_set1_pd(scale);
    const auto convert = [&](const double* p) {
        return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_loadu_pd(p), factor), low), high));
    };
    for (; k + 4 <= count; k += 4) {
        const __m128i frames01 = _mm_unpacklo_epi32(convert(left + k), convert(right + k));
        const __m128i frames23 = _mm_unpacklo_epi32(convert(left + k + 2), convert(right + k + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBlock + 2 * k), _mm_packs_epi32(frames01, frames23));
    }
#endif
    for (; k < count; ++k) {
        outBlock[2 * k] = RoundToSample(left[k] * scale);
        outBlock[2 * k + 1] = RoundToSample(right[k] * scale);
    }
}

void InterleaveUnrounded(const double* right, const double* left, double* outSamples, std::int32_t count,
                         double scale) {
    for (std::int32_t k = 0; k < count; ++k) {
        outSamples[2 * k] = left[k] * scale;
        outSamples[2 * k + 1] = right[k] * scale;
    }
}

void RoundSamples(const double* samples, std::int16_t* out, std::int32_t count, OutputDither* dither) {
    const bool dithered = dither != nullptr && dither->enabled();
    for (std::int32_t i = 0; i + 1 < count; i += 2) {
        double leftDither = 0.0;
        double rightDither = 0.0;
        if (dithered) {
            dither->NextPair(leftDither, rightDither);
        }
        out[i] = RoundToSample(samples[i] + leftDither);
        out[i + 1] = RoundToSample(samples[i + 1] + rightDither);
    }
}

void RoundToFormat(double* samples, std::int32_t count, SampleFormat format, OutputDither* dither) {
    const bool dithered = dither != nullptr && dither->enabled();
    const double step = SampleStep(format);
    std::uint8_t stored[4];
    for (std::int32_t i = 0; i + 1 < count; i += 2) {
        double leftDither = 0.0;
        double rightDither = 0.0;
        if (dithered) {
            dither->NextPair(leftDither, rightDither);
        }
        StoreSample(format, samples[i] + leftDither * step, stored);
        samples[i] = LoadSample(format, stored);
        StoreSample(format, samples[i + 1] + rightDither * step, stored);
        samples[i + 1] = LoadSample(format, stored);
    }
}

}  // namespace qm::engine
