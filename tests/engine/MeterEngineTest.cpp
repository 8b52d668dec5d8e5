/*
 * Drives the meter engine with synthetic 16-bit stereo blocks and checks what it writes to the
 * controls, its spectrum and lock state, and the output block. Tones are placed by bin, one bin
 * being 1/4096 of the rate, so the expected captions follow from plain arithmetic. The filter has
 * to be set up for a rate before blocks are fed. Lock lamps, levels and output are checked after
 * single blocks, while distortion readings appear at the end of a 19-block cycle, so many tests
 * count blocks exactly. Tests that need a set frequency or an audible output switch off the
 * automatic mode or the mute first.
 */
#include "engine/MeterEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "engine/AnalysisRules.h"
#include "engine/EngineTestSignals.h"
#include "engine/OutputLimiter.h"
#include "engine/PlainMeterControls.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

using testing::kBoth;
using testing::kLeft;
using testing::kRight;
using testing::Tone;
using testing::ToneBlock;

// Blocks until the first published reading of a steady signal that is locked from the first
// block: the first cycle after start-up has only the 18 blocks numbered 1..18, so the first
// full cycle ends with block 37.
constexpr int kBlocksToFullCycle = 18 + kCycleBlocks;

// Gives each test its own controls, generator and engine. The controls start in automatic mode
// with the output muted, and several tests rely on that without setting it.
class MeterEngineTest : public ::testing::Test {
  protected:
    // Gives the generator and the engine the same rate. The pass band runs from 25 Hz to 100 Hz
    // below half the rate, for example 25 Hz to 21950 Hz at 44100 Hz.
    void SetUpRate(std::int32_t rate) {
        generator.sampleRate = rate;
        engine.SetupFilter(25, rate / 2 - 100, rate);
    }
    void Feed(const SampleBlock& block) { engine.ProcessBlock(block, out); }
    // Feeds `count` consecutive blocks of a steady signal, starting with block `first`.
    void FeedTones(std::initializer_list<Tone> tones, int count, std::int64_t first = 0) {
        // The block number sets where in the tone each block starts, so consecutive numbers
        // continue the signal without a jump. A call that starts again at 0 is still seamless for
        // tones on even bins, since these fit a whole number of periods into a block.
        for (int i = 0; i < count; ++i) {
            Feed(ToneBlock(tones, first + i));
        }
    }
    // Reads the caption, so the value has only the digits shown. Index i sums the harmonics 2 to i
    // + 2: index 0 is the second harmonic alone, index 7 covers the second to the ninth.
    double Thd(int index) const { return NumberAtStart(controls.lbltestCaption(index)); }

    PlainMeterControls controls;
    generator::ToneGenerator generator;
    // Declared after the controls and the generator because it is constructed from both, and
    // members are initialised in the order of declaration.
    MeterEngine engine{controls, generator};
    SampleBlock out{};
};

TEST_F(MeterEngineTest, SetupFilterFixesBinWidthBandLimitAndAFlatPassBand) {
    SetUpRate(44100);
    // 44100 / 4096, which a float holds exactly.
    EXPECT_EQ(engine.binWidth(), 10.7666015625f);
    EXPECT_EQ(engine.bandLimit(), 1913);
    // Unit gain across the pass band, strong attenuation outside it.
    for (int bin : {20, 93, 500, 1000, 1800}) {
        EXPECT_NEAR(engine.filterMag()[bin], 1.0, 1e-4) << "bin " << bin;
    }
    // Bin 2047 lies at about 22039 Hz, above the upper edge of 21950 Hz.
    EXPECT_LT(engine.filterMag()[2047], 1e-3);
    EXPECT_LT(engine.filterMag()[0], 0.6);  // the 25 Hz edge is at the first bins
}

class EvenBinPhaseTest : public MeterEngineTest, public ::testing::WithParamInterface<double> {};

