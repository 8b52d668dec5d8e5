// One contract for every mixer control: the ALSA adapter on the test plugin's common codec
// (through alsa-lib itself) and the in-memory mixer on the built-in card's layout. Each
// test also watches through a second mixer control on the same device, as the program's two
// mixer controls share a card.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "AlsaConfig.h"
#include "MixerTestSupport.h"
#include "mixer/AlsaMixer.h"
#include "mixer/MemoryMixer.h"

namespace qm::mixer::test {
namespace {

// The initializer runs before main, so the environment is registered before any test starts and
// its SetUp points alsa-lib at the test configuration in time. GoogleTest owns the object; nothing
// here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AlsaConfig);

// Two controls over one card, each with its own selection and staged values. Reading through
// `watcher` therefore shows what reached the card without disturbing `mixer`.
struct MixerPair {
    std::unique_ptr<MixerControl> mixer;
    std::unique_ptr<MixerControl> watcher;
};

// `make` runs for each test, so every test gets a card in its initial state; `name` becomes the
// last part of the test's name.
struct Backend {
    const char* name;
    std::function<MixerPair()> make;
};

// The reset must come before the pair is used. The two handles meet only in the plugin's state
// file.
MixerPair AlsaPair() {
    AlsaConfig::ResetCard();
    return {AlsaMixer::ForControlDevices({"tarvi_mixer"}), AlsaMixer::ForControlDevices({"tarvi_mixer"})};
}

// Both mixers hold the same device object, so a write through one is seen by the other. A new
// device per call keeps tests independent, and shared ownership keeps it alive until both mixers
// are gone.
MixerPair MemoryPair() {
    auto device = std::make_shared<MemoryMixerDevice>("Built-in Card", MemoryMixerDevice::CodecLayout());
    return {std::make_unique<MemoryMixer>(std::vector{device}),
            std::make_unique<MemoryMixer>(std::vector{device})};
}

class MixerContract : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        MixerPair pair = GetParam().make();
        mixer = std::move(pair.mixer);
        watcher = std::move(pair.watcher);
        ASSERT_EQ(mixer->DeviceCount(), 1);
        mixer->SelectDevice(0);
        watcher->SelectDevice(0);
    }
    // The value the other mixer control reads at `at`.
    std::int32_t Seen(const MixerIndexes& at, std::int32_t channel = 0) {
        // Selecting on the watcher leaves the selection and the unapplied values of `mixer` alone,
        // so tests may call this between SetValue and Apply.
        watcher->SelectByIndexes(at);
        return watcher->GetValue(channel);
    }
    // Like the two finders below, this also selects the control in `mixer`, which drops values
    // staged there. Tests rely on that when they call SetValue right after it.
    MixerIndexes Master() {
        return FindControl(*mixer, MixerKind::kSpeakersDestination, "Master", MixerKind::kVolumeControl);
    }
    MixerIndexes MasterMute() {
        return FindControl(*mixer, MixerKind::kSpeakersDestination, "Master", MixerKind::kMuteControl);
    }
    MixerIndexes Select(const char* line) {
        return FindControl(*mixer, MixerKind::kWaveInDestination, line, MixerKind::kSelectControl);
    }
    std::unique_ptr<MixerControl> mixer;
    std::unique_ptr<MixerControl> watcher;
};

// A level read back after a write is the card's nearest step to it.
constexpr std::int32_t kStepTolerance = 65535 / 31 / 2 + 1;

TEST_P(MixerContract, SelectionWalksDestinationsLinesAndControls) {
    EXPECT_EQ(mixer->Selected(), (MixerIndexes{0, 0, 0}));
    EXPECT_EQ(mixer->DestinationCount(), 2);
    EXPECT_GT(mixer->LineCount(), 0);

    const MixerIndexes recording = mixer->SearchByKind(MixerKind::kWaveInDestination);
    // Finding a destination also selects it, with line and control back at 0.
    EXPECT_EQ(recording, (MixerIndexes{1, 0, 0}));
    const MixerIndexes mic = mixer->SearchByKind(MixerKind::kMicrophoneSource);
    ASSERT_GE(mic.line, 0);
    EXPECT_EQ(mixer->ControlName().find("Mic"), 0u);
    EXPECT_GE(mixer->SearchByKind(MixerKind::kSelectControl).control, 0);
    EXPECT_EQ(mixer->ControlName(), "Mic Select");

    // No match and bad indexes leave the selection as it was.
    const MixerIndexes before = mixer->Selected();
    // A search without a match returns the default indexes, whose fields are -1.
    EXPECT_EQ(mixer->SearchByKind(MixerKind::kCdSource), MixerIndexes{});
    EXPECT_THROW(mixer->SelectLine(mixer->LineCount()), MixerError);
    EXPECT_THROW(mixer->SelectControl(-1), MixerError);
    // With two destinations, 2 is the first index past the end.
    EXPECT_THROW(mixer->SelectByIndexes({2, 0, 0}), MixerError);
    EXPECT_THROW(mixer->SelectDevice(1), MixerError);
    EXPECT_EQ(mixer->Selected(), before);

    mixer->SelectDestination(0);
    EXPECT_EQ(mixer->Selected(), (MixerIndexes{0, 0, 0}));
}

