#pragma once
// The analyze reference cases' signals: a channel's recipe (DC, a tone and its harmonics,
// white noise, TPDF dither), the case that plays it in a format and a container, its samples
// made in long double and the file written and read back exactly with libsndfile.

#include <QStringList>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/ReferenceAnalyser.h"

namespace qm::test::analyze {

inline constexpr double kNone = -std::numeric_limits<double>::infinity();

enum class Format { k16, k24, k32f };
enum class Container { kWav, kFlac };

struct Harmonic {
    int order = 2;
    double dbc = -100.0;
};

// A channel's signal: DC, a tone and harmonics of it (those not listed absent), white
// Gaussian noise (its RMS re a full-scale sine, over the whole band up to half the rate) and
// TPDF dither of one LSB either way at the rounding to an integer format.
struct Recipe {
    double hz = 0.0;  // 0: no tone
    double dbfs = -1.0;
    std::vector<Harmonic> harmonics{};
    double noiseDbfs = kNone;
    bool dither = false;
    double dcDbfs = kNone;
};

struct Case {
    const char* name;
    Format format;
    int rate;
    Recipe signal;  // both channels: each its own phases and noise
    Container container = Container::kWav;
    bool silentRight = false;  // the right channel digital silence instead
    // The readings' band by its options (none: the default band) and the band they give.
    QStringList options{};
    qm::test::ReferenceBand band{};
};

const char* FormatText(Format format);

// The file's samples in full-scale units, as the file holds them.
std::vector<double> Synthesize(const Recipe& recipe, Format format, int rate, std::int64_t frames,
                               std::uint64_t seed);

// Writes the two channels exactly: integers left-justified in libsndfile's 32-bit ints, floats
// as they are.
bool WriteFile(const std::string& path, Format format, Container container, int rate,
               const std::vector<double>& left, const std::vector<double>& right);

// The file's channels read back, full scale 1.0.
bool ReadFile(const std::string& path, std::vector<double>& left, std::vector<double>& right);

}  // namespace qm::test::analyze
