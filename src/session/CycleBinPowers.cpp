/*
 * Copies both channels' level ratios out of an analysis, with the bin spacing and the block
 * number, and turns such ratios into JSON text in dB. The copy holds plain ratios; the logarithm
 * is taken only in SpectrumJson.
 */
#include "session/CycleBinPowers.h"

#include <algorithm>
#include <cmath>

#include "common/JsonWriter.h"
#include "engine/SineLevelRatios.h"

namespace qm::session {

namespace {

constexpr double kFloorDbfs = -300.0;  // a bin of digital silence

}  // namespace

CycleBinPowers::CycleBinPowers() {
    for (std::vector<double>& channel : levels_) {
        // Reserved for the largest analysis, so that the resize in Take fits into memory already
        // held.
        channel.reserve(static_cast<std::size_t>(engine::StandardAnalysis::kMaxBins));
    }
}

void CycleBinPowers::Take(const engine::StandardAnalysis& analysis, std::int64_t block) {
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        std::vector<double>& levels = levels_[static_cast<std::size_t>(channel)];
        levels.resize(static_cast<std::size_t>(analysis.bins()));
        engine::SineLevelRatios(analysis, channel, levels.data());
    }
    binHz_ = analysis.binHz();
    // Must not be 0, which taken() reads as no spectrum.
    block_ = block;
}

void CycleBinPowers::Clear() {
    for (std::vector<double>& channel : levels_) {
        channel.clear();
    }
    binHz_ = 0.0;
    block_ = 0;
}

std::string SpectrumJson(double binHz, const std::vector<double>& left, const std::vector<double>& right) {
    const auto level = [](double ratio) {
        // A ratio of 0.01 gives -20 dB. Zero, a negative ratio and NaN fail the comparison and
        // take the floor, so no infinity reaches the JSON.
        return ratio > 0.0 ? std::max(10.0 * std::log10(ratio), kFloorDbfs) : kFloorDbfs;
    };
    JsonArray frequency;
    JsonArray leftDbfs;
    JsonArray rightDbfs;
    const std::size_t bins = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < bins; ++k) {
        frequency.Fixed(static_cast<double>(k) * binHz, 4);
        leftDbfs.Fixed(level(left[k]), 3);
        rightDbfs.Fixed(level(right[k]), 3);
    }
    JsonObject spectrum;
    spectrum.Array("frequency_hz", frequency);
    spectrum.Array("left_dbfs", leftDbfs);
    spectrum.Array("right_dbfs", rightDbfs);
    return spectrum.Text();
}

}  // namespace qm::session
