#pragma once
// The points of an automatic measurement: a frequency sweep (stepped sines on a logarithmic
// grid at one generator level) or a level sweep (one frequency, generator levels in steps).
// Plain C++.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qm::measure {

// The generator's highest level for one sine: a peak of 32767 / 4 re a full-scale sine's
// 32768, dBFS. Lower levels come from the play buffer's volume, which reaches 70 dB down. A
// level asked up to kLevelSlackDb above the maximum (the -12 dBFS of a round figure) plays
// at the maximum.
inline constexpr double kMaxToneDbfs = -12.041824;
inline constexpr double kMinToneDbfs = kMaxToneDbfs - 70.0;
inline constexpr double kLevelSlackDb = 0.05;

// Blocks of 2048 frames that one measurement of a point analyses. A played frequency is
// moved to a whole number of periods in that stretch (2.9 Hz apart at 48000 Hz).
inline constexpr std::int32_t kAnalysedBlocks = 8;

// The most points a sweep measures (at about 0.4 s a point, over an hour); a plan of more is
// refused with "too many points".
inline constexpr std::int32_t kMaxSweepPoints = 10000;

struct SweepPoint {
    double frequencyHz = 0.0;  // as played
    double levelDbfs = 0.0;    // the generator's level, dB re a full-scale sine
};

struct FrequencySweepSettings {
    double fromHz = 20.0;
    double toHz = 20000.0;
    std::int32_t pointsPerOctave = 3;
    double levelDbfs = -12.0;
};

struct LevelSweepSettings {
    double frequencyHz = 1000.0;
    double fromDbfs = -60.0;
    double toDbfs = kMaxToneDbfs;
    double stepDb = 3.0;
};

// Settings that cannot make a sweep (a range outside the band, no points, a step of 0, a
// level above the generator's maximum); the message says which, for a person.
class SweepSettingsError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The band the standard analysis measures in: 20 Hz to the smaller of 20000 Hz and
// 0.45 x the rate.
double BandTopHz(std::int32_t sampleRate);

// The nearest frequency with a whole number of periods in kAnalysedBlocks blocks that lies
// in the band.
double PlayableFrequency(double hz, std::int32_t sampleRate);

// `pointsPerOctave` points an octave, evenly on a logarithmic scale, both ends included, each
// moved to a playable frequency; points that fall on the same frequency are played once.
// Throws SweepSettingsError.
std::vector<SweepPoint> FrequencySweepPoints(const FrequencySweepSettings& settings, std::int32_t sampleRate);

// From `fromDbfs` up in steps of `stepDb` (down for a negative step), `toDbfs` included.
// Throws SweepSettingsError.
std::vector<SweepPoint> LevelSweepPoints(const LevelSweepSettings& settings, std::int32_t sampleRate);

}  // namespace qm::measure
