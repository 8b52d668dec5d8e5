// Test plans: reading them strictly, judging limits, the step lines and the JUnit report as a
// CI reader (Python's xml.etree) sees it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "common/StrictJson.h"
#include "plans/JUnitXml.h"
#include "plans/PlanResults.h"
#include "plans/PlanValues.h"
#include "plans/TestPlan.h"
#include "support/StrictJson.h"

namespace qm::measure {
namespace {

// Plan texts go through ReadTestPlan, which returns a TestPlan or throws a PlanError whose text
// names the faulty step and key. Limits, read from a plan or built by hand, go to JudgeLimit with
// the values or sweep rows of a step, and the results fill StepResults that are written out by
// StepResultJson and JUnitXml. The tests share no changing state: kFullPlan feeds the reading and
// fuzz tests, and RunWithEveryOutcome builds a fresh run for the report tests. The XML tests write
// the report to a temporary file and start python3 or xmllint on it, so both programs must be
// installed. A bounded run of random edits closes the set, checking that PlanError is the only
// exception the reader lets out.
constexpr const char* kFullPlan = R"({
  "name": "Amplifier A",
  "steps": [
    {"name": "THD at 1 kHz", "generator": {"tones": [{"type": "sine", "start": 1000}], "level": -6,
      "running": true}, "settle_s": 0.5, "measure": "readings",
     "limits": [{"reading": "left.thd_percent", "max": 0.01}, {"reading": "right.snr_db", "min": 90},
                {"reading": "left.settled", "equals": true}]},
    {"name": "Path", "measure": "check-path", "limits": [{"reading": "bit_exact", "equals": true}]},
    {"name": "Response", "measure": "sweep-frequency",
     "sweep": {"from": 100, "to": 10000, "points_per_octave": 1, "level_dbfs": -20},
     "limits": [{"column": "thd_percent", "channel": "left", "from_hz": 20, "to_hz": 20000, "max": 0.05}]},
    {"name": "Levels", "measure": "sweep-level", "sweep": {"kind": "level", "frequency": 997, "from": -40,
      "to": -20, "step": 10}}
  ]})";

// Follows kFullPlan field by field, including what the reader fills in for keys the text leaves
// out: the end frequency of a tone, the settling time of a step, the dither of a generator.
TEST(TestPlan, ReadsEveryPartOfAPlan) {
    const TestPlan plan = ReadTestPlan(kFullPlan);
    EXPECT_EQ(plan.name, "Amplifier A");
    ASSERT_EQ(plan.steps.size(), 4u);
    const PlanStep& thd = plan.steps[0];
    EXPECT_EQ(thd.measure, StepMeasure::kReadings);
    EXPECT_DOUBLE_EQ(thd.settleSeconds, 0.5);
    ASSERT_TRUE(thd.generator && thd.generator->tones);
    EXPECT_EQ(thd.generator->tones->at(0).endHz, 1000.0);  // the start frequency when left out
    EXPECT_EQ(thd.generator->levelDb, -6.0);
    // A generator setting the plan does not mention stays empty instead of taking a value, so a
    // later stage can tell "not given" from "given".
    EXPECT_FALSE(thd.generator->dither.has_value());
    ASSERT_EQ(thd.limits.size(), 3u);
    // Limits are variants, and std::get throws on the wrong alternative. Each of these lines
    // therefore checks the kind of the limit as well as its number.
    EXPECT_EQ(std::get<ReadingLimit>(thd.limits[1]).min, 90.0);
    EXPECT_EQ(std::get<bool>(*std::get<ReadingLimit>(thd.limits[2]).equals), true);
    // The "Path" step gives no "settle_s", so this pins the default of one second; the first step
    // overrides it with 0.5.
    EXPECT_EQ(plan.steps[1].settleSeconds, 1.0);
    const auto& sweep = std::get<FrequencySweepSettings>(plan.steps[2].sweep->settings);
    EXPECT_EQ(sweep.pointsPerOctave, 1);
    // The channel name "left" is stored as index 0, the same index the sweep rows carry, so a
    // limit and a row can be compared directly.
    EXPECT_EQ(std::get<RowLimit>(plan.steps[2].limits[0]).channel, 0);
    EXPECT_EQ(std::get<LevelSweepSettings>(plan.steps[3].sweep->settings).stepDb, 10.0);
}

