// The engine arranges its arithmetic for speed. This test runs the same blocks through the
// step-by-step polar form (magnitudes multiplied, phases added, every conversion made) built
// from the signal operations, and expects the same captions and, within rounding, the same
// output samples.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/NumberText.h"
#include "engine/AnalysisRules.h"
#include "engine/ComplexTransform.h"
#include "engine/EngineTestSignals.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "engine/SignalOps.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

using testing::Tone;
using testing::ToneBlock;

// 4096 points, the 2 to the power 12 that the transform calls below pass as their order.
constexpr int N = kTransformLength;
using Vector = std::array<double, N>;

// The reference meter. SetupFilter has to run before the first block, since the filter magnitudes
// start at zero and would silence everything. Overlap, counter and history carry over between
// blocks, so it must be fed the same blocks in the same order as the engine.
class PolarMeter {
  public:
    explicit PolarMeter(MeterControls& controls) : controls_(controls) {}

    // Band edges are passed as fractions of the rate: 25 Hz at 44100 is about 0.00057. A failed
    // ASSERT here leaves only this function, and the calling test runs on.
    void SetupFilter(std::int32_t low, std::int32_t high, std::int32_t rate) {
        Vector taps{}, zeros{}, re{}, im{};
        ASSERT_EQ(nspdFirBandpass(double(low) / rate, double(high) / rate, taps.data(), kFilterTaps, 2, 1),
                  0);
        // The taps after kFilterTaps are zero, which pads the filter to the transform length.
        ASSERT_EQ(nspzrFftNip(fft_, taps.data(), zeros.data(), re.data(), im.data(), 12, kFftForward), 0);
        nspdbrCartToPolar(re.data(), im.data(), filterMag_.data(), filterPhase_.data(), N);
        binWidth_ = BinWidth(rate);
        bandLimit_ = BandLimit(rate);
    }

