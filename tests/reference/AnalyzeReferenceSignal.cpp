/*
 * Makes reproducible test signals and moves them through audio files with libsndfile. Synthesize
 * sums a tone, its harmonics, DC and noise in long double, then rounds each sample to what the
 * chosen format can hold. WriteFile relies on that: its conversions are exact only for samples
 * already on the format's grid. ReadFile returns the two channels as doubles on the same scale.
 */
#include "AnalyzeReferenceSignal.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace qm::test::analyze {
namespace {

constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;

}  // namespace

const char* FormatText(Format format) {
    return format == Format::k16 ? "16" : format == Format::k24 ? "24" : "32f";
}

// The file's samples in full-scale units, as the file holds them.
std::vector<double> Synthesize(const Recipe& recipe, Format format, int rate, std::int64_t frames,
                               std::uint64_t seed) {
    // Phases, noise and dither all draw from this one generator in sequence, so adding or moving a
    // draw changes everything after it for a given seed.
    std::mt19937_64 random(seed);
    const auto uniform = [&random] {  // [0, 1), 53 bits
        return static_cast<long double>(random() >> 11) * 0x1.0p-53L;
    };
    const auto gauss = [&] {  // Box-Muller
        // Taking 1 - uniform() gives (0, 1], which keeps zero out of the logarithm.
        const long double a = 1.0L - uniform();
        const long double b = uniform();
        return std::sqrt(-2.0L * std::log(a)) * std::cos(kTwoPi * b);
    };
    struct Part {
        long double cyclesPerSample;
        long double amplitude;
        long double phase;  // cycles
    };
    std::vector<Part> parts;
    // With hz at zero or below there is no tone and the harmonics are ignored too; DC, noise and
    // dither still apply.
    if (recipe.hz > 0.0) {
        // The level is that of the peak: -20 dBFS gives 0.1, and a harmonic at -40 dBc of it gives
        // 0.001.
        const long double amplitude = std::pow(10.0L, static_cast<long double>(recipe.dbfs) / 20.0L);
        parts.push_back({static_cast<long double>(recipe.hz) / rate, amplitude, uniform()});
        for (const Harmonic& h : recipe.harmonics) {
            parts.push_back({static_cast<long double>(recipe.hz) * h.order / rate,
                             amplitude * std::pow(10.0L, static_cast<long double>(h.dbc) / 20.0L),
                             uniform()});
        }
    }
    const long double dc = std::isfinite(recipe.dcDbfs) ? std::pow(10.0L, recipe.dcDbfs / 20.0L) : 0.0L;
    // Noise level is relative to the RMS of a full-scale sine, 1/sqrt(2), so -60 dBFS gives a
    // sigma of about 0.000707. A non-finite level, such as minus infinity, turns the noise off.
    const long double sigma =
        std::isfinite(recipe.noiseDbfs) ? std::pow(10.0L, recipe.noiseDbfs / 20.0L) / std::sqrt(2.0L) : 0.0L;
    const long double steps = format == Format::k16 ? 32768.0L : 8388608.0L;
    const long double top = steps - 1.0L;
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (std::int64_t n = 0; n < frames; ++n) {
        long double x = dc;
        for (const Part& p : parts) {
            // The phase is computed afresh from n, so no error accumulates over a long file, and
            // dropping whole cycles keeps the cosine's argument small and precise.
            const long double cycles = p.cyclesPerSample * static_cast<long double>(n) + p.phase;
            x += p.amplitude * std::cos(kTwoPi * (cycles - std::floor(cycles)));
        }
        if (sigma > 0.0L) {
            x += sigma * gauss();
        }
        if (format == Format::k32f) {
            // Floats are rounded to single precision only, with neither dither nor clamping, so
            // peaks above 1.0 survive.
            out[static_cast<std::size_t>(n)] = static_cast<float>(x);
            continue;
        }
        long double units = x * steps;
        if (recipe.dither) {
            // The difference of two uniform draws is triangular dither within one step either way;
            // it must be added before the rounding.
            units += uniform() - uniform();
        }
        // The integer range is asymmetric: at 16 bits, 1.0 becomes 32767/32768 while -1.0 is kept.
        const long double whole = std::clamp(std::nearbyint(units), -steps, top);
        out[static_cast<std::size_t>(n)] = static_cast<double>(whole / steps);
    }
    return out;
}

// Writes the two channels exactly: integers left-justified in libsndfile's 32-bit ints, floats
// as they are.
bool WriteFile(const std::string& path, Format format, Container container, int rate,
               const std::vector<double>& left, const std::vector<double>& right) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = (container == Container::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                  (format == Format::k16   ? SF_FORMAT_PCM_16
                   : format == Format::k24 ? SF_FORMAT_PCM_24
                                           : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // The left channel sets the length, so the right must hold at least as many samples.
    const auto frames = static_cast<sf_count_t>(left.size());
    bool written = false;
    if (format == Format::k32f) {
        std::vector<float> samples(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            samples[2 * i] = static_cast<float>(left[i]);
            samples[2 * i + 1] = static_cast<float>(right[i]);
        }
        written = sf_writef_float(file, samples.data(), frames) == frames;
    } else {
        std::vector<int> samples(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Scaling by 2^31 turns a 16-bit sample k/32768 into k * 65536, with the low bits
            // zero. Exactly 1.0 would not fit an int; the clamp in Synthesize keeps it out.
            samples[2 * i] = static_cast<int>(std::ldexp(left[i], 31));
            samples[2 * i + 1] = static_cast<int>(std::ldexp(right[i], 31));
        }
        written = sf_writef_int(file, samples.data(), frames) == frames;
    }
    // The close comes first so that it runs even after a short write, and its own failure counts
    // as well.
    return sf_close(file) == 0 && written;
}

// The file's channels read back, full scale 1.0.
bool ReadFile(const std::string& path, std::vector<double>& left, std::vector<double>& right) {
    // libsndfile expects a zeroed format field when opening for reading, and fills in the rest
    // itself.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        return false;
    }
    std::vector<double> samples(static_cast<std::size_t>(2 * info.frames));
    const sf_count_t got = sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    // After a short read the outputs keep the frames that arrived, and the result is false.
    left.resize(static_cast<std::size_t>(got));
    right.resize(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }
    return got == info.frames;
}

}  // namespace qm::test::analyze
