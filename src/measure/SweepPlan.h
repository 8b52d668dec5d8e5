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

// The least stretch that one analysis of a point spans, at every rate: 8 blocks of 2048
// frames at 48000 Hz (0.34 s).
inline constexpr double kShortestSpanSeconds = 16384.0 / 48000.0;
// A played frequency is moved to a whole number of periods in that stretch: a multiple of
// 2.93 Hz at every rate.
inline constexpr double kFrequencyGridHz = 1.0 / kShortestSpanSeconds;
// An analysis spans at least this many periods of the lowest frequency a point plays. The
// analysis window's main lobe reaches 7 of its bins either side of a component, so from 14
// periods on the fundamental's lobe stands clear of the DC's and each harmonic's of the
// next; two more keep their edges apart.
inline constexpr double kSpanPeriods = 16.0;

// The most points a sweep measures (at about 0.8 s a point, over two hours); a plan of more is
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

// Settings that cannot make a sweep (a range outside 20 Hz to SweepTopHz, no points, a step of 0, a
// level above the generator's maximum); the message says which, for a person.
class SweepSettingsError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The level as played (a level up to kLevelSlackDb above the maximum plays at the maximum);
// throws SweepSettingsError, naming the level as `what`, when it cannot be played.
double PlayableLevel(double dbfs, const char* what);

// The band the standard analysis measures in: 20 Hz to the smaller of 20000 Hz and
// 0.45 x the rate.
double BandTopHz(std::int32_t sampleRate);

// The highest frequency a sweep plays: 0.45 x the rate (above 44444 Hz a tone above the
// band, measured with the band read around it).
double SweepTopHz(std::int32_t sampleRate);

// The highest rate the streams run at, whose sweep range holds every other rate's.
inline constexpr std::int32_t kHighestSweepRate = 192000;

// For settings read before the rate in use is known: throws SweepSettingsError, naming the
// frequency as `what`, when `hz` lies outside the range at every rate (20 Hz to SweepTopHz at
// kHighestSweepRate); the rate in use decides the rest when the sweep starts.
void CheckFrequencyAtAnyRate(double hz, const char* what);

// The nearest multiple of kFrequencyGridHz from 20 Hz to SweepTopHz.
double PlayableFrequency(double hz, std::int32_t sampleRate);

// Blocks of 2048 frames that one analysis of a point spans at the rate: kShortestSpanSeconds
// at least, and kSpanPeriods periods of `lowestHz` (19 blocks at 48000 Hz for 20.5 Hz).
std::int32_t SpanBlocks(double lowestHz, std::int32_t sampleRate);

// `pointsPerOctave` points an octave, evenly on a logarithmic scale, both ends included, each
// moved to a playable frequency; points that fall on the same frequency are played once.
// Throws SweepSettingsError.
std::vector<SweepPoint> FrequencySweepPoints(const FrequencySweepSettings& settings, std::int32_t sampleRate);

// From `fromDbfs` up in steps of `stepDb` (down for a negative step), `toDbfs` included.
// Throws SweepSettingsError.
std::vector<SweepPoint> LevelSweepPoints(const LevelSweepSettings& settings, std::int32_t sampleRate);

}  // namespace qm::measure
