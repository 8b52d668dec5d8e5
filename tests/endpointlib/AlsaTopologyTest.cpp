// Card topologies read through alsa-lib from a test control plugin (a codec-like set of
// elements, no sound hardware): which elements become which controls, how their levels map
// to dB, and, with the test sound server, the whole way from a sink whose card is that plugin
// through the shared library's exports and back at close.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "SharedLibrary.h"
#include "TestText.h"
#include "common/DeviceGuid.h"
#include "endpointlib/AlsaCardLayout.h"
#include "endpointlib/EndpointLibrary.h"
#include "endpointlib/TarviVista.h"
#include "endpointlib/TopologyLookup.h"

namespace tarvi::test {
namespace {

namespace fs = std::filesystem;

// An ALSA configuration of our own: the control device "tarvi_codec" and "hw:N" (every card
// number) are the test plugin's codec, all sharing one state file; "tarvi_ac97" is its older
// codec.
class AlsaConfig : public ::testing::Environment {
  public:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("tarvi-alsa-" + std::to_string(getpid()));
        fs::create_directories(dir);
        state = dir / "codec.state";
        ac97State = dir / "ac97.state";
        const fs::path conf = dir / "asound.conf";
        std::ofstream out(conf);
        out << "ctl_type.tarvi_codec { lib \"" << TARVI_CODEC_PLUGIN << "\" }\n"
            << "ctl.tarvi_codec { type tarvi_codec state \"" << state.string() << "\" }\n"
            << "ctl.hw { @args [ CARD ] @args.CARD { type string default \"0\" } type tarvi_codec state \""
            << state.string() << "\" }\n"
            << "ctl.tarvi_ac97 { type tarvi_codec set \"ac97\" state \"" << ac97State.string() << "\" }\n";
        out.close();
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static inline fs::path dir;
    static inline fs::path state;
    static inline fs::path ac97State;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AlsaConfig);

// The raw value of an element as the card holds it, read through a control handle of its own.
long Raw(const char* element, unsigned channel = 0, const char* device = "tarvi_codec") {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, device, 0) < 0) {
        return -1000;
    }
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_malloc(&value);
    snd_ctl_elem_value_set_interface(value, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_value_set_name(value, element);
    long result = -1000;
    if (snd_ctl_elem_read(ctl, value) >= 0) {
        result = snd_ctl_elem_value_get_integer(value, channel);
    }
    snd_ctl_elem_value_free(value);
    snd_ctl_close(ctl);
    return result;
}

class AlsaCard : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(AlsaConfig::state, ignored);  // every test starts from the codecs' defaults
        fs::remove(AlsaConfig::ac97State, ignored);
    }
    static float Db(LevelControl& control) {
        float db = -1000;
        EXPECT_EQ(control.GetLevel(0, db), kOk);
        return db;
    }
};

TEST_F(AlsaCard, ElementsBecomeTheLayoutsControls) {
    CardLayout layout;
    ASSERT_TRUE(ReadAlsaCardLayout("tarvi_codec", layout));
    ASSERT_TRUE(layout.bass);
    ASSERT_TRUE(layout.treble);
    EXPECT_FALSE(layout.midrange);
    ASSERT_TRUE(layout.noMonitor);
    ASSERT_EQ(layout.inputs.size(), 2u);  // "Line Out" is an output, not an input
    for (const CardInput& input : layout.inputs) {
        EXPECT_TRUE(input.name == u"Line" || input.name == u"Mic");
        EXPECT_TRUE(input.playbackVolume);
        EXPECT_TRUE(input.playbackMute);
        EXPECT_EQ(input.isMicrophone, input.name == u"Mic");
        EXPECT_EQ(static_cast<bool>(input.boost), input.isMicrophone);
    }
    EXPECT_FALSE(ReadAlsaCardLayout("no_such_ctl_device", layout));
}