// Each case is a plan with something wrong and a part of the message it must produce. Steps are
// counted from 1 in the words and from 0 in the key path, so the second step reads as "step 2 ...
// steps[1]".
TEST(TestPlan, ABrokenPlanNamesTheStepAndTheKey) {
    struct Case {
        const char* plan;
        // Only a fragment of the message, looked for anywhere in it, so the wording around it may
        // change without touching the table.
        const char* message;
    };
    // Some cases also fix which fault is reported first: with no steps and an unknown "extra" key,
    // the missing steps win, and the unknown key is named only once a step is there. A number too
    // large for a double, such as 1e999, and a byte that is not UTF-8 both count as "not JSON",
    // not as a bad field.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"name\": \"p\", \"steps\": [] } x", "not JSON"},
        {"[1]", "must be an object"},
        {R"({"name": "p", "name": "q", "steps": []})", "key \"name\" given twice"},
        {R"({"name": "", "steps": []})", "key \"name\": a plan needs a name"},
        {R"({"name": "p", "steps": []})", "a plan needs at least one step"},
        {R"({"name": "p", "steps": [], "extra": 1})", "at least one step"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}], "extra": 1})",
         "key \"extra\": is not a field here"},
        {R"({"name": "p", "steps": [{"name": "a"}]})",
         "step 1 (\"a\"), key \"steps[0].measure\": must be given"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "read"}]})",
         "steps[0].measure\": must be one of"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}, {"measure": "readings"}]})",
         "step 2, key \"steps[1].name\": a step needs a name"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "settle_s": "1"}]})",
         "steps[0].settle_s\": must be a number"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "settle_s": -1}]})",
         "steps[0].settle_s\": must lie from 0 to 3600"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "generator": {"level": 3}}]})",
         "steps[0].generator.level\": must lie from -70 to 0"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "generator": {"tones": []}}]})",
         "steps[0].generator.tones\": must hold 1 to 8 tones"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "generator": {"tones": [{"type": "noise"}]}}]})",
         "steps[0].generator.tones[0].type\": must be one of"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "generator": {"tones": [{"sweep_ms": 1.5}]}}]})",
         "tones[0].sweep_ms\": must be a whole number from 0 to 10000"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "limits": [{"reading": "thd"}]}]})",
         "steps[0].limits[0].reading\": \"thd\" is not a reading of \"readings\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "limits": [{"reading": "left.thd_percent"}]}]})",
         "a limit needs \"min\", \"max\" or \"equals\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "limits": [{"reading": "left.thd_percent", "min": 2, "max": 1}]}]})",
         "limits[0].min\": lies above \"max\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "check-path",
             "limits": [{"reading": "bit_exact", "equals": "yes"}]}]})",
         "limits[0].equals\": must be a number, true or false"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "sweep": {}}]})",
         "steps[0].sweep\": belongs to the sweep steps only"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-level", "sweep": {"kind": "frequency"}}]})",
         "steps[0].sweep.kind\": must be \"level\" for this step"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency", "sweep": {"points_per_octave": 0}}]})",
         "sweep.points_per_octave\": must be a whole number from 1 to 48"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency",
             "limits": [{"reading": "left.thd_percent", "max": 1}]}]})",
         "limits[0].column\": a limit of a sweep names a \"column\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency",
             "limits": [{"column": "thd", "max": 1}]}]})",
         "limits[0].column\": \"thd\" is not a column"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency",
             "limits": [{"column": "thd_percent", "channel": "mid", "max": 1}]}]})",
         "limits[0].channel\": must be one of"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency",
             "limits": [{"column": "thd_percent", "from_hz": 200, "to_hz": 100, "max": 1}]}]})",
         "from_hz\": lies above \"to_hz\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings", "limits": [{"reading": "left.thd_percent",
             "max": 1e999}]}]})",
         "not JSON"},
        {"{\"name\": \"p\xff\", \"steps\": []}", "not JSON"},
        // What can never run or never hold is refused when the plan is read, before its first
        // step runs: a sweep no rate plays, a limit of the wrong kind for its reading.
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"},
             {"name": "b", "measure": "sweep-level", "sweep": {"step": 0}}]})",
         "step 2 (\"b\"), key \"steps[1].sweep.step\": must not be 0"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"},
             {"name": "b", "measure": "sweep-level", "sweep": {"from": 0, "to": -60}}]})",
         "step 2 (\"b\"), key \"steps[1].sweep.from\": lies above the generator's maximum of -12.04 dBFS"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-level", "sweep": {"to": -11.9}}]})",
         "key \"steps[0].sweep.to\": lies above the generator's maximum"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-level", "sweep": {"step": 0.0001}}]})",
         "key \"steps[0].sweep.step\": too many points"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-level", "sweep": {"frequency": 10}}]})",
         "key \"steps[0].sweep.frequency\": lies outside the sweep's range of 20 Hz to"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency", "sweep": {"from": 19.9}}]})",
         "key \"steps[0].sweep.from\": lies outside the sweep's range"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "sweep-frequency", "sweep": {"level_dbfs": -6}}]})",
         "key \"steps[0].sweep.level_dbfs\": lies above the generator's maximum"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}, {"name": "b", "measure": "check-path",
             "limits": [{"reading": "bit_exact", "equals": 1}]}]})",
         "step 2 (\"b\"), key \"steps[1].limits[0].equals\": must be true or false for \"bit_exact\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "check-path",
             "limits": [{"reading": "resampled", "max": 0}]}]})",
         "limits[0].max\": \"resampled\" is true or false"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "limits": [{"reading": "left.settled", "min": 1}]}]})",
         "limits[0].min\": \"left.settled\" is true or false"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings",
             "limits": [{"reading": "left.thd_percent", "equals": true}]}]})",
         "limits[0].equals\": must be a number for \"left.thd_percent\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "check-path",
             "limits": [{"reading": "truncated_to_bits", "equals": false}]}]})",
         "limits[0].equals\": must be a number for \"truncated_to_bits\""},
        {R"({"name": "p", "device": {"rate": 47000}, "steps": [{"name": "a", "measure": "readings"}]})",
         "key \"device.rate\": must be one of 48000, 44100"},
        {R"({"name": "p", "device": {"format": "8"}, "steps": [{"name": "a", "measure": "readings"}]})",
         "key \"device.format\": must be one of"},
        {R"({"name": "p", "device": {"rate": 48000, "bits": 24}, "steps": [{"name": "a", "measure": "readings"}]})",
         "key \"device.bits\": is not a field here"},
        {R"({"name": "p", "dut": 42, "steps": [{"name": "a", "measure": "readings"}]})",
         "key \"dut\": must be"},
    };
    // ADD_FAILURE and EXPECT_NE do not leave the test, so one wrong case does not hide the ones
    // after it. Only PlanError is caught; any other exception ends the loop and fails the test.
    for (const Case& c : cases) {
        try {
            ReadTestPlan(c.plan);
            ADD_FAILURE() << "read: " << c.plan;
        } catch (const PlanError& e) {
            // The plan and the full message are printed on a mismatch, because the line number
            // alone would not tell which case of the table failed.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.plan << "\n -> " << e.what();
        }
    }
}

