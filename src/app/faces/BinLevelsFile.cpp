#include "app/faces/BinLevelsFile.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "common/SafeFileWriter.h"

namespace qm::app {
namespace {

// Room for the bins of the fastest rate; the analysis's rate uses the first bins() of each.
constexpr std::int32_t kBins = engine::StandardAnalysis::kMaxBins;
constexpr double kFullScalePower = 32768.0 * 32768.0 / 2.0;
// The lowest level written: a bin of exact digital silence, far below any 16-bit signal.
constexpr double kFloorDbfs = -300.0;

double Dbfs(double meanSquare) {
    return meanSquare > 0.0 ? std::max(kFloorDbfs, 10.0 * std::log10(meanSquare / kFullScalePower))
                            : kFloorDbfs;
}

// "%.*f" in the C locale, whatever the process's locale (the window's save runs under the
// desktop's, which may write a decimal comma). Every value here is finite and short.
void AppendFixed(std::string& out, double value, int decimals) {
    char digits[64];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    out.append(digits, ec == std::errc() ? end : digits);
}

}  // namespace

BinLevelsFile::BinLevelsFile(const std::string& path, engine::StandardAnalysis& analysis)
    : BinLevelsFile(
          path,
          [&analysis](std::int32_t blocks) -> const engine::StandardAnalysis& {
              analysis.Analyse(blocks);
              return analysis;
          },
          analysis.readingBlocks()) {}

BinLevelsFile::BinLevelsFile(const std::string& path, Analyse analyse, std::int32_t readingBlocks)
    : analyse_(std::move(analyse)),
      readingBlocks_(readingBlocks),
      writer_(std::make_unique<SafeFileWriter>(path)),
      sum_(2 * kBins, 0.0) {}

BinLevelsFile::~BinLevelsFile() = default;

// Segments of one reading's span: 19 blocks at 48000 Hz, as many more at a faster rate.
void BinLevelsFile::AfterBlock(std::int64_t number) {
    if (number % readingBlocks_ == 0) {
        AddSegment(readingBlocks_);
    }
}

void BinLevelsFile::AddSegment(std::int32_t blocks) {
    last_ = &analyse_(blocks);
    const engine::StandardAnalysis& analysis = *last_;
    const double factor = analysis.sinePeakFactor();
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        const double* power = analysis.binPower(channel);
        double* sum = sum_.data() + static_cast<std::size_t>(channel) * kBins;
        for (std::int32_t k = 0; k < analysis.bins(); ++k) {
            sum[k] += power[k] * factor;
        }
    }
    ++segments_;
}

void BinLevelsFile::Finish(std::int64_t blocks) {
    if (blocks % readingBlocks_ != 0 || segments_ == 0) {
        AddSegment(readingBlocks_);  // the last reading's blocks, or all of a shorter file
    }
    const engine::StandardAnalysis& analysis = *last_;
    const double binHz = analysis.binHz();
    const double* left = sum_.data();
    const double* right = sum_.data() + kBins;
    const double scale = 1.0 / static_cast<double>(segments_);
    std::string text = "frequency_hz,left_dbfs,right_dbfs\n";
    text.reserve(text.size() + static_cast<std::size_t>(analysis.bins()) * 32);
    for (std::int32_t k = 0; k < analysis.bins(); ++k) {
        AppendFixed(text, k * binHz, 4);
        text += ',';
        AppendFixed(text, Dbfs(left[k] * scale), 3);
        text += ',';
        AppendFixed(text, Dbfs(right[k] * scale), 3);
        text += '\n';
    }
    writer_->Write(text);
}

void BinLevelsFile::Commit() {
    writer_->Commit();
}

}  // namespace qm::app