TEST_F(AlsaCard, PlaybackWalkFindsToneAndBranchesWithTheirDecibels) {
    CardLayout layout;
    ASSERT_TRUE(ReadAlsaCardLayout("tarvi_codec", layout));
    LibraryState state;
    state.playbackVolume = std::make_shared<FakeVolume>(2, DbRange{}, 0.0f);
    ASSERT_EQ(TopologyLookup(state).ReadPlayback(*layout.Build(false)), 0);
    ASSERT_TRUE(state.bassLevel && state.trebleLevel && state.linePlayLevel && state.micPlayLevel);
    float lo = 0, hi = 0, step = 0;
    state.bassLevel->GetLevelRange(0, lo, hi, step);
    EXPECT_FLOAT_EQ(lo, -12.0f);
    EXPECT_FLOAT_EQ(hi, 12.0f);
    EXPECT_FLOAT_EQ(step, 1.5f);
    EXPECT_FLOAT_EQ(state.startup.bassDb, 0.0f);
    EXPECT_FLOAT_EQ(state.startup.trebleDb, 2.0f);  // no dB information: 1 dB per step about the middle
    EXPECT_FLOAT_EQ(state.startup.linePlayDb, -6.0f);
    EXPECT_EQ(state.startup.linePlayMuted, 1);  // switch off = muted
    EXPECT_FLOAT_EQ(state.startup.micPlayDb, -12.0f);
    EXPECT_EQ(state.startup.micPlayMuted, 0);

    // Writes reach the card, to the nearest step, on the channel asked for.
    EXPECT_EQ(state.linePlayLevel->SetLevel(1, -20.2f), kOk);
    EXPECT_EQ(Raw("Line Playback Volume", 1), 18);
    EXPECT_EQ(Raw("Line Playback Volume", 0), 27);
    EXPECT_EQ(state.linePlayLevel->SetLevel(0, 3.0f), kInvalidArgument);
    EXPECT_EQ(state.bassLevel->SetLevel(0, 4.5f), kOk);
    EXPECT_EQ(Raw("Bass Playback Volume"), 11);
    EXPECT_FLOAT_EQ(Db(*state.bassLevel), 4.5f);
    EXPECT_EQ(state.linePlayMute->SetState(false), kOk);
    EXPECT_EQ(Raw("Line Playback Switch"), 1);
    EXPECT_EQ(state.linePlayLevel->SetLevel(0, -46.5f), kOk);
    EXPECT_EQ(Raw("Line Playback Volume"), 0);
}

TEST_F(AlsaCard, CaptureWalksFindTheBoostAndTheMonitoringSwitch) {
    CardLayout layout;
    ASSERT_TRUE(ReadAlsaCardLayout("tarvi_codec", layout));
    LibraryState state;
    TopologyLookup lookup(state);
    auto capture = layout.Build(true);
    ASSERT_EQ(lookup.ReadMicrophone(*capture), 0);
    ASSERT_EQ(lookup.ReadLine(*capture), 0);
    ASSERT_TRUE(state.micBoost);
    ASSERT_TRUE(state.noMonitor);
    EXPECT_EQ(state.startup.boostOn, 0);
    EXPECT_EQ(state.startup.noMonitorOn, 0);  // the card monitors its inputs

    // The boost is a gain in 10 dB steps: on is the step nearest +20 dB.
    EXPECT_EQ(state.micBoost->SetState(true), kOk);
    EXPECT_EQ(Raw("Mic Boost Volume"), 2);
    bool on = false;
    EXPECT_EQ(state.micBoost->GetState(on), kOk);
    EXPECT_TRUE(on);
    EXPECT_EQ(state.noMonitor->SetState(true), kOk);
    EXPECT_EQ(Raw("Monitor Playback Switch"), 0);
}

TEST_F(AlsaCard, OlderCodecBoostSwitchAndMutingBottomStep) {
    CardLayout layout;
    ASSERT_TRUE(ReadAlsaCardLayout("tarvi_ac97", layout));
    EXPECT_FALSE(layout.bass || layout.treble || layout.noMonitor);
    ASSERT_EQ(layout.inputs.size(), 1u);
    const CardInput& mic = layout.inputs[0];
    EXPECT_TRUE(mic.isMicrophone);
    ASSERT_TRUE(mic.playbackVolume && mic.playbackMute && mic.boost);

    // The bottom step mutes: the range starts at the lowest audible step, and the range's
    // bottom sets the muting step.
    float lo = 0, hi = 0, step = 0;
    std::uint32_t channels = 0;
    EXPECT_EQ(mic.playbackVolume->GetChannelCount(channels), kOk);
    EXPECT_EQ(channels, 1u);
    mic.playbackVolume->GetLevelRange(0, lo, hi, step);
    EXPECT_FLOAT_EQ(lo, -33.0f);
    EXPECT_FLOAT_EQ(hi, 12.0f);
    EXPECT_FLOAT_EQ(Db(*mic.playbackVolume), -22.5f);
    EXPECT_EQ(mic.playbackVolume->SetLevel(0, lo), kOk);
    EXPECT_EQ(Raw("Mic Playback Volume", 0, "tarvi_ac97"), 0);
    EXPECT_FLOAT_EQ(Db(*mic.playbackVolume), lo);

    bool on = false;
    EXPECT_EQ(mic.playbackMute->GetState(on), kOk);
    EXPECT_TRUE(on);
    EXPECT_EQ(mic.boost->GetState(on), kOk);
    EXPECT_TRUE(on);
    EXPECT_EQ(mic.boost->SetState(false), kOk);
    EXPECT_EQ(Raw("Mic Boost (+20dB) Playback Switch", 0, "tarvi_ac97"), 0);
}