// The device block, the serial and the operator read; left out, they change nothing.
TEST(TestPlan, TheDeviceBlockTheSerialAndTheOperatorRead) {
    const TestPlan full = ReadTestPlan(R"({"name": "p", "device": {"rate": 96000, "format": "32f"},
        "dut": "SN 7", "operator": "Ana", "steps": [{"name": "a", "measure": "readings"}]})");
    EXPECT_EQ(full.device.rate, 96000);
    EXPECT_EQ(full.device.format, "32f");
    EXPECT_EQ(full.dut, "SN 7");
    EXPECT_EQ(full.op, "Ana");
    // The fields of the device block are independent: a format without a rate is accepted, and the
    // rate then stays unset.
    const TestPlan some = ReadTestPlan(
        R"({"name": "p", "device": {"format": "24"}, "steps": [{"name": "a", "measure": "readings"}]})");
    EXPECT_FALSE(some.device.rate);
    EXPECT_EQ(some.device.format, "24");
    EXPECT_TRUE(some.dut.empty() && some.op.empty());
}

// The edges of what a sweep plays read, and so does a level sweep downwards.
TEST(TestPlan, SweepsAtTheEdgesOfTheBandAndLevelsRead) {
    // The level of -12 is accepted here while the table of broken plans has -11.9 refused, so the
    // two tests together hold the generator's upper limit between those values. The frequencies 20
    // and 20000 are inside the band, whereas 19.9 is refused.
    const TestPlan plan = ReadTestPlan(R"({"name": "p", "steps": [
      {"name": "down", "measure": "sweep-level", "sweep": {"from": -12, "to": -82.041824, "step": -3}},
      {"name": "band", "measure": "sweep-frequency", "sweep": {"from": 20, "to": 20000, "level_dbfs": -12}},
      {"name": "path", "measure": "check-path", "limits": [{"reading": "bit_exact", "equals": false},
        {"reading": "sample_rate", "equals": 48000}]}]})");
    const auto& down = std::get<LevelSweepSettings>(plan.steps[0].sweep->settings);
    EXPECT_EQ(down.fromDbfs, -12.0);
    // The span of 70.041824 dB is not a multiple of the 3 dB step: 23 steps down from -12 reach
    // -81, and a 24th would pass the end. The last point must still be exactly the requested end,
    // hence the comparison without tolerance.
    EXPECT_EQ(LevelSweepPoints(down, 48000).back().levelDbfs, -82.041824);
    // The number is written without a fraction in the plan but is held as a double; std::get would
    // throw if the reader kept it as another type.
    EXPECT_EQ(std::get<double>(*std::get<ReadingLimit>(plan.steps[2].limits[1]).equals), 48000.0);
}

