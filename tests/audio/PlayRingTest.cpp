// The play buffer's one rounding: samples written unrounded get the volume in floating point
// and are rounded once, to the stream's format, with the output's dither only where their
// writer asked for it.

#include "audio/PlayRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/SoundSystem.h"
#include "common/SampleRounding.h"

namespace qm::audio {
namespace {

constexpr std::int32_t kFrames = 2048;
constexpr std::int32_t kBytes = 4 * kFrames;  // 16-bit stereo frames

// A sine of whole and fractional sample values, 4096 interleaved samples.
std::vector<double> Tone(double amplitude) {
    std::vector<double> samples(2 * kFrames);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * std::sin(0.01 * static_cast<double>(i) + 0.3);
    }
    return samples;
}

template <typename Sample>
std::vector<Sample> Played(PlayRing& ring) {
    std::vector<Sample> out(2 * kFrames);
    ring.SetPlaying(true);
    EXPECT_TRUE(ring.Render(out.data(), kFrames));
    return out;
}

TEST(PlayRing, VolumeActsBeforeTheOneRounding) {
    const std::vector<double> tone = Tone(7777.7);
    for (const std::int32_t volume : {0, -50, -1234}) {
        SCOPED_TRACE(volume);
        PlayRing ring(kBytes);
        ASSERT_EQ(ring.WriteSamples(0, kBytes, tone.data(), false), kOk);
        ASSERT_EQ(ring.SetVolume(volume), kOk);
        const double gain = std::pow(10.0, volume / 2000.0);
        const std::vector<std::int16_t> out = Played<std::int16_t>(ring);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], RoundToSample(tone[i] * gain)) << i;
        }
    }
}

TEST(PlayRing, EachFormatHoldsTheSameSampleAtItsOwnStep) {
    const std::vector<double> tone = Tone(20000.123);
    PlayRing wide(kBytes, SampleFormat::kInt24);
    PlayRing fine(kBytes, SampleFormat::kFloat32);
    ASSERT_EQ(wide.WriteSamples(0, kBytes, tone.data(), false), kOk);
    ASSERT_EQ(fine.WriteSamples(0, kBytes, tone.data(), false), kOk);
    const std::vector<std::int32_t> words = Played<std::int32_t>(wide);
    const std::vector<float> floats = Played<float>(fine);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        ASSERT_EQ(words[i] & 0xFF, 0) << "the low byte of a 24-bit sample's word";
        ASSERT_EQ(words[i] >> 8, std::lround(tone[i] * 256.0)) << i;
        ASSERT_EQ(floats[i], static_cast<float>(tone[i] / 32768.0)) << i;
        ASSERT_NEAR(LoadSample(SampleFormat::kInt24, &words[i]), tone[i], 0.5 / 256.0);
    }
    // Full scale and beyond clip to each format's range.
    const double loud[4] = {40000.0, -40000.0, 32767.999, -32768.0};
    for (const SampleFormat format : kSampleFormats) {
        std::uint8_t stored[4] = {1, 2, 3, 4};
        StoreSample(format, std::nan(""), stored);
        EXPECT_EQ(LoadSample(format, stored), 0.0) << "a NaN plays as silence";
    }
    PlayRing clipped(16, SampleFormat::kInt24);
    ASSERT_EQ(clipped.WriteSamples(0, 8, loud, false), kOk);
    std::int32_t four[8] = {};
    clipped.SetPlaying(true);
    clipped.Render(four, 4);
    EXPECT_EQ(four[0], 0x7FFFFF00);
    EXPECT_EQ(four[1], static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(four[2], 0x7FFFFF00);
    EXPECT_EQ(four[3], static_cast<std::int32_t>(0x80000000u));
}

TEST(PlayRing, DitherOnlyWhereItsWriterAskedForIt) {
    // A constant between two steps: plain rounding always gives the same step; the dither
    // spreads it over three steps with the constant as their mean, and whole steps written
    // undithered beside it play untouched.
    std::vector<double> constant(2 * kFrames, 100.25);
    std::vector<double> exact(2 * kFrames, 77.0);
    PlayRing ring(2 * kBytes);
    ASSERT_EQ(ring.WriteSamples(0, kBytes, constant.data(), true), kOk);
    ASSERT_EQ(ring.WriteSamples(kBytes, kBytes, exact.data(), false), kOk);
    std::vector<std::int16_t> out(4 * kFrames);
    ring.SetPlaying(true);
    ring.Render(out.data(), 2 * kFrames);
    double sum = 0.0;
    for (std::size_t i = 0; i < 2 * kFrames; ++i) {
        ASSERT_GE(out[i], 99);
        ASSERT_LE(out[i], 101);
        sum += out[i];
    }
    EXPECT_NEAR(sum / (2 * kFrames), 100.25, 0.02);
    for (std::size_t i = 2 * kFrames; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 77) << i;
    }
    // The same constant undithered.
    ASSERT_EQ(ring.WriteSamples(0, kBytes, constant.data(), false), kOk);
    ring.SetPosition(0);
    ring.Render(out.data(), kFrames);
    for (std::size_t i = 0; i < 2 * kFrames; ++i) {
        ASSERT_EQ(out[i], 100) << i;
    }
}

TEST(PlayRing, RangesOutsideTheBufferAreRefused) {
    PlayRing ring(kBytes);
    const std::vector<double> tone = Tone(1.0);
    EXPECT_EQ(ring.WriteSamples(-2, 4, tone.data(), false), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.WriteSamples(kBytes - 2, 4, tone.data(), false), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.WriteSamples(1, 4, tone.data(), false), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.WriteSamples(0, 4, nullptr, false), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.WriteSamples(kBytes - 4, 4, tone.data(), false), kOk);
}

}  // namespace
}  // namespace qm::audio