TEST_F(AlsaCard, WholeLibraryRestoresTheCardAtClose) {
    CardLayout layout;
    ASSERT_TRUE(ReadAlsaCardLayout("tarvi_codec", layout));
    FakePlatform platform;
    platform.playback.push_back(std::make_shared<FakeEndpoint>(
        u"alsa:{1}", u"Codec Out", std::make_shared<FakeVolume>(2, DbRange{}, 0.0f), layout.Build(false)));
    platform.capture.push_back(std::make_shared<FakeEndpoint>(
        u"alsa:{2}", u"Codec Mic", std::make_shared<FakeVolume>(2, DbRange{}, 0.0f), layout.Build(true)));
    EndpointLibrary library(platform);
    ASSERT_EQ(library.OpenSoundCard("{1}", "{2}", ""), 0);
    std::int32_t status = -1;
    auto& levels = library.Levels();
    EXPECT_EQ(levels.GetMicPlayBack(status), 25);
    levels.SetMicPlayBack(100, status);
    levels.SetLinePlayBackMute(false, status);
    levels.SetTreble(-5.0, status);
    levels.SetMicBoost(true, status);
    EXPECT_EQ(Raw("Mic Playback Volume"), 31);
    EXPECT_EQ(Raw("Treble Playback Volume"), 3);
    library.CloseSoundCard();
    EXPECT_EQ(Raw("Mic Playback Volume"), 23);
    EXPECT_EQ(Raw("Line Playback Switch"), 0);
    EXPECT_EQ(Raw("Treble Playback Volume"), 10);
    EXPECT_EQ(Raw("Mic Boost Volume"), 0);
    EXPECT_EQ(Raw("Line Playback Volume", 1), 27);
}

// A sink of the test sound server that says its card is ALSA card 0, which this
// configuration makes the test plugin: the library's exports reach the card's controls.
TEST_F(AlsaCard, SinkWithACardReachesItsMixerThroughTheExports) {
    if (!std::getenv("PULSE_SERVER") || !std::getenv("QM_TEST_SINK")) {
        GTEST_SKIP() << "PULSE_SERVER and QM_TEST_SINK are not set: no test sound server "
                        "(scripts/test.sh starts one)";
    }
    const std::string sink = "tarvi_codec_" + std::to_string(getpid());
    const std::string module =
        Shell("pactl load-module module-null-sink sink_name=" + sink +
              " \"sink_properties='device.api=alsa alsa.card=0 device.description=Codec'\"");
    ASSERT_FALSE(module.empty());
    {
        SharedLibrary lib;
        ASSERT_TRUE(lib.Loaded()) << dlerror();
        std::int32_t status = -1;
        ASSERT_EQ(lib.Get<decltype(OpenSoundCard)>("OpenSoundCard")(qm::DeviceGuid(sink).c_str(), "", ""), 0);
        double db = 0;
        EXPECT_EQ(lib.Get<decltype(GetTreble)>("GetTreble")(&db, &status), 0);
        EXPECT_EQ(db, 2.0);
        EXPECT_EQ(lib.Get<decltype(SetBass)>("SetBass")(-3.0, &status), 0);
        EXPECT_EQ(Raw("Bass Playback Volume"), 6);
        EXPECT_EQ(lib.Get<decltype(GetLinePlayBack)>("GetLinePlayBack")(&status), 50);
        EXPECT_EQ(status, 0);
        lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
        EXPECT_EQ(Raw("Bass Playback Volume"), 8);
    }
    Shell("pactl unload-module " + std::to_string(std::stoi(module)));
}

}  // namespace
}  // namespace tarvi::test