// The brackets balance, so depth is the thing being tried: 100000 open arrays. A parser that calls
// itself for each level could run out of stack here and end the process, which no catch could turn
// into a PlanError.
TEST(TestPlan, DeepNestingIsRefusedWithoutRecursion) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(ReadTestPlan(deep), PlanError);
}

// Builds a settled sweep row that carries THD and leaves the other readings at their defaults. The
// "snr_db" case below relies on that: its rows exist but have no value to judge.
SweepRow Row(double hz, int channel, double thd) {
    SweepRow row;
    row.point = {hz, -12.0};
    row.channel = channel;
    row.settled = true;
    row.readings.thdPercent = thd;
    return row;
}

// Runs reading limits and row limits through the same JudgeLimit call, which gets both the values
// and the rows each time and uses the part that suits the kind of limit.
TEST(PlanLimits, ReadingsAndRowsAreJudged) {
    // The monostate entry is a reading that is known by name but has no value. It must fail its
    // limit, not pass for want of a number.
    ReadingValues values = {{"left.thd_percent", 0.02},
                            {"right.snr_db", 95.0},
                            {"bit_exact", false},
                            {"left.enob", std::monostate{}}};
    // The left channel (0) worsens with frequency, 0.01, 0.03, 0.2, and the right one (1) has a
    // single bad row at 20 Hz. This lets the cases tell whether channel and range were both
    // applied.
    const std::vector<SweepRow> rows = {Row(20, 0, 0.01), Row(20, 1, 0.5), Row(1000, 0, 0.03),
                                        Row(20000, 0, 0.2)};
    struct Case {
        PlanLimit limit;
        bool pass;
        const char* value;  // ValueText of the judged value
        // Compared only where a case gives a text; the other cases check just the verdict and the
        // judged value.
        const char* failure;
    };
    // ReadingLimit lists name, min, max, equals; RowLimit lists column, channel, from, to, min,
    // max. The worst row in range decides: left up to 1000 Hz gives 0.03 and passes a max of 0.05,
    // while without a range the 0.2 at 20000 Hz fails it. Both range ends are included, since 20
    // to 20 still finds rows, and no channel means both. A range without rows fails, and so does
    // false against the number 0.
    const Case cases[] = {
        {ReadingLimit{"left.thd_percent", std::nullopt, 0.01, std::nullopt}, false, "0.02",
         "left.thd_percent max 0.01: value 0.02"},
        {ReadingLimit{"left.thd_percent", std::nullopt, 0.05, std::nullopt}, true, "0.02", ""},
        {ReadingLimit{"right.snr_db", 90.0, std::nullopt, std::nullopt}, true, "95", ""},
        {ReadingLimit{"right.snr_db", 96.0, 100.0, std::nullopt}, false, "95", ""},
        {ReadingLimit{"bit_exact", std::nullopt, std::nullopt, true}, false, "false",
         "bit_exact equals true: value false"},
        {ReadingLimit{"bit_exact", std::nullopt, std::nullopt, 0.0}, false, "false", ""},
        {ReadingLimit{"left.enob", 10.0, std::nullopt, std::nullopt}, false, "no value",
         "left.enob min 10: no value"},
        {RowLimit{"thd_percent", 0, 20.0, 1000.0, std::nullopt, 0.05}, true, "0.03", ""},
        {RowLimit{"thd_percent", 0, std::nullopt, std::nullopt, std::nullopt, 0.05}, false, "0.2",
         "thd_percent of left max 0.05: value 0.2 at 20000 Hz"},
        {RowLimit{"thd_percent", std::nullopt, 20.0, 20.0, std::nullopt, 0.1}, false, "0.5", ""},
        {RowLimit{"thd_percent", 1, 100.0, 200.0, std::nullopt, 0.1}, false, "no value",
         "thd_percent of right from 100 Hz to 200 Hz max 0.1: no row in the range"},
        {RowLimit{"snr_db", 0, std::nullopt, std::nullopt, 80.0, std::nullopt}, false, "no value",
         "snr_db of left min 80: no value at 20 Hz"},
    };
    for (const Case& c : cases) {
        const LimitResult result = JudgeLimit(c.limit, values, rows);
        EXPECT_EQ(result.pass, c.pass) << LimitText(c.limit);
        EXPECT_EQ(ValueText(result.value), c.value) << LimitText(c.limit);
        if (*c.failure != '\0') {
            EXPECT_EQ(LimitFailureText(result), c.failure);
        }
    }
}

