#include "audio/ArrivalWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm::audio {
namespace {

using std::chrono::milliseconds;

struct StretchCase {
    const char* name;
    std::vector<int> arrivalsMs;  // from a start; a negative entry: the stream restarts there
    std::vector<bool> lost;       // per arrival
};

class ArrivalWatchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(ArrivalWatchTest, AStretchLongerThanTheLimitIsALoss) {
    ArrivalWatch watch(milliseconds(170));
    const ArrivalWatch::Clock::time_point start{};
    std::vector<bool> lost;
    for (const int at : GetParam().arrivalsMs) {
        if (at < 0) {
            watch.Reset();
            continue;
        }
        lost.push_back(watch.Arrived(start + milliseconds(at)));
    }
    EXPECT_EQ(lost, GetParam().lost);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, ArrivalWatchTest,
    ::testing::Values(
        // Small pieces or large, steady or bunched: nothing lost while no stretch passes 170 ms.
        StretchCase{"SmallPieces", {0, 11, 21, 32, 43}, {false, false, false, false, false}},
        StretchCase{"LargePiecesLate", {0, 43, 213, 256}, {false, false, false, false}},
        // A server paused for a second: the first arrival after it, once.
        StretchCase{"Paused", {0, 43, 1043, 1086, 1129}, {false, false, true, false, false}},
        StretchCase{"JustOver", {0, 171}, {false, true}},
        // A restart: its wait for the first data is no stretch.
        StretchCase{"Restarted", {0, 43, -1, 2000, 2043}, {false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::audio
