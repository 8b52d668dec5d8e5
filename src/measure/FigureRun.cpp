/*
 * Measures a converter figure as a list of steps, each one tone or silence, fixed at construction.
 * FillPlayBlock plays the current step with dither while BlockProcessed drops the blocks still in
 * transit or settling, then reads the step in one of two ways: by correlation with the tone over a
 * whole span, or from averaged power spectra. NextStep moves both sides on through the shared step
 * index, and after the last step builds the rows and marks the run finished. A stream gap reads
 * the current step again, and a failure finishes the run with an error and no rows.
 */
#include "measure/FigureRun.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "engine/SampleBlock.h"
#include "engine/Weighting.h"
#include "measure/SweepPlan.h"

namespace qm::measure {

namespace {

constexpr double kFullScaleSquare = 32768.0 * 32768.0 / 2.0;  // a full-scale sine's mean square

// dB of a power ratio; NaN where there is nothing to compare (exact digital silence).
double PowerDb(double ratio) {
    // The comparison is false for NaN as well as for zero and negative ratios, so those give
    // kNoReading too. A ratio of 0.001 gives -30 dB.
    return ratio > 0.0 && std::isfinite(ratio) ? 10.0 * std::log10(ratio) : engine::kNoReading;
}

// Rounds up to whole blocks, so a wait or a span is never shorter than the seconds asked.
std::int32_t Blocks(double seconds, std::int32_t sampleRate) {
    return static_cast<std::int32_t>(std::ceil(seconds * sampleRate / engine::kBlockFrames));
}

}  // namespace

// With no `shared` the run owns its analysis and feeds it the blocks itself. With one, the run
// keeps a plain pointer: the caller must keep the object alive as long as the run and feed it the
// same blocks, because BlockProcessed then adds none.
FigureRun::FigureRun(Figure figure, const FigureSettings& settings, std::int32_t sampleRate,
                     SampleFormat format, engine::SharedStandardAnalysis* shared)
    : figure_(figure),
      sampleRate_(sampleRate),
      format_(format),
      spanFrames_(0),
      own_(shared == nullptr ? std::make_unique<engine::SharedStandardAnalysis>() : nullptr),
      shared_(shared == nullptr ? own_.get() : shared),
      analysis_(&shared_->reading()) {
    if (settings.pointsPerOctave < 1 || settings.pointsPerOctave > 48) {
        throw std::invalid_argument("the points an octave lie outside 1 to 48");
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(settings.levelStepDb >= 0.5 && settings.levelStepDb <= 60.0)) {
        throw std::invalid_argument("the level step lies outside 0.5 dB to 60 dB");
    }
    if (!(settings.spanSeconds >= 0.1 && settings.spanSeconds <= 60.0)) {
        throw std::invalid_argument("the span lies outside 0.1 s to 60 s");
    }
    if (own_) {
        own_->SetSampleRate(sampleRate);  // throws for a rate it cannot read
    } else if (sampleRate <= 0 || sampleRate > 192000) {
        throw std::invalid_argument("the sample rate must be positive and at most 192000 Hz");
    }
    // The span is a whole number of blocks, so a tonal read ends exactly at a block's end.
    // AddSteps puts its tones on this span's grid, so the span must be set before it is called.
    spanFrames_ = Blocks(settings.spanSeconds, sampleRate) * engine::kBlockFrames;
    AddSteps(settings);
    // results_ runs parallel to steps_: FinishTonal writes at the index of the step, and BuildRows
    // reads both by that index.
    results_.resize(steps_.size());
    for (auto& power : power_) {
        power.assign(static_cast<std::size_t>(shared_->reading().bins()), 0.0);
    }
    BeginStep();
}

double FigureRun::bandHighHz() const {
    return BandTopHz(sampleRate_);
}

void FigureRun::AddTone(double hz, double leftDbfs, double rightDbfs, std::int32_t driven, bool spectral) {
    Step step;
    // Whole periods in a span: with a span of 48000 frames at 48000 Hz, 997.3 Hz becomes 997
    // cycles. The minimum of 1 also matters elsewhere, because a count of 0 marks the step that
    // plays no tone.
    step.cycles = std::max<std::int64_t>(1, std::llround(hz * spanFrames_ / sampleRate_));
    // The dither reaches one LSB either way: the highest peak leaves it room below full scale.
    const double highest = 32768.0 - 2.0 * SampleStep(format_);
    const auto amplitude = [highest](double dbfs) {
        // A level of minus infinity becomes amplitude 0, a silent channel; -20 dBFS becomes
        // 3276.8. With a sample step of 1 the cap is 32766, so a tone asked at 0 dBFS plays about
        // 0.0005 dB lower.
        return std::isfinite(dbfs) ? std::min(highest, 32768.0 * std::pow(10.0, dbfs / 20.0)) : 0.0;
    };
    step.amplitude = {amplitude(leftDbfs), amplitude(rightDbfs)};
    step.driven = driven;
    step.spectral = spectral;
    // A spectral read needs no whole periods: its tone plays at the frequency asked.
    step.exactHz = spectral ? hz : 0.0;
    steps_.push_back(step);
}

void FigureRun::AddSteps(const FigureSettings& settings) {
    constexpr double kSilent = -std::numeric_limits<double>::infinity();
    switch (figure_) {
        case Figure::kDynamicRange:
            AddTone(kDynamicRangeHz, kDynamicRangeDbfs, kDynamicRangeDbfs, -1, true);
            return;
        case Figure::kIdleNoise:
            // No cycles and no amplitude: both channels play dither alone, and ReadSpectrum looks
            // for no tone.
            steps_.push_back(Step{0, 0.0, {0.0, 0.0}, -1, true});
            return;
        case Figure::kCrosstalk:
        case Figure::kChannelMatch: {
            // Evenly on a logarithmic scale from 20 Hz to the band's top, both ends included,
            // each moved to the span's grid; frequencies that fall on one grid point play once.
            const double top = bandHighHz();
            // With a top of 20000 Hz and 3 points an octave, log2(1000) * 3 is about 29.9, so
            // there are 30 intervals and 31 points. The 1e-9 keeps rounding from adding an
            // interval when the product is a whole number.
            const auto intervals = std::max(
                1, static_cast<int>(std::ceil(std::log2(top / 20.0) * settings.pointsPerOctave - 1e-9)));
            std::int64_t lastCycles = -1;
            for (int i = 0; i <= intervals; ++i) {
                double hz = 20.0 * std::pow(top / 20.0, static_cast<double>(i) / intervals);
                // Kept inside the band: its ends round inwards.
                const auto lowest =
                    static_cast<std::int64_t>(std::ceil(bandLowHz() * spanFrames_ / sampleRate_));
                const auto highest = static_cast<std::int64_t>(std::floor(top * spanFrames_ / sampleRate_));
                const std::int64_t cycles =
                    std::clamp<std::int64_t>(std::llround(hz * spanFrames_ / sampleRate_), lowest, highest);
                hz = static_cast<double>(cycles) * sampleRate_ / spanFrames_;
                // The frequencies rise, so equal grid points are neighbours and comparing with the
                // last one is enough. On a 1 Hz grid at 48 points an octave, 20 Hz and the next
                // point near 20.3 Hz both land on 20.
                if (cycles == lastCycles) {
                    continue;
                }
                lastCycles = cycles;
                if (figure_ == Figure::kCrosstalk) {
                    // Each frequency takes two steps, left driven and then right driven. BuildRows
                    // reads them as pairs, so neither their order nor their adjacency may change.
                    AddTone(hz, kCrosstalkDriveDbfs, kSilent, 0, false);
                    AddTone(hz, kSilent, kCrosstalkDriveDbfs, 1, false);
                } else {
                    AddTone(hz, kChannelMatchDbfs, kChannelMatchDbfs, -1, false);
                }
            }
            return;
        }
        case Figure::kLinearity: {
            std::vector<double> levels;
            // The slack of 1e-9 keeps the bottom level in the list when repeated subtraction lands
            // a hair below it.
            for (double level = 0.0; level >= kLinearityBottomDbfs - 1e-9; level -= settings.levelStepDb) {
                levels.push_back(level);
            }
            if (std::none_of(levels.begin(), levels.end(),
                             [](double l) { return std::abs(l - kLinearityReferenceDbfs) < 1e-9; })) {
                levels.push_back(kLinearityReferenceDbfs);  // the gain the others are referred to
                std::sort(levels.begin(), levels.end(), std::greater<>());
            }
            for (const double level : levels) {
                AddTone(kLinearityHz, level, level, -1, false);
            }
            return;
        }
    }
}

double FigureRun::StepHz(const Step& step) const {
    // Tonal steps give the frequency really played, moved to the grid, not the one asked for; a
    // step without a tone gives 0.
    return step.exactHz > 0.0 ? step.exactHz : static_cast<double>(step.cycles) * sampleRate_ / spanFrames_;
}

// Starts the reading of the current step from nothing, for a new step as well as after a gap. It
// leaves gapsAtStep_ alone, since clearing it here would let a step be repeated without end.
void FigureRun::BeginStep() {
    blocksSinceChange_ = 0;
    // A change of signal is heard only after the blocks already queued have passed, so the wait is
    // the ring's blocks plus a settling time, which has its own length for the first step.
    discardBlocks_ = kRingBlocks + Blocks(step_ == 0 ? kFirstSettleSeconds : kSettleSeconds, sampleRate_);
    readFrames_ = 0;
    sums_ = {};
    held_ = 0;
    spans_ = 0;
    for (auto& power : power_) {
        std::fill(power.begin(), power.end(), 0.0);
    }
}

void FigureRun::FillPlayBlock(double* outBlock) {
    if (finished_) {
        std::fill(outBlock, outBlock + engine::kBlockSamples, 0.0);
        return;
    }
    // The player finds a new step by comparing indexes and starts its tone at frame 0. A repeat
    // after a gap leaves the index as it was, so the tone plays on unbroken.
    if (playing_ != step_) {
        playing_ = step_;
        playFrame_ = 0;
    }
    const Step& step = steps_[playing_];
    const double lsb = SampleStep(format_);
    const std::int64_t n = spanFrames_;
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k, ++playFrame_) {
        // The phase from whole numbers: the tone repeats exactly every span.
        const double turns =
            step.exactHz > 0.0 ? std::fmod(step.exactHz * static_cast<double>(playFrame_) / sampleRate_, 1.0)
                               : static_cast<double>((step.cycles * playFrame_) % n) / static_cast<double>(n);
        const double phase = 2.0 * std::numbers::pi * turns;
        const double sine = step.cycles > 0 ? std::sin(phase) : 0.0;
        double dither[2];
        dither_.NextPair(dither[0], dither[1]);
        for (std::int32_t c = 0; c < 2; ++c) {
            unsigned char stored[4];
            // The dithered value goes through the stored form of the format and back, so the block
            // handed on already carries that format's rounding. A silent channel still gets its
            // dither.
            StoreSample(format_, step.amplitude[static_cast<std::size_t>(c)] * sine + dither[c] * lsb,
                        stored);
            outBlock[2 * k + c] = LoadSample(format_, stored);
        }
    }
}

