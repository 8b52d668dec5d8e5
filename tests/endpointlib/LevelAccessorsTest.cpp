// The level accessors on controls held in a LibraryState: percent mapping, statuses and the
// write-back.
#include "endpointlib/LevelAccessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FakePlatform.h"
#include "endpointlib/LevelMapping.h"

namespace tarvi::test {
namespace {

// Checks the conversion between percent and decibels, then the accessors that apply it to fake
// controls. The accessors work on a LibraryState they refer to, so a test places or omits controls
// there, calls an accessor, and inspects the fake directly. Results come back on two paths, a
// return value and a status: 0 for success, 1 for an absent control, 3 for a library that is not
// open, and 2 for most refused writes. The closing test changes levels first and then restores the
// recorded startup values, because a write-back onto untouched controls would prove little.
TEST(PercentToDb, IsAnAmplitudeRatioWithZeroTakenAsOne) {
    EXPECT_FLOAT_EQ(PercentToDb(100), 0.0f);
    EXPECT_NEAR(PercentToDb(50), -6.0206f, 1e-4f);
    EXPECT_FLOAT_EQ(PercentToDb(1), -40.0f);
    EXPECT_FLOAT_EQ(PercentToDb(0), -40.0f);
}

// The second argument is the top of the range, and the percentage is the amplitude ratio to that
// top. For -26 dB under a top of -6 dB the difference is -20 dB, a ratio of 0.1, which reads 10.
TEST(DbToPercent, TruncatesAndSaturates) {
    EXPECT_EQ(DbToPercent(PercentToDb(50), 0.0f), 50);
    // A percentage need not survive the round trip: 48 becomes about -6.375 dB, comes back just
    // under 48 in single precision, and is cut to 47.
    EXPECT_EQ(DbToPercent(PercentToDb(48), 0.0f), 47);
    EXPECT_EQ(DbToPercent(-26.0f, -6.0f), 10);
    // 10^-2 in single precision lies just below 0.01, so 40 dB below the top reads 0.
    EXPECT_EQ(DbToPercent(-46.0f, -6.0f), 0);
    EXPECT_EQ(DbToPercent(-200.0f, 0.0f), 0);
    // 400 dB is a ratio of 10^20, far beyond 32 bits, so the result stops at the largest int32
    // instead of overflowing. The NaN below has no ratio at all and reads 0.
    EXPECT_EQ(DbToPercent(400.0f, 0.0f), 2147483647);
    EXPECT_EQ(DbToPercent(std::nanf(""), 0.0f), 0);
}

// An open library with the volume, play-level and play-mute controls present. The fixture keeps
// its own pointers to the fakes, so a test can make one refuse a call or read it without going
// through the accessors.
class Levels : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without this the accessors would stop at status 3 before reaching a control.
        state.isOpen = true;
        state.playbackVolume = playback;
        state.micVolume = mic;
        state.lineVolume = line;
        state.linePlayLevel = linePlay;
        state.micPlayLevel = micPlay;
        state.linePlayMute = lineMute;
        state.micPlayMute = micMute;
    }
    static float Channel(EndpointVolume& v, std::uint32_t ch) {
        float db = 0;
        v.GetChannelLevel(ch, db);
        return db;
    }
    static float Master(EndpointVolume& v) {
        float db = 0;
        v.GetMasterLevel(db);
        return db;
    }
    static float Level(LevelControl& c, std::uint32_t ch = 0) {
        float db = 0;
        c.GetLevel(ch, db);
        return db;
    }

