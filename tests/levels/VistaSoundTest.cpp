// The endpoint level text: exactly, through a stand-in library that keeps every value as set;
// and through the real library, on the built-in card's endpoints alone and with the test
// sound server's null-sink monitor as the microphone beside the built-in card's input as the
// line input, so that all thirteen fields are separate levels. The real library reads some
// percentages back one lower (the card's dB steps), so its texts use values that survive.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EndpointRig.h"
#include "levels/VistaSound.h"

namespace qm::levels::test {
namespace {

constexpr const char* kExample = "75,False,50,True,0,True,False,False,0,0,0,80,60,";

class VistaSoundExact : public ::testing::Test {
  protected:
    VistaSoundExact() : library(EXACT_LIBRARY_FOLDER) {
        EXPECT_TRUE(library.Load()) << library.LoadError();
        levels = EndpointLevels(library.Handle());
    }
    audio::DlopenEndpointLibraryLoader library;
    EndpointLevels levels;
};

TEST_F(VistaSoundExact, ExampleTextRoundTrips) {
    EXPECT_EQ(ApplyEndpointLevels(levels, kExample), 13);
    EXPECT_EQ(ReadEndpointLevels(levels), kExample);
    const std::string fractions = "100,True,0,False,33,False,True,True,-4.5,0.25,-12,7,100,";
    ApplyEndpointLevels(levels, fractions);
    EXPECT_EQ(ReadEndpointLevels(levels), fractions);
}

TEST_F(VistaSoundExact, TextWithoutItsTrailingCommaAppliesTwelveFields) {
    ApplyEndpointLevels(levels, kExample);
    EXPECT_EQ(ApplyEndpointLevels(levels, "40,True,25,False,100,False,True,True,-4.5,1.5,12,30,90"), 12);
    EXPECT_EQ(ReadEndpointLevels(levels), "40,True,25,False,100,False,True,True,-4.5,1.5,12,30,60,");
}

constexpr const char* kServerExample = "75,False,50,True,0,True,False,False,0,0,0,70,60,";

// Output and line input on the built-in card, microphone on the server's monitor source.
class VistaSoundOnServer : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* sink = std::getenv("QM_TEST_SINK");
        if (sink == nullptr) {
            GTEST_SKIP() << "needs the test script's sound server (QM_TEST_SINK)";
        }
        rig.library.CloseSoundCard();
        rig.library.OpenSoundCard(DeviceGuid(kLoopbackOutputName), DeviceGuid(std::string(sink) + ".monitor"),
                                  DeviceGuid(kLoopbackInputName));
        start = ReadEndpointLevels(rig.levels);
    }
    void TearDown() override {
        if (!start.empty()) {
            ApplyEndpointLevels(rig.levels, start);
        }
    }
    EndpointRig rig;
    std::string start;
};

TEST_F(VistaSoundOnServer, TextRoundTrips) {
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, kServerExample), 13);
    // Boost lives on the microphone's card and there is none behind a monitor: its failure
    // value is the text's "False".
    EXPECT_EQ(ReadEndpointLevels(rig.levels), kServerExample);

    const std::string changed = "40,True,25,False,100,False,False,True,-4.5,1.5,12,30,85,";
    ApplyEndpointLevels(rig.levels, changed);
    EXPECT_EQ(ReadEndpointLevels(rig.levels), changed);
}

TEST_F(VistaSoundOnServer, TextWithoutItsLastCommaAppliesTwelveFields) {
    ApplyEndpointLevels(rig.levels, kServerExample);
    const std::string cut = "40,True,25,False,100,False,False,True,-4.5,1.5,12,30,85";
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, cut), 12);
    EXPECT_EQ(ReadEndpointLevels(rig.levels), "40,True,25,False,100,False,False,True,-4.5,1.5,12,30,60,");
}

TEST_F(VistaSoundOnServer, BadFieldsAreSkippedAndTheWalkGoesOn) {
    ApplyEndpointLevels(rig.levels, kServerExample);
    // A word for a level, a number for a switch, a comma for a point, blanks inside, nothing.
    const std::string damaged = "loud,1,25x,False,,False,False,yes,-4;5,1 5,nan,30,85,";
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, damaged), 5);
    EXPECT_EQ(ReadEndpointLevels(rig.levels), "75,False,50,False,0,False,False,False,0,0,0,30,85,");
    // Halves of whole-number fields round to even; blanks around a number are allowed.
    ApplyEndpointLevels(rig.levels, "40.5,FALSE, 26 ,true,");
    EXPECT_EQ(ReadEndpointLevels(rig.levels).substr(0, 16), "40,False,26,True");
}

TEST(VistaSound, AShortTextAppliesItsLeadingFields) {
    EndpointRig rig;
    rig.Open(true);
    const std::string start = ReadEndpointLevels(rig.levels);
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, "40,True,"), 2);
    EXPECT_EQ(ReadEndpointLevels(rig.levels).substr(0, 8), "40,True,");
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, ""), 0);
    EXPECT_EQ(ApplyEndpointLevels(rig.levels, "55"), 0);
    EXPECT_EQ(ReadEndpointLevels(rig.levels).substr(0, 8), "40,True,");
    ApplyEndpointLevels(rig.levels, start);
    EXPECT_EQ(ReadEndpointLevels(rig.levels), start);
}

TEST(VistaSound, FailedGettersGiveTheirFailureValues) {
    EndpointRig rig;
    rig.library.CloseSoundCard();
    EXPECT_EQ(ReadEndpointLevels(rig.levels), "0,False,0,False,0,False,False,False,0,0,0,0,0,");
    EndpointLevels unbound;
    EXPECT_EQ(ReadEndpointLevels(unbound), "0,False,0,False,0,False,False,False,0,0,0,0,0,");
    std::int32_t status = 0;
    EXPECT_EQ(unbound.SetMasterVolume(50, status), 0);
    EXPECT_EQ(status, 3);
    EqRange range;
    EXPECT_EQ(unbound.GetEQRange(range), 3);
}

}  // namespace
}  // namespace qm::levels::test
