/*
 * Checks that one device name gives the same GUID text each time and that a sink and its monitor
 * differ.
 */
#include "common/DeviceGuid.h"

#include <gtest/gtest.h>

#include <regex>

namespace qm {
namespace {

TEST(DeviceGuid, IsStableBracedVersion5Text) {
    const std::string a = DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(a, DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo"));
    EXPECT_NE(a, DeviceGuid("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"));
    // The fixed 5 is the UUID's version.
    EXPECT_TRUE(std::regex_match(
        a, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
        << a;
}

}  // namespace
}  // namespace qm
