#include <gtest/gtest.h>

#include "mixer/AlsaMixer.h"

namespace qm::mixer {
namespace {

TEST(AlsaMixer, DevicesAreTheCardsWithTheirNames) {
    AlsaMixer mixer;
    const std::int32_t count = mixer.DeviceCount();
    ASSERT_GE(count, 0);
    EXPECT_THROW(mixer.DeviceName(), MixerError);
    for (std::int32_t i = 0; i < count; ++i) {
        mixer.SelectDevice(i);
        EXPECT_FALSE(mixer.DeviceName().empty());
    }
    EXPECT_THROW(mixer.SelectDevice(count), MixerError);
    EXPECT_THROW(mixer.SelectDevice(-1), MixerError);
}

TEST(AlsaMixer, LevelOperationsSayTheyAreNotAvailable) {
    AlsaMixer mixer;
    try {
        mixer.TakeSnapshot();
        FAIL();
    } catch (const MixerError& e) {
        EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos);
    }
    EXPECT_THROW(mixer.GetValue(0), MixerError);
    EXPECT_THROW(mixer.SearchByKind(MixerKind::kVolumeControl), MixerError);
}

}  // namespace
}  // namespace qm::mixer