    // Playback tops at 0 dB, while the record and part ranges below top at +10 and +12 dB, so a
    // mapping that ignored the top of the range would show. The start of -10 dB lets a test see
    // that a refused write changed nothing.
    std::shared_ptr<FakeVolume> playback =
        std::make_shared<FakeVolume>(2, DbRange{-96.0f, 0.0f, 0.5f}, -10.0f);
    std::shared_ptr<FakeVolume> mic = std::make_shared<FakeVolume>(1, DbRange{-60.0f, 10.0f, 0.5f}, 0.0f);
    std::shared_ptr<FakeVolume> line = std::make_shared<FakeVolume>(2, DbRange{-60.0f, 10.0f, 0.5f}, 0.0f);
    std::shared_ptr<FakeLevel> linePlay = std::make_shared<FakeLevel>(2, DbRange{-34.5f, 12.0f, 1.5f}, 0.0f);
    std::shared_ptr<FakeLevel> micPlay = std::make_shared<FakeLevel>(2, DbRange{-34.5f, 12.0f, 1.5f}, 0.0f);
    std::shared_ptr<FakeSwitch> lineMute = std::make_shared<FakeSwitch>(false);
    std::shared_ptr<FakeSwitch> micMute = std::make_shared<FakeSwitch>(false);
    // The state must be declared before the accessors that are built on it. SetUp fills it after
    // both exist, which works because the accessors look controls up in the state when called.
    LibraryState state;
    LevelAccessors levels{state};
    // No accessor call here is expected to give -1, so a status left unwritten shows up.
    std::int32_t status = -1;
};

TEST_F(Levels, MasterVolumeSetsEveryChannelAndReadsBackTruncated) {
    EXPECT_EQ(levels.SetMasterVolume(100, status), 100);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(Channel(*playback, 0), 0.0f);
    EXPECT_FLOAT_EQ(Channel(*playback, 1), 0.0f);
    levels.SetMasterVolume(0, status);
    // Zero percent goes to the bottom of the range, not to the -40 dB that PercentToDb gives for
    // 0.
    EXPECT_FLOAT_EQ(Channel(*playback, 1), -96.0f);
    levels.SetMasterVolume(50, status);
    EXPECT_NEAR(Channel(*playback, 1), -6.02f, 0.01f);
    EXPECT_EQ(levels.GetMasterVolume(status), 50);
    levels.SetMasterVolume(48, status);
    EXPECT_EQ(levels.GetMasterVolume(status), 47);
    EXPECT_EQ(status, 0);
}

TEST_F(Levels, PartLevelsAreRelativeToTheTopOfTheirRange) {
    EXPECT_EQ(levels.SetLinePlayBack(50, status), 50);
    // Half amplitude is 6.02 dB below the top of +12 dB, so the part is set to about 5.98 dB.
    EXPECT_NEAR(Level(*linePlay, 1), 12.0f - 6.02f, 0.01f);
    EXPECT_EQ(levels.GetLinePlayBack(status), 50);
    EXPECT_EQ(levels.SetLinePlayBack(0, status), 0);
    // Treating 0 as 1 % would give 12 - 40 = -28 dB, which this range could hold. The bottom of
    // -34.5 dB shows that zero is handled separately.
    EXPECT_FLOAT_EQ(Level(*linePlay), -34.5f);
}