TEST_P(MixerContract, SetValuesReachTheDeviceOnApply) {
    const MixerIndexes master = Master();
    ASSERT_GE(master.control, 0);
    const std::int32_t before = Seen(master);
    mixer->SetValue(65535, 0);
    mixer->SetValue(0, 1);
    EXPECT_EQ(Seen(master), before);  // not yet applied
    mixer->Apply();
    EXPECT_EQ(Seen(master, 0), 65535);
    EXPECT_EQ(Seen(master, 1), 0);

    // Channel 1 is staged alone, so Apply must not write a default to channel 0.
    mixer->SetValue(32768, 1);  // channel 0 keeps its value
    mixer->Apply();
    EXPECT_EQ(Seen(master, 0), 65535);
    // On a card with 31 steps, 32768 lands on step 16, which reads back as 33825. That is 1057
    // away, just within the tolerance of 65535 / 31 / 2 + 1 = 1058 in integer arithmetic.
    EXPECT_NEAR(Seen(master, 1), 32768, kStepTolerance);
    EXPECT_EQ(mixer->GetValue(1), Seen(master, 1));
}

TEST_P(MixerContract, LevelsClampAndSwitchesTakeAnyNonZeroAsOn) {
    const MixerIndexes master = Master();
    mixer->SelectByIndexes(master);
    mixer->SetValue(70000, 0);
    mixer->SetValue(-5, 1);
    mixer->Apply();
    EXPECT_EQ(Seen(master, 0), 65535);
    EXPECT_EQ(Seen(master, 1), 0);

    // This has to be asked while the volume is still selected, because MasterMute moves the
    // selection to the switch.
    EXPECT_FALSE(mixer->ControlIsSwitch());
    const MixerIndexes mute = MasterMute();
    ASSERT_GE(mute.control, 0);
    EXPECT_TRUE(mixer->ControlIsSwitch());
    mixer->SetValue(-1, 0);  // a checked box sends -1
    mixer->SetValue(-1, 1);
    mixer->Apply();
    EXPECT_EQ(Seen(mute, 0), 1);
    mixer->SetValue(0, 0);
    mixer->SetValue(0, 1);
    mixer->Apply();
    EXPECT_EQ(Seen(mute, 0), 0);
    // Channels are 0 and 1; others throw for reading and writing alike, unlike levels, which are
    // clamped.
    EXPECT_THROW(mixer->GetValue(2), MixerError);
    EXPECT_THROW(mixer->SetValue(1, -1), MixerError);
}

TEST_P(MixerContract, AnotherSelectionDropsValuesNotApplied) {
    const MixerIndexes master = Master();
    const std::int32_t before = Seen(master);
    mixer->SelectByIndexes(master);
    // The staged value always differs from the current one, so a wrongly kept value would show in
    // the last check.
    mixer->SetValue(before == 0 ? 65535 : 0, 0);
    mixer->SelectByIndexes(MasterMute());
    mixer->Apply();
    EXPECT_EQ(Seen(master), before);
}

TEST_P(MixerContract, MonoControlsGiveOneValueForBothChannels) {
    const MixerIndexes select = Select("Mic");
    ASSERT_GE(select.control, 0);
    mixer->SetValue(1, 0);
    // If this 0 were taken as a value for the control, the select would read 0 below.
    mixer->SetValue(0, 1);  // no second channel: ignored
    mixer->Apply();
    EXPECT_EQ(mixer->GetValue(0), 1);
    EXPECT_EQ(mixer->GetValue(1), 1);
}

TEST_P(MixerContract, RecordSourceIsTheOneChosenLine) {
    const MixerIndexes mic = Select("Mic");
    const MixerIndexes line = Select("Line");
    ASSERT_GE(mic.control, 0);
    ASSERT_GE(line.control, 0);
    // Select left the recording destination selected, which is where the line index counts. No
    // Apply follows: the choice reaches the card at once.
    mixer->SetRecordSource(line.line);
    EXPECT_EQ(Seen(line), 1);
    EXPECT_EQ(Seen(mic), 0);
    mixer->SetRecordSource(mic.line);
    EXPECT_EQ(Seen(mic), 1);
    EXPECT_EQ(Seen(line), 0);

    mixer->SearchByKind(MixerKind::kWaveInDestination);
    std::int32_t noSelect = -1;
    for (std::int32_t l = 0; l < mixer->LineCount(); ++l) {
        mixer->SelectLine(l);
        // The search covers only the line just selected, so a negative control means that this
        // line has no select.
        if (mixer->SearchByKind(MixerKind::kSelectControl).control < 0) {
            noSelect = l;
        }
    }
    ASSERT_GE(noSelect, 0);  // the Capture line
    EXPECT_THROW(mixer->SetRecordSource(noSelect), MixerError);
    // The refused call must leave the earlier choice in place.
    EXPECT_EQ(Seen(mic), 1);
}

