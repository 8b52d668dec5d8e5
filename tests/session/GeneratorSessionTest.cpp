/*
 * Sends requests to a generator session and compares what then stands in the generator's tone
 * table, on the recording page and in the reported state. A Rig carries all of these from one call
 * to the next, so inside a test the order of the calls matters: a stop, an edit or a hold decides
 * what the following request may do. Refusals are checked twice over, by their exact text and by
 * what they left unchanged. The last test needs no session, since it covers only the step before
 * it, in which JSON text becomes a request or an error.
 */
#include <gtest/gtest.h>

#include "session/SessionRig.h"

#include <cmath>
#include <vector>

#include "common/StrictJson.h"
#include "engine/MeterBinGrid.h"

namespace qm::session {
namespace {

using namespace test;
using measure::ToneRequest;

TEST(GeneratorSession, PlaysTheExactFrequencyAsked) {
    for (const double hz : {1000.4, 997.0, 20.0, 23999.0 / 2.0}) {
        SCOPED_TRACE(hz);
        // A new Rig for each frequency keeps the tone of the previous pass from standing in for
        // one that was not set.
        Rig rig;
        const GeneratorAnswer answer =
            rig.session.Apply(Playing({Tone(hz)}), 48000, InstrumentUser::kRemoteRequest);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(rig.generator.generatorRunning);
        EXPECT_EQ(rig.generator.toneCount, 1);
        // Exact equality is meant: the number asked for has to reach the table without rounding or
        // a move to a bin.
        EXPECT_EQ(rig.generator.tones[0].frequency, hz);
        // What comes out: ten seconds hold 10004 periods of 1000.4 Hz, not 10000.
        const double measured = RisingCrossingFrequency(rig.Render(480000), 48000.0);
        // Over ten seconds one crossing too many or too few shifts the result by about 0.1 Hz, a
        // thousand times this tolerance, so the periods have to be counted right as well.
        EXPECT_NEAR(measured, hz, 1e-4);
        // The page is shown the tone as asked, and the state reports it.
        ASSERT_EQ(rig.view.shownTones.size(), 1U);
        EXPECT_EQ(rig.view.shownTones[0].startHz, hz);
        EXPECT_TRUE(rig.view.shownPlaying);
        EXPECT_EQ(rig.session.state().tones.at(0).startHz, hz);
        EXPECT_TRUE(rig.session.state().running);
    }
}

// Each refusal names the field and the range at the rate, and changes nothing.
TEST(GeneratorSession, RefusesWhatCannotPlayAtTheRateNamingTheFieldAndRange) {
    struct Case {
        std::vector<ToneRequest> tones;
        std::int32_t rate;
        std::string error;  // empty: it plays
    };
    // The range includes its lower end and excludes its upper one: 20 Hz plays, while at 32000 Hz
    // a tone of 16000 is refused and one of 15999.9 plays. The index in the message is that of the
    // tone at fault, so a good first tone with a bad second one gives tones[1].
    const std::vector<Case> cases = {
        {{Tone(10.0)},
         48000,
         "tones[0].start: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
        {{Tone(19.99)},
         44100,
         "tones[0].start: must lie from 20 to below 22050 Hz (half the rate of 44100 Hz)"},
        {{Tone(20.0)}, 44100, ""},
        {{Tone(16000.0)},
         32000,
         "tones[0].start: must lie from 20 to below 16000 Hz (half the rate of 32000 Hz)"},
        {{Tone(15999.9)}, 32000, ""},
        {{Tone(1000.0), Tone(4000.0)},
         8000,
         "tones[1].start: must lie from 20 to below 4000 Hz (half the rate of 8000 Hz)"},
        {{Tone(1000.0, 500, 30000.0)},
         48000,
         "tones[0].end: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
        {{Tone(1000.0, 500, 20000.0)}, 48000, ""},
        // A fixed tone's end frequency does not play.
        {{[] {
             // Set by hand because Tone() copies the start into the end when there is no sweep
             // time. With 90000 Hz there, the case shows that the end is checked only for a tone
             // that sweeps.
             ToneRequest tone = Tone(1000.0);
             tone.endHz = 90000.0;
             return tone;
         }()},
         48000,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Rig rig;
        // A starting level that differs from the one requested makes a half-applied request
        // visible: -3.0 dB would turn -600 into -300 even if the tones were refused.
        rig.view.level = -600;
        measure::GeneratorRequest request = Playing(c.tones);
        request.levelDb = -3.0;
        const GeneratorAnswer answer = rig.session.Apply(request, c.rate, InstrumentUser::kPlanStep);
        EXPECT_EQ(answer.ok, c.error.empty());
        EXPECT_EQ(answer.error(), c.error);
        // A refusal for the range carries no holder, which lets a caller tell it from an
        // instrument that is in use.
        EXPECT_FALSE(answer.holder);
        EXPECT_EQ(rig.generator.generatorRunning, c.error.empty());
        EXPECT_EQ(rig.view.level, c.error.empty() ? -300 : -600);  // nothing changed on a refusal
        // Check has to give the same text as Apply. It runs second, so for the accepted cases it
        // is also asked while the tones already play.
        EXPECT_EQ(rig.session.Check(request, c.rate).error(), c.error);
    }
}

TEST(GeneratorSession, AnotherUsersHoldRefusesWithItsName) {
    Rig rig;
    ASSERT_TRUE(rig.arbiter.Claim(InstrumentUser::kPathCheck));
    const GeneratorAnswer answer =
        rig.session.Apply(Playing({Tone(1000.0)}), 48000, InstrumentUser::kRemoteRequest);
    EXPECT_FALSE(answer);
    EXPECT_EQ(answer.holder, InstrumentUser::kPathCheck);
    EXPECT_EQ(answer.error(), "a check of the sound path uses the instrument now");
    EXPECT_FALSE(rig.generator.generatorRunning);
    // The hold covers the page's memory too, although clearing it plays nothing.
    EXPECT_FALSE(rig.session.ClearMemory(InstrumentUser::kRemoteRequest));
    rig.arbiter.Release(InstrumentUser::kPathCheck);
    // A plan's step that holds the instrument sets the generator itself.
    ASSERT_TRUE(rig.arbiter.Claim(InstrumentUser::kPlanStep));
    // Apply has to accept a user who already holds the instrument. Claiming it again would not do,
    // because the arbiter refuses a second claim even from the holder.
    EXPECT_TRUE(rig.session.Apply(Playing({Tone(1000.0)}), 48000, InstrumentUser::kPlanStep));
    // The hold outlasts the Apply made under it, so another user is still refused.
    EXPECT_FALSE(rig.session.Apply(Playing({Tone(1000.0)}), 48000, InstrumentUser::kRemoteRequest));
}

TEST(GeneratorSession, APairPlaysWithoutTouchingTheMemory) {
    Rig rig;
    // One stored entry is the mark to compare with: if playing a pair stored its tones, or cleared
    // the memory first, the count would no longer be 1 after the runs.
    rig.view.entries = {{Tone(100.0), false}};
    for (int run = 0; run < 10; ++run) {  // as often as a plan runs
        ASSERT_TRUE(
            rig.session.Apply(Playing({Tone(440.0), Tone(3000.0)}), 48000, InstrumentUser::kRemoteRequest));
    }
    EXPECT_EQ(rig.view.entries.size(), 1U);
    EXPECT_EQ(rig.generator.toneCount, 2);
    EXPECT_EQ(rig.generator.tones[0].frequency, 440.0);
    EXPECT_EQ(rig.generator.tones[1].frequency, 3000.0);
    EXPECT_EQ(rig.session.source(), SignalSource::kTones);
    EXPECT_EQ(rig.session.state().tones.size(), 2U);
}

TEST(GeneratorSession, PlaysTheEntriesOfTheMemoryAskedFor) {
    Rig rig;
    rig.view.entries = {{Tone(100.0), false}, {Tone(200.0, 1000, 400.0), false}, {Tone(300.0), true}};
    measure::GeneratorRequest request;
    // Entries are numbered from 1 and play in the order given: entry 3 becomes tones[0] at 300 Hz,
    // and entry 2, the sweep, becomes tones[1].
    request.memory = std::vector<std::int32_t>{3, 2};
    request.running = true;
    ASSERT_TRUE(rig.session.Apply(request, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_EQ(rig.view.shownEntries, (std::vector<std::int32_t>{3, 2}));
    EXPECT_EQ(rig.generator.toneCount, 2);
    EXPECT_EQ(rig.generator.tones[0].frequency, 300.0);
    EXPECT_TRUE(rig.generator.tones[1].sweeping);
    EXPECT_EQ(rig.generator.tones[1].endFrequency, 400.0);
    // The timer drives the sweep, so one sweeping tone is enough to need it; the stop further down
    // has to switch it off again.
    EXPECT_TRUE(rig.generator.HiTimer1.Enabled());
    const GeneratorState state = rig.session.state();
    ASSERT_EQ(state.tones.size(), 2U);
    EXPECT_EQ(state.tones[1].sweepMs, 1000);
    // Not cleared while it plays; cleared once stopped.
    EXPECT_EQ(rig.session.ClearMemory(InstrumentUser::kRemoteRequest).error(),
              "the signal memory plays now: stop it first");
    measure::GeneratorRequest stop;
    stop.running = false;
    ASSERT_TRUE(rig.session.Apply(stop, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_FALSE(rig.generator.HiTimer1.Enabled());
    EXPECT_TRUE(rig.session.ClearMemory(InstrumentUser::kRemoteRequest));
    EXPECT_TRUE(rig.view.entries.empty());

    struct Case {
        std::vector<std::int32_t> entries;
        std::string error;
    };
    // In the messages, memory[i] is the place in the request, counted from 0, while the entry is
    // numbered from 1. So {1, 1} fails at memory[1], where entry 1 comes the second time, and {2}
    // fails at memory[0] because entry 2 holds 30000 Hz.
    rig.view.entries = {{Tone(100.0), false}, {Tone(30000.0), false}};
    for (const Case& c : std::vector<Case>{
             {{3}, "memory[0]: the signal memory holds 2 entries"},
             {{1, 1}, "memory[1]: entry 1 is given twice"},
             {{2},
              "memory[0]: entry 2's start frequency must lie from 20 to below 24000 Hz (half the rate of "
              "48000 Hz)"}}) {
        // The request still says running, so one wrongly accepted would start the generator and
        // fail the check below.
        request.memory = c.entries;
        EXPECT_EQ(rig.session.Apply(request, 48000, InstrumentUser::kRemoteRequest).error(), c.error);
        EXPECT_FALSE(rig.generator.generatorRunning);
    }
}

TEST(GeneratorSession, RunningAloneStopsAndStartsWhatIsSet) {
    Rig rig;
    measure::GeneratorRequest set;
    // Tones given with running off are kept as the signal to play, and the later request that
    // holds nothing but "running" starts them.
    set.tones = std::vector{Tone(1000.4)};
    set.running = false;
    ASSERT_TRUE(rig.session.Apply(set, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_FALSE(rig.generator.generatorRunning);
    EXPECT_EQ(rig.session.state().tones.at(0).startHz, 1000.4);
    measure::GeneratorRequest start;
    start.running = true;
    ASSERT_TRUE(rig.session.Apply(start, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_EQ(rig.generator.tones[0].frequency, 1000.4);
    // Once the person edits the page's current signal, "running" plays that.
    rig.session.Apply(Running(false), 48000, InstrumentUser::kRemoteRequest);
    rig.view.current = Tone(10.0);
    ASSERT_TRUE(
        rig.session.EditCurrentSignal(rig.view.current, SignalEdit::kStart, 48000, InstrumentUser::kPerson));
    // The 10 Hz edit was accepted because nothing played; its frequency is judged only now. The
    // error names "running", the one field this request has.
    EXPECT_EQ(
        rig.session.Apply(start, 48000, InstrumentUser::kRemoteRequest).error(),
        "running: the generator page's current signal cannot play: its start frequency must lie from 20 to "
        "below 24000 Hz (half the rate of 48000 Hz)");
    // Only the page changes here, with no edit reported to the session, so the start has to read
    // the current signal from the page anew.
    rig.view.current = Tone(2000.0);
    ASSERT_TRUE(rig.session.Apply(start, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_EQ(rig.generator.tones[0].frequency, 2000.0);
    EXPECT_EQ(rig.session.source(), SignalSource::kCurrent);
}

TEST(GeneratorSession, FixedTonesPlayOnTheMeterBinsWhenAsked) {
    Rig rig;
    measure::GeneratorRequest request = Playing({Tone(1000.0), Tone(300.0, 2000, 600.0)});
    request.meterBins = true;
    request.levelDb = -6.25;
    request.dither = true;
    ASSERT_TRUE(rig.session.Apply(request, 48000, InstrumentUser::kRemoteRequest));
    EXPECT_TRUE(rig.view.meterBins);
    // The page takes its level in hundredths of a dB, so -6.25 dB arrives as -625.
    EXPECT_EQ(rig.view.level, -625);
    EXPECT_TRUE(rig.view.dither);
    // The even bin of the 2048-frame block nearest 1000 Hz: a whole number of periods per block.
    const double binHz = rig.generator.tones[0].frequency;
    EXPECT_EQ(binHz, engine::NearestMeterBinFrequency(1000.0, 48000));
    // Bins lie 48000 / 2048 = 23.4375 Hz apart, which puts 1000 Hz at 42.67, between two of them,
    // so this tone has to move. The remainder is the distance to the nearest whole number, and
    // rounding to either side of it passes.
    EXPECT_NEAR(std::remainder(binHz * 2048.0 / 48000.0, 1.0), 0.0, 1e-9);
    EXPECT_EQ(rig.generator.tones[1].frequency, 300.0);  // a sweep starts where it was asked
    // Off again: the fixed tone moves back to what was asked while it plays.
    measure::GeneratorRequest off;
    off.meterBins = false;
    ASSERT_TRUE(rig.session.Apply(off, 48000, InstrumentUser::kRemoteRequest));
    // This works only if the session keeps the frequency asked for apart from the one played; the
    // bin's frequency alone could not give 1000 back.
    EXPECT_EQ(rig.generator.tones[0].frequency, 1000.0);
    const GeneratorState state = rig.session.state();
    // The second request named neither level nor dither, and a field left out keeps its setting.
    EXPECT_EQ(state.levelDb, -6.25);
    EXPECT_TRUE(state.dither);
    EXPECT_FALSE(state.meterBins);
}

// The reader checks what can be judged without a page: the count, whole numbers from 1 to 8, and
// no tones beside them. Entry 5 passes here with no memory at all; whether the memory holds it,
// and whether one is given twice, is left to the session.
TEST(GeneratorRequestReader, ReadsTheMemoryEntriesToPlay) {
    const auto read = [](const char* text) {
        return measure::ReadGeneratorRequest(nlohmann::json::parse(text), "");
    };
    EXPECT_EQ(read(R"({"memory": [2, 5]})").memory, (std::vector<std::int32_t>{2, 5}));
    struct Case {
        const char* body;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"memory": []})", "memory: must hold 1 to 8 entries"},
             {R"({"memory": [0]})", "memory[0]: must be an entry of the signal memory, from 1 to 8"},
             {R"({"memory": [1, 2.5]})", "memory[1]: must be an entry of the signal memory, from 1 to 8"},
             {R"({"tones": [{"start": 1000}], "memory": [1]})",
              "memory: must not be given with tones: play either"},
         }) {
        try {
            read(c.body);
            // Reached only if the reader did not throw; the failure is recorded and the remaining
            // bodies are still tried.
            ADD_FAILURE() << c.body;
        } catch (const JsonFieldError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace qm::session