// A plan may bound the bits a path carries; a path that cuts none gives the reading no value.
TEST(PlanLimits, ThePathChecksCutBitsAreAReading) {
    engine::PathFindings cut;
    cut.truncatedToBits = 16;
    const ReadingLimit atLeast20{"truncated_to_bits", 20.0, std::nullopt, std::nullopt};
    // 16 bits lie below the minimum of 20, so the limit fails and the text carries the judged
    // value.
    const LimitResult failed = JudgeLimit(atLeast20, PathCheckValues(cut), {});
    EXPECT_FALSE(failed.pass);
    EXPECT_EQ(LimitFailureText(failed), "truncated_to_bits min 20: value 16");
    // Findings left at their defaults report no cut, and the reading then has no value at all; it
    // does not become 0 or the full width.
    EXPECT_EQ(ValueText(JudgeLimit(atLeast20, PathCheckValues(engine::PathFindings{}), {}).value),
              "no value");
    // The list of names and the values themselves come from two functions, so the name is looked
    // up here as well; a key present in only one of them would go unnoticed otherwise.
    const std::vector<std::string> names = ReadingNames(StepMeasure::kPathCheck);
    EXPECT_NE(std::find(names.begin(), names.end(), "truncated_to_bits"), names.end());
}

// A converter figure is a step of its own whose limits name its values: a single figure's per
// channel, a curve's figures of merit; a name of another measurement is refused when the plan is
// read, and a curve step takes no "sweep".
TEST(TestPlan, FigureStepsNameTheirOwnValues) {
    // Each step's limit uses a value of its own measurement, either per channel with a "left." or
    // "right." prefix or one for the whole figure, such as "worst_crosstalk_db".
    const TestPlan plan = ReadTestPlan(R"({"name": "converter", "steps": [
      {"name": "DR", "measure": "dynamic-range", "limits": [{"reading": "left.dynamic_range_db_a", "min": 90}]},
      {"name": "noise", "measure": "idle-noise", "settle_s": 0, "limits": [{"reading": "right.noise_dbfs_a", "max": -90}]},
      {"name": "xt", "measure": "crosstalk", "limits": [{"reading": "worst_crosstalk_db", "max": -80}]},
      {"name": "match", "measure": "channel-match", "limits": [{"reading": "max_phase_difference_deg", "max": 1}]},
      {"name": "lin", "measure": "linearity", "limits": [{"reading": "max_deviation_db", "max": 0.5}]}]})");
    ASSERT_EQ(plan.steps.size(), 5u);
    // The order matters: entry i is compared with step i of the plan above and with kFigures[i],
    // so a figure inserted in the middle of kFigures shifts the pairs and fails the loop.
    const StepMeasure expected[] = {StepMeasure::kDynamicRange, StepMeasure::kIdleNoise,
                                    StepMeasure::kCrosstalk, StepMeasure::kChannelMatch,
                                    StepMeasure::kLinearity};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(plan.steps[i].measure, expected[i]);
        EXPECT_EQ(StepFigure(expected[i]), kFigures[i]);
        EXPECT_EQ(StepMeasureName(expected[i]), FigureName(kFigures[i]));
    }
    // A step that is not a figure gives an empty result, which is how the two sorts of step are
    // told apart.
    EXPECT_FALSE(StepFigure(StepMeasure::kReadings));
    // In turn: a reading of another measurement, a value of another figure, a "sweep" on a figure
    // step, and a measure name that does not exist.
    for (
        const char* refused :
        {R"({"name": "p", "steps": [{"name": "s", "measure": "crosstalk", "limits": [{"reading": "left.thd_percent", "max": 1}]}]})",
         R"({"name": "p", "steps": [{"name": "s", "measure": "idle-noise", "limits": [{"reading": "worst_crosstalk_db", "max": 1}]}]})",
         R"({"name": "p", "steps": [{"name": "s", "measure": "linearity", "sweep": {"from": 20}}]})",
         R"({"name": "p", "steps": [{"name": "s", "measure": "snr"}]})"}) {
        EXPECT_THROW(ReadTestPlan(refused), PlanError) << refused;
    }
    // Judged on what a run gives: the values of its channels and of its summary.
    std::array<FigureChannel, 2> channels{};
    // Only the right channel gets a value. The right limit passes because -95.5 lies below the
    // maximum of -90.
    channels[1].noiseADbfs = -95.5;
    const ReadingValues noise = FigureValues(Figure::kIdleNoise, channels, {});
    EXPECT_TRUE(
        JudgeLimit(ReadingLimit{"right.noise_dbfs_a", std::nullopt, -90.0, std::nullopt}, noise, {}).pass);
    // The left channel was given no noise value, and a maximum is not met by a missing value, so
    // this fails.
    EXPECT_FALSE(
        JudgeLimit(ReadingLimit{"left.noise_dbfs_a", std::nullopt, -90.0, std::nullopt}, noise, {}).pass);
    FigureSummary summary;
    // For a crosstalk maximum of -80, the value -70 is too high although its magnitude is smaller;
    // the comparison is signed.
    summary.worstCrosstalkDb = -70.0;
    EXPECT_FALSE(JudgeLimit(ReadingLimit{"worst_crosstalk_db", std::nullopt, -80.0, std::nullopt},
                            FigureValues(Figure::kCrosstalk, {}, summary), {})
                     .pass);
}

