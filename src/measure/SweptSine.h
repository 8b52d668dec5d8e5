#pragma once
// The synchronized exponential swept sine. Its phase, 2 pi f1 L e^(t/L) with f1 L a whole
// number, makes the n-th harmonic of the sweep the sweep itself, L ln n seconds earlier; so
// when the captured response is deconvolved by the sweep, the response to each harmonic
// lands at a known time before the linear impulse response and can be cut out of it. From
// those impulse responses: the gain and phase against frequency, and the 2nd to 5th harmonic
// in dBc against the frequency that excited it. Plain C++ over the engine's FFTW wrapper; a response is made
// on one thread and read from any once made.

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/SampleFormat.h"
#include "measure/SweepRun.h"

namespace qm::measure {

inline constexpr double kSweptLowestHz = 1.0;
inline constexpr double kSweptTopOfRate = 0.45;  // the highest end frequency, x the rate
inline constexpr double kSweptShortestSeconds = 0.5;
inline constexpr double kSweptLongestSeconds = 60.0;
// The least silence captured after the sweep; a sweep from a low frequency waits longer (see
// ExponentialSweep::tailFrames).
inline constexpr double kSweptTailSeconds = 0.5;
// The deconvolution's lower band edge lies at this share of the start frequency.
inline constexpr double kSweptEdgeShare = 0.9;
inline constexpr std::int32_t kSweptHighestHarmonic = 5;
// A harmonic is read where its response stands this far above the noise beside it.
inline constexpr double kHarmonicAboveNoiseDb = 12.0;

struct SweptSineSettings {
    double fromHz = 20.0;
    double toHz = 20000.0;
    double seconds = 2.0;  // the sweep's length asked; the synchronization rounds it a little
    double levelDbfs = -12.0;
};

// Throws SweepSettingsError for a range outside 1 Hz to 0.45 x the rate, a start not below
// the end, a length under 0.5 s or over 60 s, or a level the generator cannot play; gives the
// level as played.
double CheckSweptSineSettings(const SweptSineSettings& settings, std::int32_t sampleRate);
// For settings read before the rate in use is known: throws SweepSettingsError, naming the
// frequency as `what`, when `hz` lies outside the range at every rate (1 Hz to 0.45 x
// kHighestSweepRate).
void CheckSweptFrequencyAtAnyRate(double hz, const char* what);

// The sweep as played. It starts about an octave below the start frequency (3/4 to 1 1/2
// octaves, as the length asked comes out best with a whole number of cycles) and ends an
// eighth octave above the end frequency (at most 0.48 x the rate), and fades in and out
// (half Hann) over those margins, so that the asked range plays at full level.
class ExponentialSweep {
  public:
    // Throws as CheckSweptSineSettings.
    ExponentialSweep(const SweptSineSettings& settings, std::int32_t sampleRate);

    const SweptSineSettings& settings() const { return settings_; }
    std::int32_t sampleRate() const { return sampleRate_; }
    double startHz() const { return startHz_; }          // where the fade-in begins
    double endHz() const { return endHz_; }              // where the fade-out ends
    double rateSeconds() const { return rateSeconds_; }  // L: the frequency rises by e in L
    double levelDbfs() const { return levelDbfs_; }      // as played
    double amplitude() const { return amplitude_; }      // peak, full scale 1
    double seconds() const { return static_cast<double>(sweepFrames()) / sampleRate_; }
    // Sample n (0 .. sweepFrames() - 1) of the sweep without rounding, full scale 1: computed
    // when asked, so that the sweep is made block by block as it plays.
    double Sample(std::int64_t n) const;
    // All of them.
    std::vector<double> Samples() const;
    std::int64_t sweepFrames() const { return frames_; }
    // Seconds after the linear response's onset by which the deconvolution's band edge (a
    // high-pass a little below the start frequency) has rung out below the least noise a
    // capture in `format` leaves: the noise beside the harmonics is read after it.
    double QuietSeconds(SampleFormat format = SampleFormat::kFloat32) const;
    // The silence captured after the sweep: at least kSweptTailSeconds, and room for the
    // noise cuts after the quiet time (after a sweep from 20 Hz 1.8 to 2.2 s on a 24-bit or
    // float stream, the longer for a longer sweep, 0.4 s less on a 16-bit one).
    std::int64_t tailFrames(SampleFormat format = SampleFormat::kFloat32) const;
    // Seconds by which the response to harmonic n comes before the linear one: L ln n.
    double HarmonicAdvanceSeconds(std::int32_t harmonic) const;

