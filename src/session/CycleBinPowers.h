#pragma once
// A copy of the spectrum of a published cycle, kept after the cycle's blocks have moved on:
// both channels' sine level per bin re full scale (engine/SineLevelRatios.h), as the spectrum
// and scope window draws them at that cycle, and the bins' spacing. The remote interface
// answers its spectrum from it; its JSON is written here. Plain C++; window's thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"

namespace qm::session {

class CycleBinPowers {
  public:
    CycleBinPowers();
    // The spectrum of `analysis`'s last analysis, taken at the cycle that published block
    // `block`; allocates nothing after the first.
    void Take(const engine::StandardAnalysis& analysis, std::int64_t block);
    void Clear();
    bool taken() const { return block_ != 0; }
    std::int64_t block() const { return block_; }
    double binHz() const { return binHz_; }
    // A channel's values (0 left, 1 right): one per bin, bin k at k x binHz().
    const std::vector<double>& levels(int channel) const {
        return levels_[static_cast<std::size_t>(channel)];
    }

  private:
    std::array<std::vector<double>, 2> levels_;
    double binHz_ = 0.0;
    std::int64_t block_ = 0;
};

// {"frequency_hz": [...], "left_dbfs": [...], "right_dbfs": [...]}: per bin its frequency to
// four decimals and each channel's level, 10 log10 of the ratio, to three; a bin of digital
// silence reads -300. `left` and `right` hold as many bins.
std::string SpectrumJson(double binHz, const std::vector<double>& left, const std::vector<double>& right);

}  // namespace qm::session