// One step that passes, one that fails both of its limits and one that stopped with an error. The
// quotes, angle brackets, ampersand and control character in the names are there for the JSON and
// XML writers to escape or replace.
PlanRunResult RunWithEveryOutcome() {
    PlanRunResult run;
    run.planName = "Amp <A> & \"B\" 'C'";
    run.startedAt = "2026-12-18T22:40:00";
    StepResult passed;
    passed.name = "quiet";
    passed.values = {{"left.thd_percent", 0.001}};
    passed.limits.push_back(
        JudgeLimit(ReadingLimit{"left.thd_percent", std::nullopt, 0.01, std::nullopt}, passed.values, {}));
    passed.seconds = 1.25;
    // Copying keeps what is not set again, such as the 1.25 seconds. The limits must be replaced
    // and not appended to, or the passing verdict would stay in the list, and they are judged
    // after the new values are in place.
    StepResult failed = passed;
    failed.index = 1;
    failed.name = "loud\x01 <one>";
    failed.values = {{"left.thd_percent", 0.5}, {"right.snr_db", 60.0}};
    failed.limits = {
        JudgeLimit(ReadingLimit{"left.thd_percent", std::nullopt, 0.01, std::nullopt}, failed.values, {}),
        JudgeLimit(ReadingLimit{"right.snr_db", 90.0, std::nullopt, std::nullopt}, failed.values, {})};
    StepResult broken;
    broken.index = 2;
    broken.name = "path";
    broken.measure = StepMeasure::kPathCheck;
    // The error alone marks this step as broken: it has no values and no limits, so no verdict
    // could show the fault.
    broken.error = "no signal came back";
    run.steps = {passed, failed, broken};
    return run;
}