void FigureRun::BlockProcessed(const double* block, std::int32_t /*blockCounter*/, std::int32_t sampleRate) {
    if (finished_) {
        return;
    }
    // The step frequencies, the span and the waits were all worked out for the rate given at
    // construction, so a change cannot be absorbed and ends the run.
    if (sampleRate != sampleRate_) {
        Fail("The sound devices changed their sample rate during the measurement");
        return;
    }
    // Exactly discardBlocks_ blocks are dropped; the one after them is the first to be read.
    if (++blocksSinceChange_ <= discardBlocks_) {
        return;  // the step's signal is still on its way, or settling
    }
    const Step& step = steps_[step_];
    if (step.spectral) {
        if (own_) {
            own_->AddBlock(block, sampleRate);
        }
        if (++held_ < shared_->readingBlocks()) {
            return;
        }
        // The span's blocks alone, at the default band and weighting: the spectrum is read here.
        analysis_ = &shared_->Analysed(held_, engine::ReadingConventions{});
        for (std::int32_t c = 0; c < 2; ++c) {
            const double* p = analysis_->binPower(c);
            std::vector<double>& sum = power_[static_cast<std::size_t>(c)];
            // The first span sets the sum's size from the analysis just made, so the additions
            // below stay within its bins.
            if (spans_ == 0) {
                sum.assign(static_cast<std::size_t>(analysis_->bins()), 0.0);  // the stream's bins
            }
            for (std::size_t k = 0; k < sum.size(); ++k) {
                sum[k] += p[k];
            }
        }
        held_ = 0;
        // The powers of kSpectralSpans separate spans are added up, and ReadSpectrum divides by
        // that count. Averaging steadies the noise readings.
        if (++spans_ >= kSpectralSpans) {
            ReadSpectrum();
            NextStep();
        }
        return;
    }
    const std::int64_t n = spanFrames_;
    // Correlates both channels with a cosine and a negative sine at the step's frequency. As the
    // tone has whole periods in the span, the read may begin at any point of it: the delay through
    // the converter turns the phase but leaves the magnitude.
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k, ++readFrames_) {
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>((step.cycles * readFrames_) % n) / n;
        const std::complex<double> turn(std::cos(phase), -std::sin(phase));
        sums_[0] += block[2 * k] * turn;
        sums_[1] += block[2 * k + 1] * turn;
    }
    if (readFrames_ >= n) {
        FinishTonal();
        NextStep();
    }
}