TEST_F(Levels, RecordLevelsAtZeroDiffer) {
    EXPECT_EQ(levels.SetLineRecordVolume(0, status), 0);
    EXPECT_EQ(status, 0);
    // Line recording does take 0 as 1 %, which is 40 dB below its top, or -30 dB. Microphone
    // recording, on the same range, goes to the bottom at -60 dB.
    EXPECT_FLOAT_EQ(Master(*line), 10.0f - 40.0f);
    EXPECT_EQ(levels.SetMicRecordVolume(0, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(Master(*mic), -60.0f);
    levels.SetMicRecordVolume(25, status);
    EXPECT_EQ(levels.GetMicRecordVolume(status), 25);
}

TEST_F(Levels, NothingIsClampedARefusalIsStatusTwo) {
    // 150 % is about +3.5 dB, above the playback top of 0 dB. The request is still returned as
    // given, so only the status tells the caller that the level stayed at -10 dB.
    EXPECT_EQ(levels.SetMasterVolume(150, status), 150);
    EXPECT_EQ(status, 2);
    EXPECT_FLOAT_EQ(Channel(*playback, 0), -10.0f);
    EXPECT_EQ(levels.SetMicRecordVolume(400, status), 400);
    EXPECT_EQ(status, 2);
    // The part accessors differ from the volume accessors here: a refused level returns 0, not the
    // requested percentage.
    EXPECT_EQ(levels.SetLinePlayBack(900, status), 0);
    EXPECT_EQ(status, 2);
}

TEST_F(Levels, MasterVolumeWithoutChannelsIsStatusTwo) {
    playback->noChannels = true;
    EXPECT_EQ(levels.SetMasterVolume(30, status), 30);
    EXPECT_EQ(status, 2);
}

TEST_F(Levels, RefusedMutesReportAsTheirAccessorsSay) {
    playback->setMuteResult = kFail;
    // The master mute reports a failed write as status 1, the code other accessors use for an
    // absent control. The line mute below reports the same failure as 2.
    EXPECT_EQ(levels.SetMasterMute(1, status), 0);
    EXPECT_EQ(status, 1);
    lineMute->setResult = kFail;
    levels.SetLinePlayBackMute(true, status);
    EXPECT_EQ(status, 2);
    // The microphone mute counts this one result as success, while a general failure still gives
    // 2. Since status holds 2 from the call before, the 0 also proves that it was written.
    micMute->setResult = kInvalidFunction;
    levels.SetMicPlayBackMute(true, status);
    EXPECT_EQ(status, 0);
    micMute->setResult = kFail;
    levels.SetMicPlayBackMute(false, status);
    EXPECT_EQ(status, 2);
}

TEST_F(Levels, MicPlayBackAcceptsInvalidFunctionLinePlayBackDoesNot) {
    // The same result code is given to both parts: the microphone level returns the request with
    // status 0, the line level returns 0 with status 2.
    micPlay->setResult = kInvalidFunction;
    EXPECT_EQ(levels.SetMicPlayBack(70, status), 70);
    EXPECT_EQ(status, 0);
    linePlay->setResult = kInvalidFunction;
    EXPECT_EQ(levels.SetLinePlayBack(70, status), 0);
    EXPECT_EQ(status, 2);
}

TEST_F(Levels, MissingControlsAreStatusOne) {
    LibraryState empty;
    // Open but holding no controls, so each call gets past the open check and fails on the control
    // itself.
    empty.isOpen = true;
    LevelAccessors none(empty);
    double db = 5.0;
    // The wrappers bring differing return types to one int32 that should be 0. The tone calls
    // return 1 on failure, hence the subtraction of 1 in their entries.
    const std::function<std::int32_t()> calls[] = {
        [&] { return none.GetMasterVolume(status); },
        [&] { return none.SetMasterVolume(40, status); },
        [&] { return static_cast<std::int32_t>(none.GetMasterMute(status)); },
        [&] { return none.SetMasterMute(1, status); },
        [&] { return none.GetLinePlayBack(status); },
        [&] { return none.SetLinePlayBack(40, status); },
        [&] { return static_cast<std::int32_t>(none.GetMicPlayBackMute(status)); },
        [&] { return none.SetMicPlayBackMute(true, status); },
        [&] { return static_cast<std::int32_t>(none.GetMicBoost(status)); },
        [&] { return none.SetMicBoost(true, status); },
        [&] { return none.GetNoMonitor(status); },
        [&] { return none.SetNoMonitor(true, status); },
        [&] { return none.GetMicRecordVolume(status); },
        [&] { return none.SetLineRecordVolume(40, status); },
        [&] { return none.GetVirtualVolume(status); },
        [&] { return none.SetVirtualMute(1, status); },
        [&] { return none.GetBass(db, status) - 1; },
        [&] { return none.SetTreble(3.0, status) - 1; },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // Reset for each call, or a status left by the previous one could pass for this one's.
        status = -1;
        EXPECT_EQ(calls[i](), 0) << "call " << i;
        EXPECT_EQ(status, 1) << "call " << i;
    }
    // GetBass clears its output even when it fails, so the initial 5.0 must be gone.
    EXPECT_EQ(db, 0.0);
}

TEST(ClosedLibrary, EveryLevelAccessorButTheVirtualOnesIsStatusThree) {
    LibraryState state;
    // Controls are present for some calls and absent for others, and both kinds must give 3: the
    // open check comes before the lookup of the control.
    state.virtualVolume = std::make_shared<FakeVolume>(2, DbRange{}, 0.0f);
    state.playbackVolume = std::make_shared<FakeVolume>(2, DbRange{}, -5.0f);
    state.bassLevel = std::make_shared<FakeLevel>(2, DbRange{-12, 12, 1}, 4.0f);
    LevelAccessors levels(state);
    std::int32_t status = -1;
    double db = 7.0;
    const std::function<std::int32_t()> calls[] = {
        [&] { return levels.GetMasterVolume(status); },
        [&] { return levels.SetMasterVolume(40, status); },
        [&] { return static_cast<std::int32_t>(levels.GetMasterMute(status)); },
        [&] { return levels.SetMasterMute(1, status); },
        [&] { return levels.GetMicPlayBack(status); },
        [&] { return levels.SetMicPlayBack(40, status); },
        [&] { return static_cast<std::int32_t>(levels.GetLinePlayBackMute(status)); },
        [&] { return levels.SetLinePlayBackMute(true, status); },
        [&] { return static_cast<std::int32_t>(levels.GetMicBoost(status)); },
        [&] { return levels.SetNoMonitor(true, status); },
        [&] { return levels.GetNoMonitor(status); },
        [&] { return levels.SetMicRecordVolume(10, status); },
        [&] { return levels.GetLineRecordVolume(status); },
        [&] { return levels.GetBass(db, status) - 1; },
        [&] { return levels.SetBass(1.0, status) - 1; },
        [&] { return levels.GetMidRange(db, status) - 1; },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        status = -1;
        EXPECT_EQ(calls[i](), 0) << "call " << i;
        EXPECT_EQ(status, 3) << "call " << i;
    }
    EXPECT_EQ(db, 0.0);
    float master = 0;
    state.playbackVolume->GetMasterLevel(master);
    // The SetMasterVolume(40) above must have stopped before writing, so the level is still the
    // initial one.
    EXPECT_FLOAT_EQ(master, -5.0f);
    double lo = 1, hi = 1, step = 1;
    // GetEQRange returns its status directly and clears all three outputs on failure.
    EXPECT_EQ(levels.GetEQRange(lo, hi, step), 3);
    EXPECT_EQ(lo + hi + step, 0.0);

    // The virtual volume and mute work with the library closed, as long as their control is
    // present.
    EXPECT_EQ(levels.SetVirtualVolume(50, status), 50);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(levels.GetVirtualVolume(status), 50);
    EXPECT_EQ(levels.SetVirtualMute(1, status), 0);
    EXPECT_TRUE(levels.GetVirtualMute(status));
    EXPECT_EQ(status, 0);
}

TEST(ToneControls, EqRangeComesFromTheFirstPresentToneControl) {
    LibraryState state;
    state.isOpen = true;
    LevelAccessors levels(state);
    double lo = 0, hi = 0, step = 0;
    EXPECT_EQ(levels.GetEQRange(lo, hi, step), 1);
    // The controls are added in reverse order of precedence, so each addition must displace the
    // range reported before it: treble, then midrange, then bass.
    state.trebleLevel = std::make_shared<FakeLevel>(2, DbRange{-6, 6, 0.5f}, 0.0f);
    EXPECT_EQ(levels.GetEQRange(lo, hi, step), 0);
    EXPECT_EQ(lo, -6.0);
    EXPECT_EQ(hi, 6.0);
    EXPECT_EQ(step, 0.5);
    state.midrangeLevel = std::make_shared<FakeLevel>(2, DbRange{-9, 9, 1}, 0.0f);
    EXPECT_EQ(levels.GetEQRange(lo, hi, step), 0);
    EXPECT_EQ(hi, 9.0);
    state.bassLevel = std::make_shared<FakeLevel>(2, DbRange{-12, 12, 1.5f}, 0.0f);
    EXPECT_EQ(levels.GetEQRange(lo, hi, step), 0);
    EXPECT_EQ(lo, -12.0);
    EXPECT_EQ(step, 1.5);
}

TEST(ToneControls, LevelsAreDecibelsOnEveryChannel) {
    LibraryState state;
    state.isOpen = true;
    auto bass = std::make_shared<FakeLevel>(2, DbRange{-12, 12, 1.5f}, 0.0f);
    state.bassLevel = bass;
    LevelAccessors levels(state);
    std::int32_t status = -1;
    // Tone values are plain decibels with no percent mapping, so 4.5 is written and read back
    // unchanged. The tone setters return 0 for success and 1 for failure, unlike the volume
    // setters, which return the level.
    EXPECT_EQ(levels.SetBass(4.5, status), 0);
    EXPECT_EQ(status, 0);
    float right = 0;
    bass->GetLevel(1, right);
    EXPECT_FLOAT_EQ(right, 4.5f);
    double db = 0;
    EXPECT_EQ(levels.GetBass(db, status), 0);
    EXPECT_EQ(db, 4.5);
    // 20 dB is above the +12 dB top and is refused, not limited to 12.
    EXPECT_EQ(levels.SetBass(20.0, status), 1);
    EXPECT_EQ(status, 2);
}

// The levels go back as the dB values found, not through the truncating percent mapping:
// levels below -40 dB, between two percent steps, and on ranges that do not top at 0 dB.
TEST_F(Levels, RestoreWritesTheStartupLevelsBackExactly) {
    state.startup.masterDb = -41.94f;  // below what any percentage sets
    state.startup.masterMute = 1;
    state.startup.linePlayDb = -6.37f;  // a range topping at +12 dB
    state.startup.linePlayMuted = 1;
    state.startup.micPlayDb = -25.91f;
    state.startup.micRecordDb = -50.0f;
    // Through percentages this would be lost: 46.12 dB below the top of +10 dB is under 1 %, reads
    // 0, and would be written back as -30 dB.
    state.startup.lineRecordDb = -36.12f;
    auto bass = std::make_shared<FakeLevel>(2, DbRange{-12, 12, 1.5f}, 0.0f);
    auto noMonitor = std::make_shared<FakeSwitch>(false);
    state.bassLevel = bass;
    state.noMonitor = noMonitor;
    state.startup.bassDb = -4.5f;
    state.startup.noMonitorOn = 1;
    std::int32_t status = 0;
    // Moves three controls away from their recorded values, so the restore has real changes to
    // undo.
    levels.SetMasterVolume(80, status);
    levels.SetLinePlayBack(48, status);
    levels.SetMicRecordVolume(100, status);
    levels.RestoreStartupLevels();
    // Both the master level and a single channel are read, since the restored value has to reach
    // the channels too.
    EXPECT_FLOAT_EQ(Master(*playback), -41.94f);
    EXPECT_FLOAT_EQ(Channel(*playback, 1), -41.94f);
    bool on = false;
    playback->GetMute(on);
    EXPECT_TRUE(on);
    EXPECT_FLOAT_EQ(Level(*linePlay, 0), -6.37f);
    EXPECT_FLOAT_EQ(Level(*linePlay, 1), -6.37f);
    EXPECT_FLOAT_EQ(Level(*micPlay, 1), -25.91f);
    lineMute->GetState(on);
    EXPECT_TRUE(on);
    EXPECT_FLOAT_EQ(Master(*mic), -50.0f);
    EXPECT_FLOAT_EQ(Master(*line), -36.12f);
    EXPECT_FLOAT_EQ(Level(*bass, 1), -4.5f);
    noMonitor->GetState(on);
    EXPECT_TRUE(on);
}

}  // namespace
}  // namespace tarvi::test