// A block has 2048 frames, half of the 4096 that define a bin, so bin 94 makes exactly 47 periods
// in a block. With no broken period at the block's ends, nothing leaks into the harmonic bins,
// whatever the starting phase.
TEST_P(EvenBinPhaseTest, ToneOnAnEvenBinShowsNoDistortionWhateverItsPhase) {
    SetUpRate(44100);
    FeedTones({{94.0, 30000.0, GetParam()}}, kBlocksToFullCycle);
    ASSERT_TRUE(engine.locked());
    EXPECT_EQ(engine.peakBin(), 94);
    // In automatic mode the engine writes the frequency it found into the box: 94 * 10.7666 =
    // 1012.06, shown as 1012.
    EXPECT_EQ(controls.txtFreqText(), "1012");
    // Only the 16-bit rounding of the samples reaches the harmonic bins (an odd bin leaks
    // some 0.5 %).
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_LE(std::fabs(Thd(i)), 3e-4) << "order " << i + 1 << ": " << controls.lbltestCaption(i);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, EvenBinPhaseTest, ::testing::Values(0.0, 0.7, 2.9));

// Bin 93 makes 46.5 periods in a block. The half period left over spreads energy over the
// spectrum, and the second harmonic at bin 186 reads as distortion although the tone is pure. The
// limits only bracket this leakage.
TEST_F(MeterEngineTest, ToneOnAnOddBinLeaksIntoTheEvenHarmonics) {
    SetUpRate(44100);
    FeedTones({{93.0, 30000.0, 0.4}}, kBlocksToFullCycle);
    ASSERT_TRUE(engine.locked());
    EXPECT_EQ(engine.peakBin(), 93);
    EXPECT_EQ(controls.txtFreqText(), "1001");
    EXPECT_GT(Thd(0), 0.1);
    EXPECT_LT(Thd(0), 2.0);
}

struct LockCase {
    double bin;
    // The bin's frequency cut to whole hertz, not rounded: bin 1038 is 1013.67 Hz and counts as
    // 1013.
    std::int64_t peakFrequency;
    bool locked;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) {
    *os << "bin " << c.bin;
}

class LockWindowTest : public MeterEngineTest, public ::testing::WithParamInterface<LockCase> {};

// At 4000 Hz a bin is 0.977 Hz wide, so the edges of the window around "1000" can be hit.
TEST_P(LockWindowTest, LocksOnlyWithinFourteenHertzOfTheSetFrequency) {
    SetUpRate(4000);
    controls.SetChkAutoChecked(false);
    controls.SetTxtFreqText("1000");
    // One block is enough, since the lock is decided anew for each block.
    FeedTones({{GetParam().bin, 20000.0, 0.0}}, 1);
    // The window is compared in whole hertz and its edge is outside: 987 and 1013 are 13 Hz from
    // 1000 and lock, 986 and 1014 are 14 Hz away and do not.
    EXPECT_EQ(PeakFrequency(engine.binWidth(), engine.peakBin()), GetParam().peakFrequency);
    EXPECT_EQ(engine.locked(), GetParam().locked);
    const std::uint32_t lamp = GetParam().locked ? kLampGreen : kLampRed;
    EXPECT_EQ(controls.picLockedColor(), lamp);
    EXPECT_EQ(controls.GenLockedColor(), lamp);
    // With the automatic mode off, the box keeps the set frequency instead of taking the measured
    // one.
    EXPECT_EQ(controls.txtFreqText(), "1000");
}

INSTANTIATE_TEST_SUITE_P(Edges, LockWindowTest,
                         ::testing::Values(LockCase{1010, 986, false}, LockCase{1011, 987, true},
                                           LockCase{1038, 1013, true}, LockCase{1039, 1014, false}));

