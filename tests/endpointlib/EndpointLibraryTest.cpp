// Matching, opening and closing endpoints, the device enumeration and the virtual slot of the
// library's core on a described platform.
#include "endpointlib/EndpointLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakePlatform.h"

namespace tarvi::test {
namespace {

// A card whose playback topology has a tone chain and both branches, and whose capture
// topology has a boosted mic connector and a line connector with the no-monitor switch.
struct FullCard {
    // The topology's connector keeps the default name Speaker here, while the capture graph below
    // names its own Capture; the parts are added in the constructor.
    CardGraph playback;
    CardGraph capture{u"Capture"};
    // The test keeps these shared pointers and the graph gets the same objects, so a level set
    // through the library can be read back here directly. Each control starts at a value of its
    // own, such as 3 dB for bass and -12 dB for line playback, so that mixed-up controls show in
    // the checks.
    std::shared_ptr<FakeLevel> bass = std::make_shared<FakeLevel>(2, DbRange{-12, 12, 1.5f}, 3.0f);
    std::shared_ptr<FakeLevel> linePlay = std::make_shared<FakeLevel>(2, DbRange{-34.5f, 0, 1.5f}, -12.0f);
    std::shared_ptr<FakeSwitch> lineMute = std::make_shared<FakeSwitch>(true);
    std::shared_ptr<FakeLevel> micPlay = std::make_shared<FakeLevel>(2, DbRange{-34.5f, 0, 1.5f}, -20.0f);
    std::shared_ptr<FakeSwitch> micMute = std::make_shared<FakeSwitch>(false);
    std::shared_ptr<FakeSwitch> boost = std::make_shared<FakeSwitch>(false);
    std::shared_ptr<FakeSwitch> noMonitor = std::make_shared<FakeSwitch>(true);

    // Links run in signal order, from source to destination. In playback each input connector goes
    // through its volume and then its mute to the sum, the tone part and the adapter connector. A
    // test that looks for a control depends on this order, since a part left unlinked lies on no
    // path.
    FullCard() {
        auto& g = *playback.graph;
        const auto tone = playback.Part(u"Bass");
        const auto sum = playback.Part(u"Sum");
        g.SetLevel(tone, LevelKind::kBass, bass);
        g.Link(tone, playback.adapterConnector);
        g.Link(sum, tone);
        for (auto [name, level, mute] :
             {std::tuple{u"Line", linePlay, lineMute}, std::tuple{u"Mic", micPlay, micMute}}) {
            const auto sw = playback.Part(std::u16string(name) + u" Mute");
            const auto vol = playback.Part(std::u16string(name) + u" Volume");
            const auto in = playback.Connector(std::u16string(name) + u" In");
            g.SetLevel(vol, LevelKind::kVolume, level);
            g.SetSwitch(sw, SwitchKind::kMute, mute);
            g.Link(in, vol);
            g.Link(vol, sw);
            g.Link(sw, sum);
        }
        // Both switches in the capture graph are of the kind kAutoGainControl, so the kind alone
        // cannot tell the boost from the no-monitor switch. What separates them is the branch: one
        // sits behind Mic In, the other behind Line In and a gain part.
        auto& c = *capture.graph;
        const auto adc = capture.Part(u"ADC");
        c.Link(adc, capture.adapterConnector);
        const auto mic = capture.Connector(u"Mic In");
        const auto micBoost = capture.Part(u"Mic Boost");
        c.SetSwitch(micBoost, SwitchKind::kAutoGainControl, boost);
        c.Link(mic, micBoost);
        c.Link(micBoost, adc);
        const auto line = capture.Connector(u"Line In");
        const auto p1 = capture.Part(u"Line Gain");
        const auto p2 = capture.Part(u"Monitor");
        c.SetSwitch(p2, SwitchKind::kAutoGainControl, noMonitor);
        c.Link(line, p1);
        c.Link(p1, p2);
        c.Link(p2, adc);
    }
};

// Gives each test two playback and two capture endpoints on a fresh platform. The order of the
// lists matters: the tests count on Speakers and Line In being index 0, Headphones and Front
// Microphone index 1, and on index 2 being the first one past the end.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        platform.playback.push_back(
            std::make_shared<FakeEndpoint>(u"pulse:sink:{AAAA0001-0000-5000-8000-00000000CAFE}", u"Speakers",
                                           speakerVolume, card.playback.Topology()));
        // The headphones get a bare graph with just the two joined connectors, so no tone, line or
        // mic controls can be found behind them.
        platform.playback.push_back(
            std::make_shared<FakeEndpoint>(u"pulse:sink:{BBBB0002-0000-5000-8000-00000000BEEF}",
                                           u"Headphones", headphoneVolume, CardGraph().Topology()));
        platform.capture.push_back(
            std::make_shared<FakeEndpoint>(u"pulse:source:{CCCC0003-0000-5000-8000-000000000001}", u"Line In",
                                           lineVolume, card.capture.Topology()));
        // Both capture endpoints lead to the same card topology, so a line path and a mic path
        // opened together walk one graph and must still end at different switches.
        platform.capture.push_back(
            std::make_shared<FakeEndpoint>(u"pulse:source:{DDDD0004-0000-5000-8000-000000000002}",
                                           u"Front Microphone", micVolume, card.capture.Topology()));
    }

    FullCard card;
    std::shared_ptr<FakeVolume> speakerVolume =
        std::make_shared<FakeVolume>(2, DbRange{-96, 0, 0.5f}, -20.0f);
    std::shared_ptr<FakeVolume> headphoneVolume =
        std::make_shared<FakeVolume>(2, DbRange{-96, 0, 0.5f}, 0.0f);
    std::shared_ptr<FakeVolume> lineVolume = std::make_shared<FakeVolume>(2, DbRange{-60, 0, 0.5f}, -6.0f);
    std::shared_ptr<FakeVolume> micVolume = std::make_shared<FakeVolume>(1, DbRange{-60, 0, 0.5f}, -12.0f);
    FakePlatform platform;
    // Declared after the platform it is built on, so it is also destroyed before it.
    EndpointLibrary library{platform};
    std::int32_t status = -1;
};

