#pragma once
// The band over which THD+N, noise, SNR and the harmonics are read: the audio analysers'
// customary bandwidths, chosen by name, and the rates that allow each. A band's top may lie at
// most 0.46 times the rate (20 kHz at 44100 Hz, 22 kHz at 48000 Hz, 40 kHz at 88200 Hz, 80 kHz
// at 176400 Hz): above that the converters' own filters have begun to cut. The full band runs
// to 0.45 times the rate. Plain C++, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

enum class Bandwidth { k20k, k22k, k40k, k80k, kFull };

struct MeasurementBand {
    double lowHz = 20.0;
    double highHz = 20000.0;
};

// The option's names: "20k", "22k", "40k", "80k", "full".
std::string_view BandwidthName(Bandwidth bandwidth);
std::optional<Bandwidth> ParseBandwidth(std::string_view name);

// The band at `sampleRate`, its low edge at 400 Hz with `highPass400`. The default 20k band
// falls back to 0.45 times the rate where the rate is too low for 20 kHz (32000 Hz and below);
// every other band is refused at a rate too low for it (nullopt).
std::optional<MeasurementBand> BandAt(Bandwidth bandwidth, bool highPass400, std::int32_t sampleRate);

// Why BandAt refused: "the 40k band (20 Hz to 40000 Hz) needs a rate of at least 86957 Hz; the
// streams run at 48000 Hz".
std::string BandRefusal(Bandwidth bandwidth, std::int32_t sampleRate);

}  // namespace qm::engine
