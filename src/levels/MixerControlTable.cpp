/*
 * Turns a percentage into mixer units: 100 gives 65535, 48 gives 31457.
 */
#include "levels/MixerControlTable.h"

#include "common/NumberText.h"

namespace qm::levels {

std::int32_t MixerUnitsFromPercent(double percent) {
    return static_cast<std::int32_t>(RoundHalfEven(percent * 655.35));
}

}  // namespace qm::levels
