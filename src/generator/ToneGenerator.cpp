#include "generator/ToneGenerator.h"

// Placeholder so that the engine links while the synthesis is being written; replaced by the
// generator's implementation.
namespace qm::generator {

void ToneGenerator::PrepareTones() {}

void ToneGenerator::AddGeneratorTones(double* /*right*/, double* /*left*/, std::int32_t /*count*/) {}

void ToneGenerator::SweepTick() {}

}  // namespace qm::generator