  private:
    SweptSineSettings settings_;
    std::int32_t sampleRate_;
    double startHz_ = 0.0;
    double endHz_ = 0.0;
    double rateSeconds_ = 0.0;
    double levelDbfs_ = 0.0;
    double amplitude_ = 0.0;
    double cycles_ = 0.0;          // k = f1 L, whole
    double fadeInSeconds_ = 0.0;   // the half Hann's end
    double fadeOutSeconds_ = 0.0;  // and the closing one's start
    double lengthSeconds_ = 0.0;
    std::int64_t frames_ = 0;
};

// The sweep did not come back at the input (nothing, or only noise, in the capture).
class SweptSineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One frequency of one channel of the response. NaN: no value (the channel did not come
// back; a harmonic beyond the sweep's end or below the noise).
struct ResponsePoint {
    double frequencyHz = 0.0;
    std::int32_t channel = 0;  // 0 left, 1 right
    double gainDb = 0.0;
    double phaseDeg = 0.0;                                         // latency removed, in (-180, 180]
    std::array<double, kSweptHighestHarmonic - 1> harmonicsDbc{};  // H2 to H5
    // The noise beside each harmonic's response, dBc: where a harmonic is read at all.
    std::array<double, kSweptHighestHarmonic - 1> harmonicFloorsDbc{};
};

// The deconvolution: the captured response of each channel divided by the sweep's spectrum
// (real transforms in double precision, of one length that holds the capture, one channel at
// a time), the inverse transform being the impulse responses, the linear one after the
// latency, the harmonic ones before it.
class SweptSineResponse {
  public:
    // `interleaved`: `frames` stereo frames captured from the block in which the sweep's first
    // frame was played on. `played`: the sweep's frames as played, interleaved, in 16-bit
    // units (null: the sweep without rounding). Throws SweptSineError when neither channel holds the sweep,
    // and std::runtime_error when FFTW cannot plan. The capture in 16-bit units (a 16-bit stream's samples as
    // they are, a wider stream's as fractions of them); `captureFormat`: the stream's, whose rounding
    // is the least noise a harmonic is read above.
    SweptSineResponse(const ExponentialSweep& sweep, const double* interleaved, std::int64_t frames,
                      const double* played = nullptr, SampleFormat captureFormat = SampleFormat::kInt16);
    // The same from 16-bit samples.
    SweptSineResponse(const ExponentialSweep& sweep, const std::int16_t* interleaved, std::int64_t frames,
                      const double* played = nullptr);
    // The same from a capture kept as floats (16-bit units: every sample of the stream formats
    // is a float exactly), both channels having played the same: `played` writes the sweep's
    // frames 0 .. count - 1 as played, in 16-bit units, one value a frame (the formats' values
    // are floats exactly).
    using PlayedSweep = std::function<void(float* mono, std::int64_t count)>;
    SweptSineResponse(const ExponentialSweep& sweep, const float* interleaved, std::int64_t frames,
                      const PlayedSweep& played, SampleFormat captureFormat);

    // Frames from the sweep's first played frame to its return: the linear response's onset.
    std::int64_t latencyFrames() const { return latency_; }
    bool channelReturned(std::int32_t channel) const { return channels_[channel].returned; }
    // The captured noise after the response has died away, 20 Hz to the band's top, dB re
    // a full-scale sine; NaN when the capture holds too little of it.
    double tailNoiseDbfs(std::int32_t channel) const { return channels_[channel].tailNoiseDbfs; }

    // The linear impulse response of a channel as the deconvolution gives it (empty when the
    // channel did not come back): linearPreSamples() samples of pre-ring, then the onset, the
    // end tapered to zero. Its transform is the path's response (1 for a unit-gain path).
    const std::vector<double>& LinearImpulse(std::int32_t channel) const { return channels_[channel].linear; }
    std::int64_t linearPreSamples() const { return linearStart_; }
    // Harmonic `harmonic`'s (2 to 5) impulse response of a channel as its cut reads it (empty
    // when not measured): HarmonicPreSamples() samples of pre-ring before its onset.
    const std::vector<double>& HarmonicImpulse(std::int32_t channel, std::int32_t harmonic) const {
        return channels_[channel].harmonicImpulses[static_cast<std::size_t>(harmonic - 2)];
    }
    std::int64_t HarmonicPreSamples(std::int32_t harmonic) const {
        return harmonicPre_[static_cast<std::size_t>(harmonic - 2)];
    }

    ResponsePoint At(double hz, std::int32_t channel) const;
    // At 1/24 octave from the start frequency up to the end frequency, left then right.
    std::vector<ResponsePoint> DenseRows() const;
    // At the stepped sweep's grid of 3 points an octave, both ends included, in the stepped
    // sweep's rows: settled, fundamental and THD from H2 to H5, SNR from the tail noise;
    // THD+N and H6 to H9 without a value.
    std::vector<SweepRow> SteppedRows() const;

  private:
    // What the deconvolution reads: sample `channel` of capture frame k, in 16-bit units; and
    // the played sweep of a channel written as doubles, full scale 1, into `out` (room for
    // 2 x sweepFrames doubles; null: the sweep without rounding).
    struct CapturedAt {
        const double* wide = nullptr;  // interleaved, or
        const float* narrow = nullptr;
        double operator()(std::int64_t k, std::int32_t channel) const {
            return wide != nullptr ? wide[2 * k + channel] : static_cast<double>(narrow[2 * k + channel]);
        }
    };
    using PlayedFill = std::function<void(double* out, std::int32_t channel)>;
    // A channel's circular impulse response of `length` samples, kept only where it is read:
    // the stretches around the linear response and each harmonic's (the rest of a long
    // capture's response is never looked at). Sample k, 0 <= k < length.
    struct KeptResponse {
        struct Stretch {
            std::int64_t start = 0;  // 0 .. length - 1; a stretch may run past the end and wrap
            std::vector<double> values;
        };
        std::int64_t length = 0;
        std::vector<Stretch> stretches;
        double operator[](std::int64_t k) const;
    };
    void Deconvolve(const ExponentialSweep& sweep, const CapturedAt& captured, std::int64_t frames,
                    const PlayedFill& played, bool samePlayed, SampleFormat captureFormat);
    // The latency, the channels' cuts and their noise, from both channels' responses.
    void ReadResponses(const ExponentialSweep& sweep, const CapturedAt& captured, std::int64_t frames,
                       const std::array<KeptResponse, 2>& responses, SampleFormat captureFormat);

    // One cut of an impulse response as a power spectrum, zero-padded so that it can be read
    // between bins; the noise of the same cut length beside it.
    struct HarmonicCut {
        bool measured = false;
        std::int32_t padded = 0;         // transform length
        std::vector<double> power;       // |S(k)|^2, k = 0..padded/2
        std::vector<double> noisePower;  // averaged over the noise cuts
        double roundingPerHz = 0.0;      // the capture's rounding in the cut, per Hz
    };
    struct Channel {
        bool returned = false;
        std::vector<double> linear;  // from pre-ring to end, the onset at linearStart_
        std::array<HarmonicCut, kSweptHighestHarmonic - 1> harmonics;
        std::array<std::vector<double>, kSweptHighestHarmonic - 1> harmonicImpulses;  // the tapered cuts
        double tailNoiseDbfs = 0.0;
    };

    // The deconvolution's lower band edge: a causal high-pass a little below the start
    // frequency, so that the cuts hold the edge's whole ringing and it can be divided out;
    // the sweep's own edge, an octave lower, stands far below it.
    static constexpr double kEdgeShare = kSweptEdgeShare;
    std::complex<double> BandEdge(double hz) const;
    double HarmonicPower(const HarmonicCut& cut, double hz) const;
    double NoisePower(const HarmonicCut& cut, double hz) const;
    // Samples from the linear response's peak (in `h`, at `peakAt`) to its onset.
    std::int64_t OnsetFromPeak(const KeptResponse& h, std::int64_t peakAt) const;
    // How far OnsetFromPeak may move the onset from the peak, either way.
    std::int64_t OnsetReach() const;

    // Each harmonic's cut: where it starts before the onset and how long it is, the same in
    // both channels (none where no excitation in the range has the harmonic in the range, or
    // where the cut would be longer than the noise region).
    struct CutPlan {
        bool planned = false;
        std::int64_t advance = 0;  // samples before the onset where the harmonic's response starts
        std::int64_t pre = 0;
        std::int64_t length = 0;
    };

    SweptSineSettings settings_;  // the sweep's
    std::int32_t sampleRate_;
    double levelDbfs_;
    std::int64_t latency_ = 0;
    std::int64_t linearStart_ = 0;  // samples of pre-ring in Channel::linear
    std::array<std::int64_t, kSweptHighestHarmonic - 1> harmonicPre_{};  // pre-ring of each cut
    std::array<CutPlan, kSweptHighestHarmonic - 1> cutPlans_{};
    std::array<Channel, 2> channels_;
};

}  // namespace qm::measure
