#pragma once
// The two-tone test signals of the intermodulation readings and their kinds: SMPTE and DIN
// (a low tone f1 and a high tone f2 at a quarter of its amplitude; the readings are the
// amplitude modulation of f2 by f1) and the twin-tone CCIF method (two high tones of equal
// amplitude 1 kHz apart; the readings are the difference-frequency products). Plain C++.

#include <cstdint>
#include <optional>
#include <string_view>

#include "generator/ToneGenerator.h"

namespace qm::generator {

enum class ImdKind : std::uint8_t { kSmpte, kDin, kCcif };

// "smpte", "din", "ccif": the names of the command line and the JSON faces.
std::string_view ImdKindName(ImdKind kind);
// "SMPTE", "DIN", "CCIF": the names the window shows.
std::string_view ImdKindTitle(ImdKind kind);
// The kind of a name as ImdKindName gives it, in any letter case; nullopt for any other text.
std::optional<ImdKind> ParseImdKind(std::string_view name);

// The kind's two tones at a sample rate: frequencies in Hz and amplitudes relative to the
// generator's fixed amplitude for two tones. The amplitudes add up to 2, so that the pair's
// peak is the peak the generator gives two tones of its own: its most for two tones, and
// below the level at which it scales a block down.
struct ImdTones {
    ImdKind kind = ImdKind::kSmpte;
    double f1Hz = 0.0;  // the low tone (SMPTE, DIN) or the lower of the pair (CCIF)
    double f2Hz = 0.0;
    double relative1 = 1.0;
    double relative2 = 1.0;
};

// SMPTE: 60 Hz + 7000 Hz at 4:1; DIN: 250 Hz + 8000 Hz at 4:1; CCIF: 19000 Hz + 20000 Hz at
// 1:1, or 9000 Hz + 10000 Hz where 20000 Hz lies above 0.45 x the rate.
ImdTones ImdTonesFor(ImdKind kind, std::int32_t sampleRate);

// Fills records 0 and 1 of the tone table with the pair (fixed sines, not sweeping) and sets
// the count to 2. Does not start the generator.
void SetImdTones(ToneGenerator& generator, const ImdTones& tones);

}  // namespace qm::generator