TEST(PlanResults, AStepLineIsStrictJsonWithEachLimitsValueBoundAndPass) {
    const PlanRunResult run = RunWithEveryOutcome();
    const nlohmann::json line = qm::test::ParseFaceJson(StepResultJson(run.steps[1]), "plan-step");
    // The index is 1 in the result and 2 in the line, as the output counts steps from 1.
    EXPECT_EQ(line["step"], 2);
    EXPECT_EQ(line["pass"], false);
    // A limit that fails is not an error: "pass" is false while "error" stays null. The error text
    // is kept for steps that could not be measured.
    EXPECT_TRUE(line["error"].is_null());
    EXPECT_EQ(line["values"]["right.snr_db"], 60.0);
    ASSERT_EQ(line["limits"].size(), 2u);
    EXPECT_EQ(line["limits"][0]["reading"], "left.thd_percent");
    EXPECT_EQ(line["limits"][0]["max"], 0.01);
    EXPECT_EQ(line["limits"][0]["value"], 0.5);
    EXPECT_EQ(line["limits"][1]["min"], 90.0);
    const nlohmann::json broken = qm::test::ParseFaceJson(StepResultJson(run.steps[2]), "plan-step");
    EXPECT_EQ(broken["error"], "no signal came back");
    EXPECT_FALSE(run.passed());
}

// Runs tests/plans/read_junit.py on `xml`; its JSON summary, or null when it refuses the file.
nlohmann::json ReadAsCi(const std::string& xml) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("plan-junit-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(file) << xml;
    // The error output is joined to the normal output, so a Python traceback ends up in the
    // failure message.
    const std::string command = std::string("python3 ") + QM_JUNIT_READER + " " + file.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe);
    std::filesystem::remove(file);
    if (status != 0) {
        // A fatal ASSERT cannot be used in a function that returns a value. The failure is
        // recorded here and null is returned, which callers catch with ASSERT on is_object.
        ADD_FAILURE() << out;
        return nullptr;
    }
    return nlohmann::json::parse(out);
}

TEST(JUnitXml, ACiReaderFindsOneSuiteACasePerStepAndTheFailedLimits) {
    const nlohmann::json report = ReadAsCi(JUnitXml(RunWithEveryOutcome()));
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ(report["suites"].size(), 1u);
    const nlohmann::json& suite = report["suites"][0];
    EXPECT_EQ(suite["name"], "Amp <A> & \"B\" 'C'");
    EXPECT_EQ(suite["tests"], 3);
    // Failures count cases, not limits: the loud step breaks two limits and adds one. The broken
    // step is counted under errors only.
    EXPECT_EQ(suite["failures"], 1);
    EXPECT_EQ(suite["errors"], 1);
    const nlohmann::json& cases = suite["cases"];
    EXPECT_EQ(cases[0]["name"], "quiet");
    EXPECT_TRUE(cases[0]["failure"].is_null());
    EXPECT_DOUBLE_EQ(cases[0]["time"].get<double>(), 1.25);
    EXPECT_EQ(cases[1]["name"], "loud\xEF\xBF\xBD <one>");  // a control character XML cannot hold
    // Both failed limits are joined into one text with a semicolon, in the order of the step's
    // limits.
    EXPECT_EQ(cases[1]["failure"], "left.thd_percent max 0.01: value 0.5; right.snr_db min 90: value 60");
    EXPECT_EQ(cases[2]["error"], "no signal came back");
    // The JSON line escapes it, and keeps the name as it was.
    EXPECT_EQ(ParseStrictJson(cases[1]["out"].get<std::string>())["name"], "loud\x01 <one>");
}

// The properties come first in the suite, each a name and a value.
TEST(JUnitXml, ThePropertiesOfTheRunAreTheSuites) {
    PlanRunResult run = RunWithEveryOutcome();
    run.properties = {{"rate", "48000"}, {"dut", "SN <7> & \"x\""}};
    const nlohmann::json report = ReadAsCi(JUnitXml(run));
    ASSERT_TRUE(report.is_object());
    // A list made of string-first pairs builds a JSON object, so this compares names and values,
    // with the escaped characters turned back by the XML reader, and not their order.
    EXPECT_EQ(report["suites"][0]["properties"],
              nlohmann::json({{"rate", "48000"}, {"dut", "SN <7> & \"x\""}}));
}