TEST_F(Library, OpenSoundCardNamesEachCombinationOfFailures) {
    const struct {
        bool playback, mic, line;
        std::int32_t result;
    } cases[] = {{true, true, true, 0},   {false, true, true, 1},  {true, false, true, 3},
                 {true, true, false, 6},  {false, false, true, 2}, {false, true, false, 7},
                 {true, false, false, 5}, {false, false, false, 4}};
    for (const auto& c : cases) {
        // Each row starts from a closed library, so nothing held by the row before can affect its
        // result. On the first row there is nothing open yet and the call must cope with that.
        library.CloseSoundCard();
        EXPECT_EQ(library.OpenSoundCard(c.playback ? "cafe" : "{no-such}", c.mic ? "0002}" : "{no-such}",
                                        c.line ? "CCCC0003" : "{no-such}"),
                  c.result)
            << c.playback << c.mic << c.line;
    }
}

TEST_F(Library, EmptyFragmentsOpenNothingAndReleaseWhatWasHeld) {
    // An empty fragment means that the path is not asked for, so it is no failure and the result
    // is 0. With nothing ever opened, the level calls report status 3.
    EXPECT_EQ(library.OpenSoundCard("", "", ""), 0);
    EXPECT_FALSE(library.State().isOpen);
    library.Levels().GetMasterVolume(status);
    EXPECT_EQ(status, 3);

    ASSERT_EQ(library.OpenSoundCard("cafe", "", ""), 0);
    // The speakers start at -20 dB, and 10^(-20/20) is 0.1, hence 10 percent.
    EXPECT_EQ(library.Levels().GetMasterVolume(status), 10);
    EXPECT_EQ(status, 0);
    // Opening with three empty fragments drops the held controls but leaves the library marked
    // open. The missing master volume therefore gives status 1, for an absent control, and not the
    // 3 of a closed library.
    EXPECT_EQ(library.OpenSoundCard("", "", ""), 0);
    EXPECT_TRUE(library.State().isOpen);
    library.Levels().GetMasterVolume(status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(library.State().bassLevel);
}

TEST_F(Library, FragmentsMatchByContainmentInAnyLetterCase) {
    EXPECT_EQ(library.FindEndpoint("{bbbb0002-0000-5000-8000-00000000beef}", DataFlow::kPlayback), 0);
    EXPECT_EQ(library.State().lastName, "Headphones");
    // This fragment is contained in both sink identifiers, and the first in list order wins. The
    // empty fragment further down matches the same way and gives Line In, the first capture
    // endpoint.
    EXPECT_EQ(library.FindEndpoint("Pulse:SINK:", DataFlow::kPlayback), 0);
    EXPECT_EQ(library.State().lastName, "Speakers");
    EXPECT_EQ(library.FindEndpoint("", DataFlow::kCapture), 0);
    EXPECT_EQ(library.State().lastName, "Line In");
    // The search stays within the requested flow: sink occurs in playback identifiers only, so a
    // capture search returns -1. An empty list gives -1 even for the empty fragment.
    EXPECT_EQ(library.FindEndpoint("sink", DataFlow::kCapture), -1);
    platform.capture.clear();
    EXPECT_EQ(library.FindEndpoint("", DataFlow::kCapture), -1);
}

TEST_F(Library, OpenedPathsFindTheirControlsAndNames) {
    // The arguments here run playback, mic, line, whereas GetDeviceNames below takes playback,
    // line, mic. All are character pointers or strings, so a swap would compile.
    ASSERT_EQ(library.OpenSoundCard("CAFE", "DDDD0004", "CCCC0003"), 0);
    const LibraryState& s = library.State();
    EXPECT_EQ(s.bassLevel, card.bass);
    EXPECT_EQ(s.linePlayLevel, card.linePlay);
    EXPECT_EQ(s.micPlayMute, card.micMute);
    EXPECT_EQ(s.micBoost, card.boost);
    EXPECT_EQ(s.noMonitor, card.noMonitor);
    EXPECT_FALSE(s.currentEndpointId);
    char playback[255] = "x", line[255] = "x", mic[255] = "x";
    library.GetDeviceNames(playback, line, mic);
    EXPECT_STREQ(playback, "Speakers");
    EXPECT_STREQ(line, "Line In");
    EXPECT_STREQ(mic, "Front Microphone");
    // The mic's -12 dB is 10^(-0.6), about 0.251, so 25 percent; the line's -6 dB is about 0.501,
    // so 50 percent.
    EXPECT_EQ(library.Levels().GetMicRecordVolume(status), 25);
    EXPECT_EQ(library.Levels().GetLineRecordVolume(status), 50);
}

TEST_F(Library, DeviceNamesAfterOnlyThePlaybackPathLeaveTheOthersUntouched) {
    // Result 3 reports the mic that was not found, yet the playback path is opened all the same.
    // The line was not asked for and adds nothing to the code.
    ASSERT_EQ(library.OpenSoundCard("cafe", "{none}", ""), 3);
    char playback[255] = "old", line[255] = "old line", mic[255] = "old mic";
    library.GetDeviceNames(playback, line, mic);
    EXPECT_STREQ(playback, "Speakers");
    EXPECT_STREQ(line, "old line");
    EXPECT_STREQ(mic, "old mic");
}

TEST_F(Library, CloseRestoresTheLevelsFoundAtOpen) {
    ASSERT_EQ(library.OpenSoundCard("cafe", "DDDD0004", "CCCC0003"), 0);
    auto& levels = library.Levels();
    // Every call here moves its control away from the value the fixture gave it, for example line
    // mute from on to off. A control that close forgot to restore would then fail its check below.
    levels.SetMasterVolume(90, status);
    levels.SetMasterMute(1, status);
    levels.SetLinePlayBack(100, status);
    levels.SetLinePlayBackMute(false, status);
    levels.SetMicPlayBackMute(true, status);
    levels.SetBass(-9.0, status);
    levels.SetMicBoost(true, status);
    levels.SetNoMonitor(false, status);
    levels.SetMicRecordVolume(100, status);
    levels.SetLineRecordVolume(3, status);
    EXPECT_EQ(library.CloseSoundCard(), 0);

    float db = 0;
    bool on = false;
    // Channel 1 is read, not 0, so a restore that reached just the first channel would be noticed.
    speakerVolume->GetChannelLevel(1, db);
    EXPECT_NEAR(db, -20.0f, 1e-4f);
    speakerVolume->GetMute(on);
    EXPECT_FALSE(on);
    card.linePlay->GetLevel(1, db);
    EXPECT_FLOAT_EQ(db, -12.0f);  // the decibels found, not through the percent scale
    card.lineMute->GetState(on);
    EXPECT_TRUE(on);
    card.micMute->GetState(on);
    EXPECT_FALSE(on);
    card.bass->GetLevel(0, db);
    EXPECT_FLOAT_EQ(db, 3.0f);
    card.boost->GetState(on);
    EXPECT_FALSE(on);
    card.noMonitor->GetState(on);
    EXPECT_TRUE(on);
    micVolume->GetMasterLevel(db);
    EXPECT_FLOAT_EQ(db, -12.0f);
    lineVolume->GetMasterLevel(db);
    EXPECT_FLOAT_EQ(db, -6.0f);

    EXPECT_FALSE(library.State().isOpen);
    EXPECT_FALSE(library.State().playbackName);
    EXPECT_FALSE(library.State().bassLevel);
    library.Levels().GetMasterVolume(status);
    EXPECT_EQ(status, 3);
    // A second close does nothing.
    speakerVolume->SetMasterLevel(-3.0f);
    // The level was moved to -3 dB after the first close. Had the second close restored again, the
    // speakers would be back at -20 dB.
    EXPECT_EQ(library.CloseSoundCard(), 0);
    speakerVolume->GetMasterLevel(db);
    EXPECT_FLOAT_EQ(db, -3.0f);
}

TEST_F(Library, ReopeningRereadsTheStartupLevels) {
    ASSERT_EQ(library.OpenSoundCard("cafe", "", ""), 0);
    library.Levels().SetMasterVolume(50, status);
    // Opens again without closing first. The level is then at 50 percent, 20*log10(0.5) or about
    // -6.02 dB, and that becomes the value to restore; the -20 dB of the first open is forgotten.
    // Closing after the change to 100 percent must therefore give -6.02 dB.
    ASSERT_EQ(library.OpenSoundCard("cafe", "", ""), 0);
    library.Levels().SetMasterVolume(100, status);
    library.CloseSoundCard();
    float db = 0;
    speakerVolume->GetMasterLevel(db);
    EXPECT_NEAR(db, -6.02f, 0.01f);
}

TEST_F(Library, DeviceListsAtAndPastTheCount) {
    std::int32_t count = -1;
    EXPECT_EQ(library.GetNumberPlayDevices(count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(library.GetNumberRecordDevices(count), 0);
    EXPECT_EQ(count, 2);
    char name[255] = "untouched", id[255] = "untouched";
    // Past the end the two calls answer differently: the record call returns 2, which here is both
    // the index and the count, and the playback call returns -1. Neither writes to the buffers.
    EXPECT_EQ(library.GetRecordDevice(2, name, id), 2);
    EXPECT_EQ(library.GetPlayBackDevice(2, name, id), -1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(id, "untouched");
    EXPECT_EQ(library.GetRecordDevice(1, name, id), 0);
    EXPECT_STREQ(name, "Front Microphone");
    EXPECT_STREQ(id, "pulse:source:{DDDD0004-0000-5000-8000-000000000002}");
    EXPECT_FALSE(library.State().isOpen);

    platform.enumeratorFails = true;
    // A marker value, to show that a failed count returns 1 and leaves the caller's variable
    // alone. With no enumerator the describing calls both return -1, even for index 0, and opening
    // reports playback as not found.
    count = 77;
    EXPECT_EQ(library.GetNumberPlayDevices(count), 1);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(library.GetPlayBackDevice(0, name, id), -1);
    EXPECT_EQ(library.GetRecordDevice(0, name, id), -1);
    EXPECT_EQ(library.OpenSoundCard("cafe", "", ""), 1);
}

TEST_F(Library, NamesAreNarrowedToLowBytesIdentifiersBoundedInUtf8) {
    // The prefix is 17 characters and each of the 300 that follow takes two bytes in UTF-8, so the
    // full identifier would be 617 bytes, far over the limit.
    const std::u16string longId = u"pulse:sink:{EEEE}" + std::u16string(300, u'\u00e9');
    platform.playback.push_back(std::make_shared<FakeEndpoint>(longId, u"Z\u0142oty \u00c9cran",
                                                               headphoneVolume, CardGraph().Topology()));
    char name[255] = {}, id[400] = {};
    ASSERT_EQ(library.GetPlayBackDevice(2, name, id), 0);
    // Narrowing keeps the low byte of each UTF-16 unit: U+0142 becomes 0x42, the letter B, and
    // U+00C9 becomes the byte C9. The literal is split because the c of cran is a hex digit and
    // would be read as part of the escape.
    EXPECT_STREQ(name,
                 "ZBoty \xC9"
                 "cran");
    // After the 17-byte prefix 237 bytes remain, room for 118 whole characters, so the length is
    // 17 + 236 = 253. The buffer holds 400 bytes, so the limit of 254 comes from the library.
    EXPECT_EQ(std::strlen(id), 254u - (254u - 17u) % 2u);  // whole two-byte characters only
    EXPECT_EQ(std::string(id).substr(0, 19), "pulse:sink:{EEEE}\xC3\xA9");
    ASSERT_EQ(library.OpenSoundCard("{eeee}", "", ""), 0);
    char playback[255] = {};
    library.GetDeviceNames(playback, nullptr, nullptr);
    EXPECT_STREQ(playback,
                 "ZBoty \xC9"
                 "cran");
    // Fragments are decoded from UTF-8 before the match.
    EXPECT_EQ(library.FindEndpoint("{EEEE}\xC3\xA9\xC3\xA9", DataFlow::kPlayback), 0);
}

// A friendly name longer than the caller's buffer (a sink's description can be of any length)
// is cut at 254 bytes and its terminator; the bytes past the buffer stay untouched.
TEST_F(Library, LongFriendlyNamesAreCutToTheCallersBuffer) {
    const std::u16string longName(400, u'n');
    platform.playback.push_back(std::make_shared<FakeEndpoint>(u"pulse:sink:{FFFF}", longName,
                                                               headphoneVolume, CardGraph().Topology()));
    platform.capture.push_back(
        std::make_shared<FakeEndpoint>(u"pulse:source:{FFFF}", longName, micVolume, CardGraph().Topology()));
    using Describe = std::int32_t (EndpointLibrary::*)(std::uint32_t, char*, char*);
    // Both describing functions share one signature, so a member pointer runs the same checks on
    // each. Index 2 is the long-named endpoint just appended to either list.
    for (const Describe describe : {&EndpointLibrary::GetPlayBackDevice, &EndpointLibrary::GetRecordDevice}) {
        std::vector<char> name(255 + 64, '#');
        char id[255] = {};
        ASSERT_EQ((library.*describe)(2, name.data(), id), 0);
        EXPECT_EQ(std::string(name.data()), std::string(254, 'n'));
        // Index 254 holds the terminator, so the 64 marker bytes from index 255 on must be
        // unchanged.
        EXPECT_EQ(std::string(name.begin() + 255, name.end()), std::string(64, '#'));
    }
    // Exactly the size the library's own name buffers have: the sanitizer build checks it.
    char name[255];
    char id[255];
    ASSERT_EQ(library.GetPlayBackDevice(2, name, id), 0);
    EXPECT_EQ(std::strlen(name), 254u);
}

TEST_F(Library, DefaultDevicesOpenTheCaptureAsMicWhenItsNameSaysSo) {
    platform.defaultPlayback = 1;
    platform.defaultCapture = 1;
    // The capture endpoint fills one path, picked by its name: Front Microphone goes to the mic
    // and leaves the line buffer as it was, and Line In, further down, goes to the line.
    EXPECT_EQ(library.OpenDefaultDevices(), 0);
    char playback[255] = {}, line[255] = "none", mic[255] = {};
    library.GetDeviceNames(playback, line, mic);
    EXPECT_STREQ(playback, "Headphones");
    EXPECT_STREQ(mic, "Front Microphone");
    EXPECT_STREQ(line, "none");
    EXPECT_TRUE(library.State().micVolume);
    EXPECT_FALSE(library.State().lineVolume);

    library.CloseSoundCard();
    platform.defaultCapture = 0;
    EXPECT_EQ(library.OpenDefaultDevices(), 0);
    library.GetDeviceNames(playback, line, mic);
    EXPECT_STREQ(line, "Line In");
    // The mic buffer still holds the name from the first round, so the state is checked to show
    // that the mic path is now empty.
    EXPECT_TRUE(library.State().lineVolume);
    EXPECT_FALSE(library.State().micVolume);
}

TEST_F(Library, DefaultDevicesWithoutCaptureEndpointsStillOpenThePlayback) {
    platform.capture.clear();
    // Here 1 stands for the missing capture device, unlike in OpenSoundCard, where 1 means that
    // playback failed. The speakers are open and read 10 percent.
    EXPECT_EQ(library.OpenDefaultDevices(), 1);
    EXPECT_EQ(library.Levels().GetMasterVolume(status), 10);
    EXPECT_EQ(status, 0);
}

TEST_F(Library, VirtualSlotLivesApartFromOpenAndClose) {
    EXPECT_EQ(library.OpenVirtual_1("beef"), 0);
    EXPECT_TRUE(library.State().isOpen);
    // Closing the card must not touch the virtual slot: the headphones still take 25 percent,
    // which is 20*log10(0.25) or about -12.04 dB.
    library.CloseSoundCard();
    EXPECT_EQ(library.Levels().SetVirtualVolume(25, status), 25);
    EXPECT_EQ(status, 0);
    float db = 0;
    headphoneVolume->GetChannelLevel(0, db);
    EXPECT_NEAR(db, -12.04f, 0.01f);
    EXPECT_EQ(library.CloseVirtual_1(), 0);
    // An empty virtual slot gives status 1 even though the card is closed, where the master volume
    // would give 3.
    library.Levels().GetVirtualVolume(status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(library.OpenVirtual_1("{nothing}"), 1);
}

}  // namespace
}  // namespace tarvi::test
