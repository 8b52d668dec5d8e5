#pragma once
// --analyze FILE --spectrum OUT.csv: the spectrum of the whole file, averaged over segments of
// 19 blocks (one cycle) of the standard analysis, written as "frequency_hz,left_dbfs,right_dbfs"
// and one row per bin. A segment starts at every 19th block; when the file does not end on a
// segment's end, the last 19 blocks make one more (so every block counts), and a file shorter
// than 19 blocks is one segment of all its blocks. Each row reads in dB re a full-scale sine
// (32768) the level of a sine whose peak falls on that bin: a steady sine's highest row reads
// its level within the window's scalloping.
//
// The file is created through the safe writer when the analysis starts (so a bad path is
// refused before any work) and appears, or replaces an older file, only once complete.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"

namespace qm {
class SafeFileWriter;
}

namespace qm::app {

class BinLevelsFile {
  public:
    // Throws SafeFileError when `path` cannot be written. The analysis outlives this object.
    BinLevelsFile(const std::string& path, engine::StandardAnalysis& analysis);
    // The same over an analysis reached through `analyse`, which analyses the latest `blocks`
    // of those it holds (at most `readingBlocks`) and returns the analysis.
    using Analyse = std::function<const engine::StandardAnalysis&(std::int32_t blocks)>;
    BinLevelsFile(const std::string& path, Analyse analyse, std::int32_t readingBlocks);
    ~BinLevelsFile();
    BinLevelsFile(const BinLevelsFile&) = delete;
    BinLevelsFile& operator=(const BinLevelsFile&) = delete;

    // After the analysis has taken block `number` (1, 2, ..) of the file.
    void AfterBlock(std::int64_t number);
    // After the last block: adds the closing segment and writes the rows, not yet in place.
    // Throws SafeFileError when they cannot be written; nothing is left behind then.
    void Finish(std::int64_t blocks);
    // Puts the finished file in place; throws SafeFileError when that fails (nothing is left
    // behind, the older file stays).
    void Commit();

  private:
    void AddSegment(std::int32_t blocks);

    Analyse analyse_;
    std::int32_t readingBlocks_;
    const engine::StandardAnalysis* last_ = nullptr;  // of the last segment
    std::unique_ptr<SafeFileWriter> writer_;
    std::vector<double> sum_;  // per channel and bin: sine mean square, summed over segments
    std::int64_t segments_ = 0;
};

}  // namespace qm::app
