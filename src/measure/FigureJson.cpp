/*
 * Writes a completed run as one JSON object. The fields common to the figures come first, then a
 * switch splits the rest: dynamic range and idle noise give a left and a right object, while the
 * three curves give an array of points followed by the summary the run works out from its rows.
 * The keys are spelled out here, so renaming one changes what readers of the line must look for.
 */
#include "measure/FigureJson.h"

#include "common/JsonWriter.h"

namespace qm::measure {

std::string FigureJson(const FigureRun& run) {
    JsonObject line;
    line.String("measure", FigureName(run.figure()));
    line.Integer("sample_rate", run.sampleRate());
    line.String("format", SampleFormatText(run.format()));
    // The band's ends are written to 6 significant digits rather than to a fixed number of
    // decimals, the low end first.
    line.Array("bandwidth_hz", JsonArray().Significant(run.bandLowHz(), 6).Significant(run.bandHighHz(), 6));
    switch (run.figure()) {
        case Figure::kDynamicRange:
        case Figure::kIdleNoise: {
            const bool range = run.figure() == Figure::kDynamicRange;
            // This names the weighting of the fields whose keys end in _a; noise_dbfs and
            // dynamic_range_db in the same objects are unweighted.
            line.String("weighting", "a");
            for (std::size_t c = 0; c < 2; ++c) {
                const FigureChannel& r = run.channels()[c];
                JsonObject channel;
                if (range) {
                    channel.Fixed("tone_hz", r.toneHz, 3)
                        .Fixed("tone_dbfs", r.toneDbfs, 3)
                        .Fixed("thdn_db_a", r.thdnADb, 3)
                        .Fixed("dynamic_range_db_a", r.dynamicRangeDb, 3)
                        .Fixed("dynamic_range_db", r.dynamicRangeUnweightedDb, 3);
                } else {
                    channel.Fixed("noise_dbfs", r.noiseDbfs, 3).Fixed("noise_dbfs_a", r.noiseADbfs, 3);
                }
                line.Object(c == 0 ? "left" : "right", channel);
            }
            break;
        }
        case Figure::kCrosstalk:
        case Figure::kChannelMatch:
        case Figure::kLinearity: {
            line.String("weighting", "none");
            JsonArray points;
            for (const FigureRow& row : run.rows()) {
                JsonObject point;
                point.Fixed("frequency_hz", row.frequencyHz, 3).Fixed("level_dbfs", row.levelDbfs, 3);
                if (run.figure() == Figure::kCrosstalk) {
                    point.Fixed("left_to_right_db", row.leftToRightDb, 3)
                        .Fixed("right_to_left_db", row.rightToLeftDb, 3);
                } else if (run.figure() == Figure::kChannelMatch) {
                    // Channel match keeps 4 decimals where the other curves keep 3: a difference
                    // of 0.0004 dB would be written as zero with 3.
                    point.Fixed("gain_difference_db", row.gainDifferenceDb, 4)
                        .Fixed("phase_difference_deg", row.phaseDifferenceDeg, 4);
                } else {
                    point.Fixed("left_dbfs", row.readDbfs[0], 3)
                        .Fixed("right_dbfs", row.readDbfs[1], 3)
                        .Fixed("left_deviation_db", row.deviationDb[0], 3)
                        .Fixed("right_deviation_db", row.deviationDb[1], 3);
                }
                points.Object(point);
            }
            line.Array("points", points);
            // summary() goes through the rows again at each call, so its result is taken once for
            // the fields below.
            const FigureSummary summary = run.summary();
            if (run.figure() == Figure::kCrosstalk) {
                line.Fixed("worst_crosstalk_db", summary.worstCrosstalkDb, 3);
            } else if (run.figure() == Figure::kChannelMatch) {
                line.Fixed("max_gain_difference_db", summary.maxGainDifferenceDb, 4)
                    .Fixed("max_phase_difference_deg", summary.maxPhaseDifferenceDeg, 4);
            } else {
                line.Fixed("max_deviation_db", summary.maxDeviationDb, 3);
            }
            break;
        }
    }
    return line.Text();
}

}  // namespace qm::measure
