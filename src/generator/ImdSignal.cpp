/*
 * Holds a fixed table of three intermodulation test signals and loads a chosen one into the tone
 * generator. ParseImdKind turns text into a kind, ImdTonesFor turns the kind and the sample rate
 * into two frequencies and levels, and SetImdTones writes these into the generator's first two
 * records.
 */
#include "generator/ImdSignal.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qm::generator {
namespace {

constexpr double kHighestOfRate = 0.45;
constexpr double kLowTone = 1.6;  // 4:1, adding up to 2
constexpr double kHighTone = 0.4;

struct KindNames {
    ImdKind kind;
    std::string_view name;
    std::string_view title;
};
// In the order of ImdKind.
constexpr std::array<KindNames, 3> kKinds = {{
    {ImdKind::kSmpte, "smpte", "SMPTE"},
    {ImdKind::kDin, "din", "DIN"},
    {ImdKind::kCcif, "ccif", "CCIF"},
}};

bool SameLetters(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for as many characters as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void SetTone(ToneRecord& record, double frequency, double relative) {
    // Starting from a fresh record drops the phase, sweep and loop state of the signal held
    // before.
    record = ToneRecord{};
    record.waveType = kSine;
    record.frequency = frequency;
    record.startFrequency = frequency;
    record.sweepFrequency = frequency;
    record.relativeAmplitude = relative;
}

}  // namespace

std::string_view ImdKindName(ImdKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].name;
}

std::string_view ImdKindTitle(ImdKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].title;
}

std::optional<ImdKind> ParseImdKind(std::string_view name) {
    for (const KindNames& names : kKinds) {
        if (SameLetters(name, names.name)) {
            return names.kind;
        }
    }
    return std::nullopt;
}

ImdTones ImdTonesFor(ImdKind kind, std::int32_t sampleRate) {
    switch (kind) {
        case ImdKind::kSmpte:
            return {kind, 60.0, 7000.0, kLowTone, kHighTone};
        case ImdKind::kDin:
            return {kind, 250.0, 8000.0, kLowTone, kHighTone};
        case ImdKind::kCcif:
            break;
    }
    // At 44100 Hz the limit is 19845 Hz, so the lower pair is taken; at 48000 Hz it is 21600 Hz
    // and the 20000 Hz tone fits.
    if (20000.0 > kHighestOfRate * sampleRate) {
        return {kind, 9000.0, 10000.0, 1.0, 1.0};
    }
    return {kind, 19000.0, 20000.0, 1.0, 1.0};
}

void SetImdTones(ToneGenerator& generator, const ImdTones& tones) {
    SetTone(generator.tones[0], tones.f1Hz, tones.relative1);
    SetTone(generator.tones[1], tones.f2Hz, tones.relative2);
    generator.toneCount = 2;
}

}  // namespace qm::generator