// Every whole-hertz tone from 20 Hz to 20 kHz locks when the frequency box holds its
// frequency, at every rate the streams run at: the strongest bin of a tone can lie half a bin
// from it (and a bin further in the lowest bins), and above 48000 Hz half a bin is wider than
// 14 Hz. Up to 48000 Hz the window stays 14 Hz. The one exception is a tone of less than about
// one and a half bins above 48000 Hz (below 65 Hz at 192000 Hz) when its block shows it as a
// direct level in bin 0: that never locks.
TEST_F(MeterEngineTest, EveryWholeHertzToneLocksOntoItsSetFrequencyAtEveryRate) {
    std::vector<int> frequencies = {20, 21, 25, 31, 47, 60, 100, 440, 997, 1000, 1010, 3000, 19997, 20000};
    for (double hz = 20.0; hz < 20000.0; hz *= 1.0233) {  // about 100 a decade, whole hertz
        // The cast drops the fraction, so the lowest steps repeat a frequency (20.0, 20.47 and
        // 20.94 all give 20). That only repeats a check.
        frequencies.push_back(static_cast<int>(hz));
    }
    for (const std::int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) {
        SCOPED_TRACE(rate);
        SetUpRate(rate);
        const double bins = 4096.0 / rate;  // per hertz
        EXPECT_EQ(engine.lockTolerance() == 14, rate <= 48000);
        // The right side is half a bin in hertz, about 23.4 Hz at 192000 Hz. A narrower window
        // would miss a tone lying midway between two bins.
        EXPECT_GE(engine.lockTolerance(), 1.0 / bins / 2.0);
        controls.SetChkAutoChecked(false);
        int failures = 0;
        int directLevels = 0;
        for (const int hz : frequencies) {
            controls.SetTxtFreqText(std::to_string(hz));
            for (std::int64_t block = 0; block < 3; ++block) {  // three phases of the tone
                Feed(ToneBlock({{hz * bins, 20000.0, 0.1 * hz}}, block));
                // The exception described above: at 192000 Hz, 1.5 bins are about 70 Hz. The
                // strongest bin must also be 0, so a low tone whose block shows it in a higher bin
                // still has to lock.
                const bool directLevel = rate > 48000 && hz * bins < 1.5 && engine.peakBin() == 0;
                directLevels += directLevel ? 1 : 0;
                // Equal values are the failure: locked on a direct level, or not locked on a
                // proper tone. Every failure is counted, but only the first five at a rate are
                // described, to keep the log readable.
                if (engine.locked() == directLevel && ++failures <= 5) {
                    ADD_FAILURE() << hz << " Hz: locked " << engine.locked() << ", strongest bin "
                                  << engine.peakBin() << " ("
                                  << PeakFrequency(engine.binWidth(), engine.peakBin()) << " Hz), window "
                                  << engine.lockTolerance() << " Hz";
                }
            }
        }
        EXPECT_EQ(failures, 0);
        if (rate <= 48000) {
            EXPECT_EQ(directLevels, 0);
        }
    }
}

TEST_F(MeterEngineTest, FrequencyTextWithoutALeadingNumberNeverLocks) {
    SetUpRate(44100);
    controls.SetChkAutoChecked(false);
    for (const char* text : {"", "abc", "Hz 1000"}) {
        controls.SetTxtFreqText(text);
        FeedTones({{93.0, 20000.0, 0.0}}, 1);
        EXPECT_FALSE(engine.locked()) << '"' << text << '"';
    }
    // The same tone as above, at 1001 Hz, now locks, which shows that the text alone prevented it.
    // Leading spaces and a trailing unit are accepted.
    controls.SetTxtFreqText("  1000 Hz");
    FeedTones({{93.0, 20000.0, 0.0}}, 1);
    EXPECT_TRUE(engine.locked());
}

TEST_F(MeterEngineTest, SecondHarmonicAtOrAboveBin2047IsNotMeasured) {
    SetUpRate(44100);
    // f = 1023: 2f = 2046 is still measured for order 1 (the ratio is not: 2046 >= 1913).
    FeedTones({{1023.0, 20000.0, 0.0}}, kBlocksToFullCycle);
    ASSERT_EQ(engine.peakBin(), 1023);
    EXPECT_TRUE(StartsWithNumber(controls.lbltestCaption(0))) << controls.lbltestCaption(0);
    for (int i = 1; i < kOrders; ++i) {
        // The third harmonic would be bin 3069, far beyond the spectrum, and the higher ones lie
        // further still.
        EXPECT_EQ(controls.lbltestCaption(i), "N/A") << i;
    }
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_EQ(controls.lblDbCaption(i), "N/A") << i;
    }
    // With the higher orders missing, the THD box falls back to the order that has a reading.
    EXPECT_EQ(controls.lblThdCaption(), controls.lbltestCaption(0));

    // f = 1024: 2f = 2048 is beyond the limit; nothing can be shown.
    FeedTones({{1024.0, 20000.0, 0.0}}, kCycleBlocks);
    ASSERT_EQ(engine.peakBin(), 1024);
    ASSERT_TRUE(engine.locked());
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_EQ(controls.lbltestCaption(i), "N/A") << i;
    }
    EXPECT_EQ(controls.lblThdCaption(), "N/A");
}