    void ProcessBlock(const SampleBlock& in, SampleBlock& out) {
        // The counter starts at 0 and is raised first, so the first cycle fills slots 1 to 18 and
        // leaves slot 0 at zero. Later cycles fill all 19 slots, 0 to 18.
        if (++counter_ > 18) {
            counter_ = 0;
            history_ = {};
        }
        Vector workRe{}, workIm{}, specRe{}, specIm{}, magnitude{}, phase{};
        for (int k = 0; k < kBlockFrames; ++k) {
            // One complex transform carries both channels, right as the real part and left as the
            // imaginary part. The upper 2048 points stay zero to make room for the filter's tail.
            workRe[k] = in[2 * k + 1];
            workIm[k] = in[2 * k];
        }
        // The maximum is signed and includes the zero padding, so it cannot fall below 0. A block
        // without a positive sample gives exactly 0 and is shown as an overload is.
        const double peakIn = std::max(nspdMax(workIm.data(), N), nspdMax(workRe.data(), N));
        if (peakIn >= 32760 || peakIn <= 0) {
            controls_.SetPrgADCValue(32760);
            controls_.SetLblLevelCaption("Ovr");
        } else {
            // The bar is cut to a whole number, while the output bar further down is rounded. A
            // peak of 16380 shows as 50 percent.
            controls_.SetPrgADCValue(static_cast<std::int32_t>(peakIn));
            controls_.SetLblLevelCaption(FormatWhole(peakIn / 32760 * 100));
        }
        nspzrFftNip(fft_, workRe.data(), workIm.data(), specRe.data(), specIm.data(), 12, kFftForward);
        nspdbrCartToPolar(specRe.data(), specIm.data(), magnitude.data(), phase.data(), N);
        // Multiplying the magnitudes and adding the phases is the complex product of spectrum and
        // filter.
        nspdbMpy2(filterMag_.data(), magnitude.data(), N);
        nspdbAdd2(filterPhase_.data(), phase.data(), N);

        const int f = FindPeakBin(magnitude.data(), kSearchBins);
        peakBin = f;
        const std::int64_t peakFrequency = PeakFrequency(binWidth_, f);
        if (controls_.chkAutoChecked()) {
            // Has to come before the lock test, which reads this text back: in automatic mode the
            // peak is compared with its own frequency.
            controls_.SetTxtFreqText(std::to_string(peakFrequency));
        }
        locked = IsLocked(NumberAtStart(controls_.txtFreqText()), peakFrequency);
        controls_.SetPicLockedColor(locked ? kLampGreen : kLampRed);
        controls_.SetGenLockedColor(locked ? kLampGreen : kLampRed);
        // An unlocked block writes no history, so its slot stays zero and still counts in the
        // cycle's average.
        if (!locked) {
            for (int i = 0; i < 8; ++i) {
                controls_.SetLbltestCaption(i, "");
                controls_.SetLblDbCaption(i, "");
            }
            controls_.SetLblThdCaption("N/A");
        } else {
            const auto A = [&](int k) { return magnitude[static_cast<std::size_t>(k)]; };
            // Order n covers harmonics 2 to n + 1, and T also includes the fundamental. With A(f)
            // = 4 and A(2f) = 3, order 1 has H = 3 and T = 5, which gives 60 percent, and a ratio
            // of 0.75, about -2.5 dB.
            for (int n = 1; n <= 8; ++n) {
                double T = 0, H = 0;
                if (n == 1) {
                    // The first order has a fixed limit instead of the band limit: the highest f
                    // that passes is 1023, with its harmonic at bin 2046.
                    if (!(2 * f >= 2047 || f > 2047)) {
                        T = std::sqrt(A(2 * f) * A(2 * f) + A(f) * A(f));
                        H = A(2 * f);
                    }
                } else if ((n + 1) * f < bandLimit_) {
                    double sum = 0;
                    for (int k = 2; k <= n + 1; ++k) {
                        sum += A(k * f) * A(k * f);
                    }
                    T = std::sqrt(A(f) * A(f) + sum);
                    H = std::sqrt(sum);
                }
                // Out-of-range orders leave T at 0, and the test for it avoids dividing by zero.
                history_[counter_][0][n - 1] = T != 0 ? 100 * H / T : 0;
                history_[counter_][1][n - 1] =
                    (n + 1) * f < bandLimit_ && A(f) != 0 ? A((n + 1) * f) / A(f) : 0;
                // Captions are written only in the last slot of a cycle. The sum is divided by 19
                // even in the first cycle, where slot 0 is empty, so a steady 1 percent then reads
                // 18/19 of that, about 0.947.
                if (counter_ == 18) {
                    double thd = 0, ratio = 0;
                    for (int j = 0; j < 19; ++j) {
                        thd += history_[j][0][n - 1];
                        ratio += history_[j][1][n - 1];
                    }
                    thd /= 19;
                    ratio /= 19;
                    // An average of exactly zero means that no block of the cycle gave this order
                    // a value.
                    controls_.SetLbltestCaption(n - 1, thd != 0 ? FormatFourDecimals(thd) : "N/A");
                    controls_.SetLblDbCaption(n - 1,
                                              ratio != 0 ? FormatTwoByTwo(20 * std::log10(ratio)) : "N/A");
                }
            }
            std::string total = "N/A";
            // Takes the highest order that has a reading. Captions blanked by a lost lock are
            // empty rather than N/A, so after relocking the total stays blank until the cycle
            // ends.
            for (int i = 7; i >= 0; --i) {
                if (controls_.lbltestCaption(i) != "N/A") {
                    total = controls_.lbltestCaption(i);
                    break;
                }
            }
            controls_.SetLblThdCaption(total);
        }

        // Output path, every conversion made.
        nspdbrPolarToCart(magnitude.data(), phase.data(), workRe.data(), workIm.data(), N);
        nspzrFftNip(fft_, workRe.data(), workIm.data(), specRe.data(), specIm.data(), 12, kFftInverse);
        // Overlap-add: the previous block's tail goes into the head of this one. It must be added
        // before the copies below replace it with the new tail.
        nspdbAdd2(overlapRight_.data(), specRe.data(), kTailLength);
        nspdbAdd2(overlapLeft_.data(), specIm.data(), kTailLength);
        nspdbCopy(specRe.data() + 2048, overlapRight_.data(), kTailLength);
        nspdbCopy(specIm.data() + 2048, overlapLeft_.data(), kTailLength);
        const bool muted = controls_.chkMuteOutputChecked();
        // Muting comes after the tails are saved, so the first block after unmuting still gets the
        // right overlap.
        if (muted) {
            specRe.fill(0);
            specIm.fill(0);
        }
        // Each magnitude joins the left and right sample of one frame, so limiting scales both
        // alike. Two samples of 30000 give 42426, a gain of 0.772 and about 23165 each.
        nspdbrCartToPolar(specRe.data(), specIm.data(), magnitude.data(), phase.data(), 2048);
        double peakOut = nspdMax(magnitude.data(), 2048);
        if (peakOut > 32760) {
            nspdbMpy1(32760 / peakOut, magnitude.data(), 2048);
            // Set to the exact limit so that the caption test below reads Ovr whatever the
            // rounding of the scaled magnitudes.
            peakOut = 32760;
        }
        controls_.SetPrgDACValue(static_cast<std::int32_t>(RoundHalfEven(peakOut)));
        controls_.SetLblDACLevelCaption(muted              ? "Muted"
                                        : peakOut >= 32760 ? "Ovr"
                                                           : FormatWhole(peakOut / 32760 * 100));
        // Starts again from the Cartesian samples, which the limiting above did not change. That
        // first pass therefore serves the display only, and the one below is what limits the
        // output.
        nspdbrCartToPolar(specRe.data(), specIm.data(), magnitude.data(), phase.data(), 2048);
        const double p = nspdMax(magnitude.data(), 2048);
        if (p > 32760) {
            nspdbMpy1(32760 / p, magnitude.data(), 2048);
        }
        nspdbrPolarToCart(magnitude.data(), phase.data(), specRe.data(), specIm.data(), 2048);
        for (int k = 0; k < kBlockFrames; ++k) {
            // No magnitude exceeds 32760 by now, so each part fits 16 bits. Left comes from the
            // imaginary part, as on input.
            out[2 * k] = static_cast<std::int16_t>(std::nearbyint(specIm[k]));
            out[2 * k + 1] = static_cast<std::int16_t>(std::nearbyint(specRe[k]));
        }
    }

