#pragma once
// The printed readings of a line of --analyze against the reference analyser's, and the
// consistency of one channel's printed figures with each other.

#include <string>
#include <vector>

#include "AnalyzeReferenceSignal.h"
#include "support/ReferenceAnalyser.h"
#include "support/StrictJson.h"

namespace qm::test::analyze {

// A reading as the test's log shows it, to 9 significant digits.
std::string Figure(double value);

// One channel's printed readings held to the reference's: the disagreements, empty when none.
std::vector<std::string> CompareChannel(const nlohmann::json& channel, const ExpectedReadings& e);

// What every line's figures must say of each other beyond the invariants that the strict
// reader holds every readings object to (support/ReadingInvariants.h): with a fundamental,
// every reading but THD is a number; SNR is the fundamental's level less the noise's; THD is
// the RSS of the harmonics printed; a float format's ENOB is not above its significand and
// sign (25 bits) plus one, plus the bits that the tone lies below full scale (a float sample
// is rounded relative to its own size, not to full scale). Each within the printed rounding.
std::vector<std::string> FigureFaults(const nlohmann::json& channel, Format format);

}  // namespace qm::test::analyze