// The channels add by power, not by amplitude: equal signals in both double the power, which
// raises each magnitude by the square root of two.
TEST_F(MeterEngineTest, LeftOnlyAndRightOnlyGiveTheSameMagnitudesAndBothChannelsRootTwoMore) {
    SetUpRate(44100);
    const Tone tone{93.37, 10000.0, 0.3};
    Tone left = tone;
    left.channels = kLeft;
    Tone right = tone;
    right.channels = kRight;
    FeedTones({left}, 1);
    // Copied, because the next block gives the engine a new spectrum.
    const std::vector<double> leftOnly(engine.magnitude(), engine.magnitude() + kSearchBins);
    FeedTones({right}, 1);
    const std::vector<double> rightOnly(engine.magnitude(), engine.magnitude() + kSearchBins);
    FeedTones({tone}, 1);
    const std::vector<double> both(engine.magnitude(), engine.magnitude() + kSearchBins);
    const double scale = leftOnly[93];
    // The tolerances below are relative to this bin, beside the tone at 93.37. A scale near zero
    // would make them meaningless, so the signal has to be clearly present first.
    ASSERT_GT(scale, 1e6);
    for (int k = 0; k < kSearchBins; ++k) {
        const auto i = static_cast<std::size_t>(k);
        ASSERT_NEAR(leftOnly[i], rightOnly[i], 1e-9 * scale) << "bin " << k;
        ASSERT_NEAR(both[i], std::sqrt(2.0) * rightOnly[i], 1e-9 * scale) << "bin " << k;
    }
}

// Blocks without a lock add nothing to the sum, yet the sum is still divided by all 19 blocks. The
// reading is therefore 10/19 of what the ten locked blocks show.
TEST_F(MeterEngineTest, CycleLockedInTenOfNineteenBlocksPublishesTenNineteenthsOfTheMean) {
    SetUpRate(44100);
    const SampleBlock silence{};
    for (int i = 0; i < 18 + 9; ++i) {
        Feed(silence);  // the first cycle and blocks 0..8 of the second: never locked
    }
    EXPECT_EQ(controls.lbltestCaption(0), "");
    EXPECT_EQ(controls.lblThdCaption(), "N/A");
    // These ten blocks are numbers 9 to 18 of the cycle, so the last one triggers the publication.
    FeedTones({{94.0, 30000.0, 0.0}, {188.0, 300.0, 0.0}}, 10);
    ASSERT_EQ(engine.blockCounter(), 18);
    ASSERT_TRUE(engine.locked());
    // The second harmonic is 300 / 30000 = 0.01 of the tone. THD is relative to the tone and its
    // harmonics together, hence the root, giving 0.99995 % per block and about 0.5263 % after
    // averaging.
    const double blockThd = 100.0 * 0.01 / std::sqrt(1.0 + 0.01 * 0.01);
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_NEAR(Thd(i), 10.0 / 19.0 * blockThd, 2e-4) << "order " << i + 1;
    }
    // The amplitude ratio is averaged before the logarithm is taken, which gives about -45.58 dB.
    // Averaging decibels would give another number.
    EXPECT_NEAR(NumberAtStart(controls.lblDbCaption(0)), 20.0 * std::log10(10.0 / 19.0 * 0.01), 0.011);
    EXPECT_NEAR(engine.baseline().currentThd[0], Thd(0), 1e-12);
}