void FigureRun::StreamGap() {
    if (finished_) {
        return;
    }
    // The count belongs to one step, since NextStep clears it: kGapRepeats gaps are each answered
    // by a repeat, and the next one ends the run.
    if (++gapsAtStep_ > kGapRepeats) {
        Fail(
            "the sound stream dropped out again and again (frames of the capture or the playback were lost): "
            "nothing was measured");
        return;
    }
    BeginStep();  // what the gap spoilt is read again
}

// x = A sin(theta + phi) over whole periods: sum x e^(-j theta) = N A / (2j) e^(j phi).
void FigureRun::FinishTonal() {
    for (std::size_t c = 0; c < 2; ++c) {
        // Multiplying by 2j / N undoes the factor above and leaves A e^(j phi), so the magnitude
        // is the tone's peak on the scale where full scale is 32768.
        results_[step_].tone[c] = sums_[c] * std::complex<double>(0.0, 2.0 / spanFrames_);
    }
}

void FigureRun::ReadSpectrum() {
    const double binHz = analysis_->binHz();
    // Rounding the low end up and the high end down keeps each bin's frequency inside the band.
    const auto first = static_cast<std::int32_t>(std::ceil(bandLowHz() / binHz));
    const auto last =
        std::min(analysis_->bins() - 1, static_cast<std::int32_t>(std::floor(bandHighHz() / binHz)));
    // The window's main lobe: 7 of its own bins either side, in the zero-padded transform's bins.
    const auto halfLobe =
        static_cast<std::int32_t>(std::ceil(7.0 * analysis_->transformPoints() / analysis_->windowLength())) +
        1;
    const Step& step = steps_[step_];
    for (std::int32_t c = 0; c < 2; ++c) {
        const std::vector<double>& sum = power_[static_cast<std::size_t>(c)];
        std::vector<double> p(sum.size());
        std::transform(sum.begin(), sum.end(), p.begin(), [](double v) { return v / kSpectralSpans; });
        // An empty range, low above high, lets the loop over the band skip nothing when there is
        // no tone.
        std::int32_t lobeLow = 1;
        std::int32_t lobeHigh = 0;  // none
        double tone = 0.0;
        if (step.cycles > 0) {
            const auto near = static_cast<std::int32_t>(std::lround(StepHz(step) / binHz));
            std::int32_t peak = near;
            // The tone may fall between bins, so the strongest bin within 2 of the expected one is
            // taken as the lobe's centre; bin 0 is left out of the search.
            for (std::int32_t k = std::max(1, near - 2); k <= std::min(analysis_->bins() - 1, near + 2);
                 ++k) {
                if (p[static_cast<std::size_t>(k)] > p[static_cast<std::size_t>(peak)]) {
                    peak = k;
                }
            }
            lobeLow = std::max(0, peak - halfLobe);
            lobeHigh = std::min(analysis_->bins() - 1, peak + halfLobe);
            for (std::int32_t k = lobeLow; k <= lobeHigh; ++k) {
                tone += p[static_cast<std::size_t>(k)];
            }
        }
        // The band's noise and distortion outside the tone's lobe, then spread over the lobe
        // at the weighted density found around it.
        double plain = 0.0;
        double weighted = 0.0;
        double binsIn = 0.0;
        double binsAll = 0.0;
        double weightIn = 0.0;
        double weightAll = 0.0;
        for (std::int32_t k = first; k <= last; ++k) {
            const double w = engine::WeightingPowerGain(engine::Weighting::kA, k * binHz);
            binsAll += 1.0;
            weightAll += w;
            if (k >= lobeLow && k <= lobeHigh) {
                continue;
            }
            binsIn += 1.0;
            weightIn += w;
            plain += p[static_cast<std::size_t>(k)];
            weighted += p[static_cast<std::size_t>(k)] * w;
        }
        // Scales up for the bins left out: with 1000 bins in the band and 31 of them under the
        // lobe, the sum of 969 grows by 1000 / 969. The weighted sum is scaled by weights instead
        // of counts. Without a tone both factors are 1.
        plain *= binsAll / binsIn;
        weighted *= weightAll / weightIn;
        FigureChannel& r = channels_[static_cast<std::size_t>(c)];
        if (figure_ == Figure::kDynamicRange) {
            r.toneHz = StepHz(step);
            r.toneDbfs = PowerDb(tone / kFullScaleSquare);
            r.thdnADb = PowerDb(weighted / tone);
            // Refers the noise and distortion to full scale by the tone's nominal level: for a
            // tone at -60 dBFS, a reading of -40 dB gives a range of 40 + 60 = 100 dB.
            r.dynamicRangeDb = -r.thdnADb - kDynamicRangeDbfs;
            r.dynamicRangeUnweightedDb = -PowerDb(plain / tone) - kDynamicRangeDbfs;
        } else {
            r.noiseDbfs = PowerDb(plain / kFullScaleSquare);
            r.noiseADbfs = PowerDb(weighted / kFullScaleSquare);
        }
    }
}