// What XML 1.0 cannot hold (U+FFFE, U+FFFF, control characters, bytes that are not UTF-8)
// becomes U+FFFD; every other character stays as it is.
TEST(JUnitXml, CharactersXmlCannotHoldAreReplaced) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // A well-formed but forbidden character is replaced as a whole, so the three bytes of U+FFFF
    // give one U+FFFD. Bytes that form no character are replaced one by one: three for the
    // surrogate, two for the overlong slash. 0x7F stays because XML 1.0 allows it, unlike 0x0B.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xEF\xBF\xBF", "a" + r},
        {"\xEF\xBF\xBE.", r + "."},
        {"b\xFF", "b" + r},
        {"cut \xC3", "cut " + r},
        {"\xED\xA0\x80", r + r + r},  // a surrogate's bytes, no character
        {"\xC0\xAF", r + r},          // an overlong '/'
        {"\x0B\x7F", r + "\x7F"},
        {"\xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF \xC2\x85",
         "\xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF \xC2\x85"},
        {"<&>", "&lt;&amp;&gt;"},
    };
    for (const auto& [text, xml] : cases) {
        EXPECT_EQ(XmlText(text), xml) << text;
    }
}

// A plan's step named "a\uffff", and texts that are not UTF-8 in a step's error: the report is
// well-formed XML as a strict parser (xmllint) reads it.
TEST(JUnitXml, AReportOfAnyNamesIsWellFormedXml) {
    const TestPlan plan =
        ReadTestPlan(R"({"name": "p\ufffe", "steps": [{"name": "a\uffff", "measure": "readings"}]})");
    ASSERT_EQ(plan.steps[0].name, "a\xEF\xBF\xBF");
    PlanRunResult run = RunWithEveryOutcome();
    run.planName = plan.name;
    run.steps[0].name = plan.steps[0].name;
    run.steps[2].error = "the device \xFF\xFE said \x1B[2J\xEF\xBF\xBF";
    // A name of this process's own: other test runs on the machine write beside it.
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("plan-names-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << JUnitXml(run);
    // With --noout xmllint prints only its complaints, so a well-formed report gives status 0 and
    // no output, and both are checked below.
    const std::string command = "xmllint --noout " + file.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_EQ(out, "");
    std::filesystem::remove(file);
    // Being well-formed does not show that the content survived, so the same run is also read back
    // and the replaced name compared.
    const nlohmann::json report = ReadAsCi(JUnitXml(run));
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["suites"][0]["cases"][0]["name"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qm::measure

namespace qm::measure {
namespace {

TEST(TestPlan, TheExamplePlanReads) {
    std::ifstream file(QM_EXAMPLE_PLAN);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration. If the file cannot be opened the text is empty, which ReadTestPlan
    // refuses, so the test fails instead of passing unseen.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const TestPlan plan = ReadTestPlan(text);
    EXPECT_EQ(plan.steps.size(), 4u);
}

}  // namespace
}  // namespace qm::measure

namespace qm::measure {
namespace {

// A bounded fuzz pass: mutations of a full plan either read or are refused with a PlanError;
// nothing else escapes (the sanitizer build runs this too).
TEST(TestPlan, MutatedPlansReadOrAreRefusedWithAPlanError) {
    // A fixed seed gives the same sequence on each run, so a mutation that fails can be
    // reproduced.
    std::mt19937 random(1812);
    const std::string seed = kFullPlan;
    // Chosen to upset a parser: stray structure, numbers near and beyond the range of a double, an
    // escaped NUL, a byte that is not UTF-8, sudden nesting and an object where another type is
    // expected.
    const char* pieces[] = {"{",
                            "}",
                            "[",
                            "]",
                            ",",
                            ":",
                            "\"",
                            "null",
                            "true",
                            "-1e308",
                            "1e400",
                            "0.5",
                            "\"x\"",
                            "\\u0000",
                            "\xff",
                            "[[[[[[[[[[[[[[[[[[[[",
                            "{\"name\": 1}"};
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 3);
        // The check for empty text protects the modulo below, which would otherwise divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    // Removes 1 to 6 bytes; near the end of the text erase simply stops at the
                    // last byte.
                    text.erase(at, 1 + random() % 6);
                    break;
                case 1:
                    text.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                default:
                    text[at] = static_cast<char>(random() % 128);
            }
        }
        // A PlanError is a proper outcome and is dropped. Any other exception leaves the loop and
        // fails the test.
        try {
            ReadTestPlan(text);
            ++read;
        } catch (const PlanError&) {
        }
    }
    // Without this a reader that refused everything would pass the test.
    EXPECT_GT(read, 0);  // some mutations (inside strings) leave a plan
}

}  // namespace
}  // namespace qm::measure