    int peakBin = 0;
    bool locked = false;

  private:
    MeterControls& controls_;
    ComplexTransform fft_{12};
    Vector filterMag_{}, filterPhase_{};
    float binWidth_ = 0;
    std::int32_t bandLimit_ = 0;
    int counter_ = 0;
    // Indexed by block slot, then 0 for the percentage or 1 for the ratio to the fundamental, then
    // order.
    std::array<std::array<std::array<double, 8>, 2>, 19> history_{};
    std::array<double, kTailLength> overlapRight_{}, overlapLeft_{};
};

// Captions must match as text. Only the output bar may differ by 1, because it is rounded from
// values computed along two different arithmetic paths.
void ExpectSameControls(const PlainMeterControls& fast, const PlainMeterControls& polar, int block) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(fast.txtFreqText(), polar.txtFreqText());
    EXPECT_EQ(fast.LblLevelCaption(), polar.LblLevelCaption());
    EXPECT_EQ(fast.prgADCValue(), polar.prgADCValue());
    EXPECT_EQ(fast.lblDACLevelCaption(), polar.lblDACLevelCaption());
    EXPECT_NEAR(fast.prgDACValue(), polar.prgDACValue(), 1);
    EXPECT_EQ(fast.picLockedColor(), polar.picLockedColor());
    for (int i = 0; i < kOrders; ++i) {
        EXPECT_EQ(fast.lbltestCaption(i), polar.lbltestCaption(i)) << i;
        EXPECT_EQ(fast.lblDbCaption(i), polar.lblDbCaption(i)) << i;
    }
    EXPECT_EQ(fast.lblThdCaption(), polar.lblThdCaption());
}

