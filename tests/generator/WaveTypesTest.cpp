// The wave types' one table, as each of its readers and writers uses it: the signal memory's
// entries (the page's captions) and the requests of the plans and the remote interface (the
// names).

#include "common/WaveTypes.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/StrictJson.h"
#include "generator/SignalMemory.h"
#include "requests/GeneratorRequest.h"

namespace qm {
namespace {

TEST(WaveTypes, EveryTypeIsReadBackByItsCaptionAndByItsName) {
    ASSERT_EQ(kWaveTypes.size(), 4u);
    for (int i = 0; i < static_cast<int>(kWaveTypes.size()); ++i) {
        SCOPED_TRACE(i);
        // The entry text the settings keep names the type by its caption and reads back as it.
        EXPECT_EQ(generator::WaveName(i), kWaveTypes[i].caption);
        const std::string entry =
            generator::MemoryEntryText(100, 200, true, 50, generator::WaveName(i), false);
        generator::ToneRecord record;
        record.waveType = static_cast<std::int16_t>((i + 1) % 4);
        generator::ParseMemoryEntry(entry, record);
        EXPECT_EQ(record.waveType, i) << entry;

        // A request names it by its name.
        const nlohmann::json request = {{"tones", {{{"type", std::string(kWaveTypes[i].name)}}}}};
        const measure::GeneratorRequest read = measure::ReadGeneratorRequest(request, "generator");
        ASSERT_TRUE(read.tones);
        EXPECT_EQ(read.tones->front().waveType, i);
        EXPECT_EQ(WaveTypeNamed(kWaveTypes[i].name), i);
    }
    EXPECT_EQ(WaveTypeOf(-1).caption, "Sine");
    EXPECT_EQ(WaveTypeOf(4).caption, "Sine");
    EXPECT_EQ(WaveTypeNameList(), "sine, square, triangle or sawtooth");
}

// The names are the request's only words: a caption, or a name in other letters, is refused.
TEST(WaveTypes, OnlyTheNamesAreRequests) {
    for (const char* type : {"Sine", "SQUARE", "noise", ""}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(WaveTypeNamed(type), std::nullopt);
        const nlohmann::json request = {{"tones", {{{"type", type}}}}};
        EXPECT_THROW(measure::ReadGeneratorRequest(request, "generator"), JsonFieldError);
    }
}

}  // namespace
}  // namespace qm
