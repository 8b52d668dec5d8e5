/*
 * Turns a frequency into the gain of a noise weighting, as a power factor or in dB. A raw response
 * curve is evaluated at the frequency and divided by its own value at 1000 Hz, so 1000 Hz comes
 * out at exactly 1, or 0 dB. The dB form is derived from the power form, so both share its
 * handling of zero frequency. The text functions map each weighting to its option name and unit.
 */
#include "engine/Weighting.h"

#include <cmath>
#include <limits>

namespace qm::engine {
namespace {

// IEC 61672-1 Annex E: the poles of the A weighting, from its defining frequencies.
constexpr double kA1 = 20.598997057568145;
constexpr double kA2 = 107.65264864304628;
constexpr double kA3 = 737.86223073628950;
constexpr double kA4 = 12194.217147998012;

double AResponse(double hz) {
    const double f2 = hz * hz;
    // The lowest and highest poles count twice, so their terms stand outside the root; the two
    // middle poles count once each and share it.
    return kA4 * kA4 * f2 * f2 /
           ((f2 + kA1 * kA1) * std::sqrt((f2 + kA2 * kA2) * (f2 + kA3 * kA3)) * (f2 + kA4 * kA4));
}

// ITU-R BS.468-4: the response as the ratio of its two polynomials.
double Ccir468Response(double hz) {
    const double f = hz;
    const double f2 = f * f;
    // h1 holds the even powers and h2 the odd ones, so they combine like real and imaginary parts
    // into a magnitude.
    const double h1 = -4.737338981378384e-24 * f2 * f2 * f2 + 2.043828333606125e-15 * f2 * f2 -
                      1.363894795463638e-7 * f2 + 1.0;
    const double h2 =
        1.306612257412824e-19 * f2 * f2 * f - 2.118150887518656e-11 * f2 * f + 5.559488023498642e-4 * f;
    return 1.246332637532143e-4 * f / std::sqrt(h1 * h1 + h2 * h2);
}

double Response(Weighting weighting, double hz) {
    switch (weighting) {
        case Weighting::kA:
            return AResponse(hz);
        case Weighting::kCcir468:
            return Ccir468Response(hz);
        case Weighting::kNone:
            break;
    }
    return 1.0;
}

// The response at 1000 Hz, to which each weighting is referred.
double Reference(Weighting weighting) {
    // Computed once, on the first call; the raw curves are not 1 here (A gives about 0.794).
    static const double a = AResponse(1000.0);
    static const double ccir = Ccir468Response(1000.0);
    return weighting == Weighting::kA ? a : weighting == Weighting::kCcir468 ? ccir : 1.0;
}

}  // namespace

double WeightingPowerGain(Weighting weighting, double hz) {
    if (weighting == Weighting::kNone) {
        return 1.0;
    }
    // Written as a negated comparison so that NaN gives 0 too, like zero and negative frequencies.
    if (!(hz > 0.0)) {
        return 0.0;
    }
    const double ratio = Response(weighting, hz) / Reference(weighting);
    // Squared because the factor applies to power: CCIR-468 at 6300 Hz has a ratio near 4.07,
    // hence about 16.6.
    return ratio * ratio;
}

double WeightingGainDb(Weighting weighting, double hz) {
    const double gain = WeightingPowerGain(weighting, hz);
    return gain > 0.0 ? 10.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

std::string_view WeightingName(Weighting weighting) {
    switch (weighting) {
        case Weighting::kA:
            return "a";
        case Weighting::kCcir468:
            return "ccir468";
        case Weighting::kNone:
            break;
    }
    return "none";
}

std::optional<Weighting> ParseWeighting(std::string_view name) {
    // Matching goes through WeightingName, so the spellings live in one place; a new weighting
    // must join this list to be parsed. Letter case counts.
    for (const Weighting w : {Weighting::kNone, Weighting::kA, Weighting::kCcir468}) {
        if (name == WeightingName(w)) {
            return w;
        }
    }
    return std::nullopt;
}

std::string_view WeightingUnit(Weighting weighting) {
    switch (weighting) {
        case Weighting::kA:
            return "dB(A)";
        case Weighting::kCcir468:
            return "dB CCIR";
        case Weighting::kNone:
            break;
    }
    return "dB";
}

}  // namespace qm::engine