TEST_F(MeterEngineTest, HarmonicsAtOnePercentAndATenthOfAPercentRead40And60DbDown) {
    SetUpRate(44100);
    FeedTones({{94.0, 30000.0, 0.2}, {188.0, 300.0, 1.1}, {282.0, 30.0, -0.5}}, kBlocksToFullCycle);
    ASSERT_TRUE(engine.locked());
    EXPECT_EQ(controls.lblDbCaption(0), "-40.00");
    EXPECT_EQ(controls.lblDbCaption(1), "-60.00");
    // The THD readings add up from order to order while the dB readings stand for one harmonic
    // each. Order 2 thus holds sqrt(0.01^2 + 0.001^2) = sqrt(1.01e-4), about 1.0049 %, but its dB
    // caption shows the third harmonic alone at -60.
    EXPECT_NEAR(Thd(0), 100.0 * 0.01 / std::sqrt(1.0001), 2e-4);
    EXPECT_NEAR(Thd(1), 100.0 * std::sqrt(1.01e-4) / std::sqrt(1.000101), 2e-4);
    EXPECT_NEAR(engine.baseline().currentDb[0], -40.0, 0.005);
    EXPECT_EQ(controls.lblThdCaption(), controls.lbltestCaption(7));
}

struct InputLevelCase {
    std::int16_t largest;  // the largest sample of the block
    const char* caption;
    std::int32_t bar;
};

void PrintTo(const InputLevelCase& c, std::ostream* os) {
    *os << "largest sample " << c.largest;
}

class InputLevelTest : public MeterEngineTest, public ::testing::WithParamInterface<InputLevelCase> {};

TEST_P(InputLevelTest, ShowsTheLargestSignedSampleInPercentOfFullScale) {
    SetUpRate(44100);
    SampleBlock block{};
    block.fill(-20000);  // negative samples do not count, however large
    // As the rest of the block is at -20000, this one sample is the largest, even when it is 0 or
    // -5.
    block[100] = GetParam().largest;
    Feed(block);
    EXPECT_EQ(controls.LblLevelCaption(), GetParam().caption);
    EXPECT_EQ(controls.prgADCValue(), GetParam().bar);
}

// Full scale is 32760: 16380 reads 50, and 32759 rounds to 100 without counting as over range. A
// sample of 98 is 0.3 %, which rounds to zero and leaves the caption blank. A largest sample of
// zero or below shows as over range with a full bar.
INSTANTIATE_TEST_SUITE_P(Levels, InputLevelTest,
                         ::testing::Values(InputLevelCase{16380, "50", 16380},
                                           InputLevelCase{32759, "100", 32759},
                                           InputLevelCase{32760, "Ovr", 32760}, InputLevelCase{98, "", 98},
                                           InputLevelCase{0, "Ovr", 32760},
                                           InputLevelCase{-5, "Ovr", 32760}));

TEST_F(MeterEngineTest, SilenceShowsOverRangeAndRedLampsInBothModes) {
    SetUpRate(44100);
    const SampleBlock silence{};
    Feed(silence);
    EXPECT_EQ(controls.LblLevelCaption(), "Ovr");
    EXPECT_EQ(controls.prgADCValue(), 32760);
    // The strongest bin of silence is bin 0, so the automatic mode writes 0 Hz and does not lock.
    EXPECT_EQ(controls.txtFreqText(), "0");
    EXPECT_FALSE(engine.locked());
    EXPECT_EQ(controls.picLockedColor(), kLampRed);
    controls.SetChkAutoChecked(false);
    controls.SetTxtFreqText("1000");
    Feed(silence);
    EXPECT_FALSE(engine.locked());
    EXPECT_EQ(controls.GenLockedColor(), kLampRed);
}

