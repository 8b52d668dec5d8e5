#pragma once
// The last two steps of the output path: keep every frame within full scale and interleave
// the channels into a block of 16-bit samples. Used by the engine's output path and by the
// command-line generation. Allocation-free.

#include <cstdint>

#include "common/SampleFormat.h"

namespace qm {
class OutputDither;
}

namespace qm::engine {

inline constexpr double kFullScale = 32760.0;  // sample level taken as full scale

// Scales both channels by one factor when the longest frame, sqrt(right^2 + left^2), is
// above full scale, so that it becomes exactly full scale; their ratio is kept.
void LimitFrameLength(double* right, double* left, std::int32_t count);
// The same when the largest right^2 + left^2 of the frames is already known.
void LimitFrameLength(double* right, double* left, std::int32_t count, double longestSquared);
// The largest right^2 + left^2 over the frames.
double LongestFrameSquared(const double* right, const double* left, std::int32_t count);
// The factor by which LimitFrameLength scales, 1 when the longest frame is within full scale.
double LimitFactor(double longestSquared);

// outBlock[2k] = left[k] x scale, outBlock[2k + 1] = right[k] x scale, rounded to the nearest
// whole number, halves to even; values beyond the 16-bit range are clipped. With the
// LimitFactor of the frames as scale, the samples are those that LimitFrameLength and then
// Interleave give, without writing the scaled arrays. With a dither that is enabled, each
// scaled value gets its dither value before it is rounded (left first, frame by frame);
// without one, or with one that is off, the samples are exactly those of the plain rounding.
void Interleave(const double* right, const double* left, std::int16_t* outBlock, std::int32_t count,
                double scale = 1.0, OutputDither* dither = nullptr);
// outSamples[2k] = left[k] x scale, outSamples[2k + 1] = right[k] x scale, not rounded.
void InterleaveUnrounded(const double* right, const double* left, double* outSamples, std::int32_t count,
                         double scale);
// `count` interleaved samples (16-bit units) rounded in place, once, to `format`'s steps,
// with TPDF dither of its LSB first when the dither is on; the values the format holds.
void RoundToFormat(double* samples, std::int32_t count, SampleFormat format, OutputDither* dither = nullptr);
// `count` (even) interleaved samples rounded to 16 bits as Interleave rounds them.
void RoundSamples(const double* samples, std::int16_t* out, std::int32_t count,
                  OutputDither* dither = nullptr);

}  // namespace qm::engine