void FigureRun::NextStep() {
    gapsAtStep_ = 0;
    if (++step_ >= steps_.size()) {
        // The index goes back to the last step so that it stays valid for steps_ and results_; the
        // rows are built before finished_ is set.
        step_ = steps_.size() - 1;
        BuildRows();
        finished_ = true;
        return;
    }
    BeginStep();
}

void FigureRun::BuildRows() {
    const auto db = [](double ratio) {
        // These are ratios of amplitudes, hence 20 and not the 10 of PowerDb: a ratio of 0.001
        // gives -60 dB here.
        return ratio > 0.0 && std::isfinite(ratio) ? 20.0 * std::log10(ratio) : engine::kNoReading;
    };
    // Taken from the amplitude really played, so a level lowered by the cap in AddTone is reported
    // as lowered and does not show up as a deviation.
    const auto played = [](double amplitude) { return 20.0 * std::log10(amplitude / 32768.0); };
    rows_.clear();
    if (figure_ == Figure::kCrosstalk) {
        for (std::size_t i = 0; i + 1 < steps_.size(); i += 2) {
            FigureRow row;
            row.frequencyHz = StepHz(steps_[i]);
            row.levelDbfs = played(steps_[i].amplitude[0]);
            const auto& leftDriven = results_[i].tone;
            const auto& rightDriven = results_[i + 1].tone;
            // The idle channel is compared with the driven one as read, not as played, so a gain
            // common to both channels cancels out.
            row.leftToRightDb = db(std::abs(leftDriven[1]) / std::abs(leftDriven[0]));
            row.rightToLeftDb = db(std::abs(rightDriven[0]) / std::abs(rightDriven[1]));
            rows_.push_back(row);
        }
    } else if (figure_ == Figure::kChannelMatch) {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            FigureRow row;
            row.frequencyHz = StepHz(steps_[i]);
            row.levelDbfs = played(steps_[i].amplitude[0]);
            // Left over right as complex numbers gives both differences at once: the magnitude is
            // the gain, the angle the phase, between -180 and 180 degrees. A silent right channel
            // makes the ratio non-finite, and the phase then has no reading.
            const std::complex<double> ratio = results_[i].tone[0] / results_[i].tone[1];
            row.gainDifferenceDb = db(std::abs(ratio));
            row.phaseDifferenceDeg = std::isfinite(std::abs(ratio))
                                         ? std::arg(ratio) * 180.0 / std::numbers::pi
                                         : engine::kNoReading;
            rows_.push_back(row);
        }
    } else if (figure_ == Figure::kLinearity) {
        std::array<double, 2> reference{engine::kNoReading, engine::kNoReading};
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            FigureRow row;
            row.frequencyHz = StepHz(steps_[i]);
            row.levelDbfs = played(steps_[i].amplitude[0]);
            for (std::size_t c = 0; c < 2; ++c) {
                row.readDbfs[c] = db(std::abs(results_[i].tone[c]) / 32768.0);
                // The level has been through a power and a logarithm, so it is matched within 1e-6
                // rather than exactly. A channel with no reading at the reference has no
                // deviations at all.
                if (std::abs(row.levelDbfs - kLinearityReferenceDbfs) < 1e-6) {
                    reference[c] = row.readDbfs[c] - row.levelDbfs;
                }
            }
            rows_.push_back(row);
        }
        // A second pass is needed because louder levels come before the reference in the list. If
        // -60 dBFS reads -62, the reference gain is -2 dB, and a -100 dBFS tone read at -101.5
        // deviates by +0.5 dB.
        for (FigureRow& row : rows_) {
            for (std::size_t c = 0; c < 2; ++c) {
                row.deviationDb[c] = row.readDbfs[c] - row.levelDbfs - reference[c];
            }
        }
    }
}