TEST_F(MeterEngineTest, LosingTheLockClearsTheReadingsAndRegainingItWaitsForTheCycleEnd) {
    SetUpRate(44100);
    const Tone tone{94.0, 20000.0, 0.0};
    const Tone harmonic{188.0, 200.0, 0.0};
    FeedTones({tone, harmonic}, kBlocksToFullCycle);
    ASSERT_TRUE(StartsWithNumber(controls.lblThdCaption()));
    // A single silent block, number 0 of the next cycle, is enough to drop the lock and clear the
    // readings at once.
    Feed(SampleBlock{});
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_EQ(controls.lbltestCaption(i), "");
        EXPECT_EQ(controls.lblDbCaption(i), "");
    }
    EXPECT_EQ(controls.lblThdCaption(), "N/A");
    FeedTones({tone, harmonic}, 1);
    EXPECT_TRUE(engine.locked());
    // The box is blank while a locked cycle is still running, as opposed to N/A without a lock.
    EXPECT_EQ(controls.lblThdCaption(), "");
    // The silent block was number 0 and the first tone block number 1, so these 17 blocks are
    // numbers 2 to 18 and complete the cycle.
    FeedTones({tone, harmonic}, kCycleBlocks - 2);
    ASSERT_EQ(engine.blockCounter(), 18);
    EXPECT_TRUE(StartsWithNumber(controls.lblThdCaption()));
    EXPECT_EQ(controls.lblThdCaption(), controls.lbltestCaption(7));
}

TEST_F(MeterEngineTest, AppliedBaselineIsSubtractedAndShowsNegatedWhereNothingWasMeasured) {
    SetUpRate(44100);
    // f = 250: orders 7 and 8 reach bins 2000 and 2250, beyond the band limit 1913.
    BaselineState& baseline = engine.baseline();
    baseline.baselineApplied = 1;
    baseline.baselineThd[0] = 0.5;
    baseline.baselineThd[6] = 0.0;
    baseline.baselineThd[7] = 0.015;
    FeedTones({{250.0, 30000.0, 0.0}, {500.0, 300.0, 0.0}}, kBlocksToFullCycle);
    ASSERT_TRUE(engine.locked());
    // The measured 0.99995 % less the baseline of 0.5 leaves about 0.49995 %.
    EXPECT_NEAR(Thd(0), 100.0 * 0.01 / std::sqrt(1.0001) - 0.5, 2e-4);
    EXPECT_EQ(controls.lbltestCaption(6), "N/A");
    // An order that cannot be measured counts as zero, so a baseline of 0.015 leaves -0.015. With
    // a baseline of zero, as at index 6, the caption stays N/A.
    EXPECT_EQ(controls.lbltestCaption(7), "-0.0150");
    EXPECT_EQ(controls.lblThdCaption(), "-0.0150");
    EXPECT_EQ(baseline.currentThd[7], -0.015);
    EXPECT_EQ(baseline.currentThd[6], 0.0);
    EXPECT_EQ(controls.lblDbCaption(7), "N/A");  // the dB readings ignore the baseline
    EXPECT_EQ(controls.lblDbCaption(0), "-40.00");

    baseline.baselineApplied = 0;
    FeedTones({{250.0, 30000.0, 0.0}, {500.0, 300.0, 0.0}}, kCycleBlocks);
    EXPECT_EQ(controls.lbltestCaption(7), "N/A");
}

// The limiter works on the length of a stereo frame, not on each channel. Two equal channels at
// 32767 make a frame of about 46340, which is scaled to 32760, leaving 32760 / sqrt(2) = 23165 in
// each.
TEST_F(MeterEngineTest, FullScaleStereoIsLimitedToFullScaleFrameLength) {
    SetUpRate(44100);
    controls.SetChkMuteOutputChecked(false);
    // Several blocks are fed so that the last output also holds the tail of the block before it
    // and shows the steady signal, not the start-up.
    FeedTones({{94.0, 32767.0, 0.0}}, 3);
    EXPECT_EQ(controls.lblDACLevelCaption(), "Ovr");
    EXPECT_EQ(controls.prgDACValue(), 32760);
    double longest = 0.0;
    int largestLeft = 0;
    for (int k = 0; k < kBlockFrames; ++k) {
        const int left = out[static_cast<std::size_t>(2 * k)];
        const int right = out[static_cast<std::size_t>(2 * k + 1)];
        ASSERT_LE(std::abs(left - right), 1) << "frame " << k;
        longest = std::max(longest, std::hypot(left, right));
        largestLeft = std::max(largestLeft, std::abs(left));
    }
    // The samples are whole numbers, so rounding both channels can move the length slightly off
    // 32760.
    EXPECT_NEAR(longest, 32760.0, 1.5);
    EXPECT_NEAR(largestLeft, 23165, 2);
}