TEST_P(MixerContract, SnapshotPutsEveryLevelBack) {
    const std::string start = mixer->TakeSnapshot();
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(start.rfind("QMMIXER1|", 0), 0u);

    mixer->SelectByIndexes(Master());
    mixer->SetValue(0, 0);
    mixer->SetValue(0, 1);
    mixer->Apply();
    mixer->SelectByIndexes(MasterMute());
    mixer->SetValue(1, 0);
    mixer->SetValue(1, 1);
    mixer->Apply();
    mixer->SetRecordSource(Select("Line").line);
    const std::string changed = mixer->TakeSnapshot();
    // Without a real difference, the two restores below would prove nothing.
    EXPECT_NE(changed, start);

    // The watcher applies and `mixer` reads back, so the values have to travel through the card.
    // Going to `start` and then to `changed` tests both directions for a level, a mute and the
    // record source.
    watcher->ApplySnapshot(start);
    EXPECT_EQ(mixer->TakeSnapshot(), start);
    watcher->ApplySnapshot(changed);
    EXPECT_EQ(mixer->TakeSnapshot(), changed);
}

// Each damaged entry is left out whole; the sound entries around it still apply.
TEST_P(MixerContract, DamagedSnapshotEntriesAreSkippedWhole) {
    const MixerIndexes master = Master();
    const MixerIndexes mute = MasterMute();
    mixer->SelectByIndexes(master);
    // Master starts at 0 on both channels, so even one value taken from a damaged entry would
    // show.
    mixer->SetValue(0, 0);
    mixer->SetValue(0, 1);
    mixer->Apply();
    // The comma expression selects the control first and then reads its name, which the snapshot
    // paths need.
    const std::string masterName = (mixer->SelectByIndexes(master), mixer->ControlName());
    const std::string muteName = (mixer->SelectByIndexes(mute), mixer->ControlName());
    const std::string masterPath = "Playback/Master/" + masterName;
    const std::string mutePath = "Playback/Master/" + muteName;

    const std::string damaged[] = {
        masterPath + "=65535",                  // one value for two channels
        masterPath + "=65535,65535,65535",      // three values
        masterPath + "=65536,65535",            // out of range
        masterPath + "=65535,-1",               // negative
        masterPath + "=6553x,65535",            // not a number
        masterPath + "=65535,",                 // an empty value
        masterPath + "65535,65535",             // no '='
        "Playback/Master/No Such Control=1,1",  // unknown control
        "Playback/Master=65535,65535",          // path cut short
        "Playback/Mas%4=65535,65535",           // bad escape
    };
    for (const std::string& entry : damaged) {
        // The damaged entry comes first, so the mute behind it applies only if reading goes on
        // past the damage.
        watcher->ApplySnapshot("QMMIXER1|" + entry + "|" + mutePath + "=1,1");
        EXPECT_EQ(Seen(master, 0), 0) << entry;
        EXPECT_EQ(Seen(master, 1), 0) << entry;
        EXPECT_EQ(Seen(mute), 1) << entry;  // the sound entry after it applied
        // Mute goes back to 0, so that the next round's 1 can come only from its own snapshot.
        watcher->SelectByIndexes(mute);
        watcher->SetValue(0, 0);
        watcher->SetValue(0, 1);
        watcher->Apply();
    }
    // Another format or version, or no text, applies nothing.
    for (const std::string header : {"QMMIXER2", "", "qmmixer1", " QMMIXER1"}) {
        // The entry itself is sound here, so only the header can be the reason for refusing it.
        watcher->ApplySnapshot(header + "|" + masterPath + "=65535,65535");
        EXPECT_EQ(Seen(master), 0) << header;
    }
    watcher->ApplySnapshot("");
    EXPECT_EQ(Seen(master), 0);
    // The same path with the right header does apply, which shows that the zeros above did not
    // come from a wrong path.
    watcher->ApplySnapshot("QMMIXER1|" + masterPath + "=65535,65535");
    EXPECT_EQ(Seen(master), 65535);
}

TEST_P(MixerContract, OperationsWithoutADeviceThrow) {
    // A new pair is needed because SetUp has already selected a device on the fixture's own
    // mixers.
    MixerPair pair = GetParam().make();
    EXPECT_THROW(pair.mixer->DeviceName(), MixerError);
    EXPECT_THROW(pair.mixer->GetValue(0), MixerError);
    EXPECT_THROW(pair.mixer->TakeSnapshot(), MixerError);
    EXPECT_THROW(pair.mixer->SearchByKind(MixerKind::kVolumeControl), MixerError);
}

INSTANTIATE_TEST_SUITE_P(Mixers, MixerContract,
                         ::testing::Values(Backend{"Alsa", AlsaPair}, Backend{"Memory", MemoryPair}),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Tests are named after their backend, ending in /Alsa or /Memory
                             // instead of an index. GoogleTest needs these names to be unique and
                             // without spaces.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qm::mixer::test