FigureSummary FigureRun::summary() const {
    FigureSummary summary;
    // The largest of the values read; NaN when none was.
    const auto widest = [](double& into, double value) {
        // The negated comparison is true while `into` is NaN, so the first finite value gets in.
        // Crosstalk is compared with its sign: of -90 and -85 dB, -85 is kept as the worst.
        if (std::isfinite(value) && !(into >= value)) {
            into = value;
        }
    };
    for (const FigureRow& row : rows_) {
        if (figure_ == Figure::kCrosstalk) {
            widest(summary.worstCrosstalkDb, row.leftToRightDb);
            widest(summary.worstCrosstalkDb, row.rightToLeftDb);
        } else if (figure_ == Figure::kChannelMatch) {
            widest(summary.maxGainDifferenceDb, std::abs(row.gainDifferenceDb));
            widest(summary.maxPhaseDifferenceDeg, std::abs(row.phaseDifferenceDeg));
        } else if (figure_ == Figure::kLinearity) {
            widest(summary.maxDeviationDb, std::abs(row.deviationDb[0]));
            widest(summary.maxDeviationDb, std::abs(row.deviationDb[1]));
        }
    }
    return summary;
}

// Finishing here makes the later blocks and gaps return at once and the player put out silence;
// BuildRows is not reached.
void FigureRun::Fail(std::string error) {
    error_ = std::move(error);
    finished_ = true;
}

double FigureRun::progress() const {
    if (finished_) {
        return 1.0;
    }
    // Counts completed steps, so it stands still within a step and does not fall back when a gap
    // repeats one.
    return static_cast<double>(step_) / static_cast<double>(steps_.size());
}

double FigureRun::expectedSeconds() const {
    double frames = 0.0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        // The same wait as in BeginStep; the two must change together for the estimate to hold.
        // Repeats after gaps are not counted.
        const std::int32_t wait =
            kRingBlocks + Blocks(i == 0 ? kFirstSettleSeconds : kSettleSeconds, sampleRate_);
        const std::int32_t read = steps_[i].spectral ? kSpectralSpans * shared_->readingBlocks()
                                                     : spanFrames_ / engine::kBlockFrames;
        frames += static_cast<double>(wait + read) * engine::kBlockFrames;
    }
    return frames / sampleRate_;
}

}  // namespace qm::measure
