// The ALSA adapter's own side: which simple elements of the test plugin's common codec become
// which lines and controls, and how the 0..65535 scale and the switches reach the elements.
#include <gtest/gtest.h>

#include "AlsaConfig.h"
#include "MixerTestSupport.h"
#include "mixer/AlsaMixer.h"

namespace qm::mixer::test {
namespace {

// The ALSA configuration is registered once, by the contract tests of this executable.

class AlsaMixerTest : public ::testing::Test {
  protected:
    // The state file is removed before the mixer opens, so each test starts from the plugin's
    // initial values and not from what the previous test wrote. Device 0 is selected here because
    // reads, searches and snapshots throw without a selected device.
    void SetUp() override {
        AlsaConfig::ResetCard();
        mixer = AlsaMixer::ForControlDevices({"tarvi_mixer"});
        ASSERT_EQ(mixer->DeviceCount(), 1);
        mixer->SelectDevice(0);
    }
    // "line: control, control" per line of destination `d`.
    std::vector<std::string> Lines(std::int32_t d) {
        // Lines and controls are counted within the current selection, so each loop selects its
        // parent first. The mixer ends on the last control of the last line, so callers must
        // select again before they search.
        mixer->SelectDestination(d);
        std::vector<std::string> lines;
        for (std::int32_t l = 0; l < mixer->LineCount(); ++l) {
            mixer->SelectLine(l);
            std::string text;
            for (std::int32_t c = 0; c < mixer->ControlCount(); ++c) {
                mixer->SelectControl(c);
                text += (c == 0 ? "" : ", ") + mixer->ControlName();
            }
            lines.push_back(text);
        }
        return lines;
    }
    // Selecting comes first because a new selection drops values not yet applied. Both channels
    // are then staged and reach the card with one Apply.
    void Set(const MixerIndexes& at, std::int32_t left, std::int32_t right) {
        mixer->SelectByIndexes(at);
        mixer->SetValue(left, 0);
        mixer->SetValue(right, 1);
        mixer->Apply();
    }
    std::unique_ptr<AlsaMixer> mixer;
};

TEST(AlsaMixerCards, DevicesAreTheCardsWithTheirNames) {
    AlsaMixer mixer;
    const std::int32_t count = mixer.DeviceCount();
    // Without sound cards the count is 0: the loop is skipped, and index 0 must then be refused as
    // the first one past the end.
    ASSERT_GE(count, 0);
    EXPECT_THROW(mixer.DeviceName(), MixerError);
    for (std::int32_t i = 0; i < count; ++i) {
        mixer.SelectDevice(i);
        EXPECT_FALSE(mixer.DeviceName().empty());
    }
    EXPECT_THROW(mixer.SelectDevice(count), MixerError);
    EXPECT_THROW(mixer.SelectDevice(-1), MixerError);
}

TEST(AlsaMixerCards, AControlDeviceWithoutAMixerIsAnError) {
    // Factory and count stand in one expression, so the error may come from either step.
    EXPECT_THROW(AlsaMixer::ForControlDevices({"no_such_ctl_device"})->DeviceCount(), MixerError);
}

TEST_F(AlsaMixerTest, ElementsBecomeLinesWithEachDestinationsOwnLineLast) {
    EXPECT_EQ(mixer->DeviceName(), "Tarvi Test Codec");
    EXPECT_EQ(Lines(0),
              (std::vector<std::string>{"PCM Volume, PCM Mute", "Line Volume, Line Mute",
                                        "Mic Volume, Mic Mute", "Master Volume, Master Mute, Bass, Treble"}));
    // The enumerated input source gives the Mic and Line lines their selects.
    EXPECT_EQ(Lines(1), (std::vector<std::string>{"Mic Select, Mic Boost", "Line Select",
                                                  "Capture Volume, Capture Mute"}));
    mixer->SelectDestination(1);
    // Source kinds are looked up among the lines of the selected destination, so the destination
    // has to be selected first.
    EXPECT_EQ(mixer->SearchByKind(MixerKind::kLineInSource).line, 1);
    mixer->SelectLine(0);
    EXPECT_EQ(mixer->SearchByKind(MixerKind::kMicBoostControl), (MixerIndexes{1, 0, 1}));
    mixer->SelectDestination(0);
    EXPECT_EQ(mixer->SearchByKind(MixerKind::kWaveOutSource).line, 0);
    mixer->SelectLine(3);
    EXPECT_EQ(mixer->SearchByKind(MixerKind::kTrebleControl), (MixerIndexes{0, 3, 3}));
}

TEST_F(AlsaMixerTest, LevelsSpanTheElementsRange) {
    const MixerIndexes master =
        FindControl(*mixer, MixerKind::kSpeakersDestination, "Master", MixerKind::kVolumeControl);
    // FindControl leaves the control selected, so it can be read at once: 25 * 65535 / 31 =
    // 52850.8, rounded to 52851.
    EXPECT_EQ(mixer->GetValue(0), 52851);  // raw 25 of 0..31
    Set(master, 65535, 0);
    EXPECT_EQ(Raw("Master Playback Volume", 0), 31);
    EXPECT_EQ(Raw("Master Playback Volume", 1), 0);
    Set(master, 32768, 32767);  // 15.5002 and 15.4998 steps
    EXPECT_EQ(Raw("Master Playback Volume", 0), 16);
    EXPECT_EQ(Raw("Master Playback Volume", 1), 15);

    // A raw value read and written back stays the same raw value, on every step.
    const MixerIndexes pcm =
        FindControl(*mixer, MixerKind::kSpeakersDestination, "PCM", MixerKind::kVolumeControl);
    mixer->SelectByIndexes(pcm);
    const std::int32_t pcmLevel = mixer->GetValue(0);
    Set(pcm, pcmLevel, pcmLevel);
    EXPECT_EQ(Raw("PCM Playback Volume", 0), 200);

    const MixerIndexes boost =
        FindControl(*mixer, MixerKind::kWaveInDestination, "Mic", MixerKind::kMicBoostControl);
    mixer->SelectByIndexes(boost);
    EXPECT_EQ(mixer->GetValue(0), 21845);  // raw 1 of 0..3
    // Raw reads channel 0 unless told otherwise, so only the left value counts in this check.
    Set(boost, 65535, 0);
    EXPECT_EQ(Raw("Mic Boost Volume"), 3);
}

TEST_F(AlsaMixerTest, MutesAreTheInvertedSwitchesAndSelectsTheSource) {
    Set(FindControl(*mixer, MixerKind::kSpeakersDestination, "Master", MixerKind::kMuteControl), 1, 0);
    // Only the left channel was muted: mute 1 turns its playback switch to 0, while mute 0 leaves
    // the right switch at 1.
    EXPECT_EQ(Raw("Master Playback Switch", 0), 0);
    EXPECT_EQ(Raw("Master Playback Switch", 1), 1);
    Set(FindControl(*mixer, MixerKind::kWaveInDestination, "Capture", MixerKind::kMuteControl), 1, 1);
    EXPECT_EQ(Raw("Capture Switch"), 0);

    const MixerIndexes line =
        FindControl(*mixer, MixerKind::kWaveInDestination, "Line", MixerKind::kSelectControl);
    // SetRecordSource takes a line index within the selected destination, which FindControl left
    // at recording. In the Input Source enumeration Line is item 1 and Mic item 0.
    mixer->SetRecordSource(line.line);
    EXPECT_EQ(Raw("Input Source"), 1);
    // Turning the chosen source's select off chooses nothing else: the card keeps it.
    Set(line, 0, 0);
    EXPECT_EQ(Raw("Input Source"), 1);
    Set(FindControl(*mixer, MixerKind::kWaveInDestination, "Mic", MixerKind::kSelectControl), 1, 1);
    EXPECT_EQ(Raw("Input Source"), 0);
}

TEST_F(AlsaMixerTest, SnapshotNamesTheElementsControlsAndSurvivesAnotherHandle) {
    const std::string snapshot = mixer->TakeSnapshot();
    // An entry is destination/line/control=values, with two values for a stereo level and one for
    // a select. The bars on both sides make the search match a whole entry.
    EXPECT_NE(snapshot.find("|Playback/Master/Master Volume=52851,52851|"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("|Capture/Line/Line Select=0|"), std::string::npos) << snapshot;
    Set(FindControl(*mixer, MixerKind::kSpeakersDestination, "PCM", MixerKind::kVolumeControl), 0, 0);
    EXPECT_EQ(Raw("PCM Playback Volume"), 0);
    auto other = AlsaMixer::ForControlDevices({"tarvi_mixer"});
    other->SelectDevice(0);
    // This handle never saw the write of 0, so PCM returning to raw 200 comes from the snapshot
    // text alone.
    other->ApplySnapshot(snapshot);
    EXPECT_EQ(Raw("PCM Playback Volume", 0), 200);
    EXPECT_EQ(Raw("PCM Playback Volume", 1), 200);
    // The first handle must see what the other one wrote, and every entry must match, not just
    // PCM.
    EXPECT_EQ(mixer->TakeSnapshot(), snapshot);
}

}  // namespace
}  // namespace qm::mixer::test