struct Scenario {
    const char* name;
    bool autoFrequency;
    bool muted;
    std::int32_t rate;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class LiteralReferenceTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(LiteralReferenceTest, FastArithmeticGivesTheSameReadingsAndOutput) {
    const Scenario scenario = GetParam();
    PlainMeterControls fastControls;
    PlainMeterControls polarControls;
    // Both sets of controls start alike, since the meters read the check boxes and the frequency
    // text back from them.
    for (PlainMeterControls* c : {&fastControls, &polarControls}) {
        c->SetChkAutoChecked(scenario.autoFrequency);
        c->SetChkMuteOutputChecked(scenario.muted);
        c->SetTxtFreqText("1000");
    }
    generator::ToneGenerator generator;
    MeterEngine engine(fastControls, generator);
    PolarMeter polar(polarControls);
    engine.SetupFilter(25, scenario.rate / 2 - 100, scenario.rate);
    polar.SetupFilter(25, scenario.rate / 2 - 100, scenario.rate);

    // A tone between bins with two harmonics and a little noise, different on each channel;
    // it moves away from 1000 Hz halfway, and a loud stretch drives the limiter.
    std::uint32_t seed = 12345;
    SampleBlock fastOut{}, polarOut{};
    // 1000 Hz is bin 92.88 at 44100, 85.33 at 48000 and 512 at 8000.
    const double bin1000 = 1000.0 * 4096.0 / scenario.rate;
    for (int block = 0; block < 3 * kCycleBlocks; ++block) {
        // From block 30 on the tone is at 2300 Hz, away from the typed 1000. At 8000 that is bin
        // 1177.6, whose second harmonic lies beyond bin 2047.
        const double bin = block < 30 ? bin1000 + 0.37 : 2.3 * bin1000;
        // With 32000 on both channels the joint magnitude can reach about 45000, well over 32760,
        // although each channel alone still fits 16 bits.
        const double level = block >= 40 && block < 44 ? 32000.0 : 12000.0;
        SampleBlock in = ToneBlock(
            {{bin, level, 0.1}, {2 * bin, 0.015 * level, 0.5}, {3 * bin, 0.003 * level, 1.5, testing::kLeft}},
            block);
        for (auto& sample : in) {
            // The unsigned arithmetic wraps, and the fixed seed repeats the same noise in every
            // run. The top eight bits less 128 give -128 to 127.
            seed = seed * 1664525u + 1013904223u;
            sample = static_cast<std::int16_t>(
                std::clamp(sample + static_cast<int>(seed >> 24) - 128, -32768, 32767));
        }
        engine.ProcessBlock(in, fastOut);
        polar.ProcessBlock(in, polarOut);
        // The peak bin and lock come first and stop the test, since every later reading depends on
        // them.
        ASSERT_EQ(engine.peakBin(), polar.peakBin) << "block " << block;
        ASSERT_EQ(engine.locked(), polar.locked) << "block " << block;
        ExpectSameControls(fastControls, polarControls, block);
        for (std::size_t i = 0; i < fastOut.size(); ++i) {
            // One step of tolerance, as two nearly equal values can round to neighbouring
            // integers.
            ASSERT_NEAR(fastOut[i], polarOut[i], 1) << "block " << block << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LiteralReferenceTest,
                         ::testing::Values(Scenario{"Auto44100", true, false, 44100},
                                           Scenario{"Set1000At48000", false, false, 48000},
                                           Scenario{"MutedAt8000", true, true, 8000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::engine