TEST_F(MeterEngineTest, OutputLevelInPercentWhenNotLimited) {
    SetUpRate(44100);
    controls.SetChkMuteOutputChecked(false);
    // With one channel silent, the frame length equals the tone's own amplitude: 10000 / 32760 is
    // 30.5 %, shown as 31.
    FeedTones({{94.0, 10000.0, 0.0, kLeft}}, 3);
    // A steady tone passes the filter at unit gain.
    EXPECT_NEAR(controls.prgDACValue(), 10000, 3);
    EXPECT_EQ(controls.lblDACLevelCaption(), "31");
}

// Filtering makes a block's response longer than the block. The excess is kept and added to the
// start of the next output, so a silent block still sounds after a tone, and a second silent block
// gives pure silence.
TEST_F(MeterEngineTest, TailOfTheFilteredSignalIsCarriedIntoASilentBlock) {
    SetUpRate(44100);
    controls.SetChkMuteOutputChecked(false);
    FeedTones({{94.0, 10000.0, 0.0}}, 1);
    Feed(SampleBlock{});
    int largest = 0;
    for (int k = 0; k < kTailLength; ++k) {
        largest = std::max(largest, std::abs(static_cast<int>(out[static_cast<std::size_t>(2 * k)])));
    }
    EXPECT_GT(largest, 1000);
    // Frames 2046 and 2047 receive nothing: the tail is 2046 samples long.
    for (int k = kTailLength; k < kBlockFrames; ++k) {
        EXPECT_EQ(out[static_cast<std::size_t>(2 * k)], 0) << k;
        EXPECT_EQ(out[static_cast<std::size_t>(2 * k + 1)], 0) << k;
    }
    Feed(SampleBlock{});
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(MeterEngineTest, MutedOutputIsSilentAndShowsMuted) {
    SetUpRate(44100);
    controls.SetChkMuteOutputChecked(false);
    FeedTones({{94.0, 10000.0, 0.0}}, 1);
    controls.SetChkMuteOutputChecked(true);
    // Starts at block 1 to continue the tone. The mute acts on this very block, and the tail left
    // from the audible block before it is not let through either.
    FeedTones({{94.0, 10000.0, 0.0}}, 1, 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(controls.lblDACLevelCaption(), "Muted");
    EXPECT_EQ(controls.prgDACValue(), 0);
}

TEST_F(MeterEngineTest, MutedOutputCarriesTheGeneratorSignalOnly) {
    SetUpRate(48000);
    generator.toneCount = 1;
    generator.tones[0].waveType = generator::kSine;
    generator.tones[0].frequency = 1000.0;
    generator.PrepareTones();
    generator.generatorRunning = true;
    // Copied after the tones are prepared but before the engine runs, so both generators start
    // from the same state.
    generator::ToneGenerator alone = generator;  // the same tone, on silence

    FeedTones({{94.0, 20000.0, 0.0}}, 1);
    EXPECT_EQ(controls.lblDACLevelCaption(), "Muted");
    // The level display stays at zero and Muted although the generator's tone is in the output.
    EXPECT_EQ(controls.prgDACValue(), 0);
    std::array<double, kBlockFrames> right{}, left{};
    // Repeats the output path by hand: generator tones on silence, then the frame limiter, then
    // interleaving. The arrays are passed right first, while the finished block holds the left
    // sample first.
    alone.AddGeneratorTones(right.data(), left.data(), kBlockFrames);
    LimitFrameLength(right.data(), left.data(), kBlockFrames);
    SampleBlock expected{};
    Interleave(right.data(), left.data(), expected.data(), kBlockFrames);
    EXPECT_EQ(out, expected);
    // Guards against a comparison of two silent blocks, which would also be equal.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
}

}  // namespace
}  // namespace qm::engine
