/*
 * Turns a completed run into CSV text: the header line for its figure, then rows filled by a
 * second switch on the same figure. The two switches must keep the same columns in the same order,
 * since nothing here checks a row against its header.
 */
#include "measure/FigureCsv.h"

#include "common/CsvText.h"

namespace qm::measure {

std::string FigureCsvHeader(Figure figure) {
    switch (figure) {
        case Figure::kDynamicRange:
            return "channel,tone_hz,tone_dbfs,thdn_a_db,dynamic_range_db_a,dynamic_range_db";
        case Figure::kIdleNoise:
            return "channel,noise_dbfs,noise_dbfs_a";
        case Figure::kCrosstalk:
            return "frequency_hz,level_dbfs,left_to_right_db,right_to_left_db";
        case Figure::kChannelMatch:
            return "frequency_hz,level_dbfs,gain_difference_db,phase_difference_deg";
        // Linearity leaves the switch for the return below it, so that the function ends in a
        // return whatever the figure.
        case Figure::kLinearity:
            break;
    }
    return "frequency_hz,level_dbfs,left_dbfs,right_dbfs,left_deviation_db,right_deviation_db";
}

std::string FigureCsv(const FigureRun& run) {
    std::string text = FigureCsvHeader(run.figure());
    text += '\n';
    switch (run.figure()) {
        case Figure::kDynamicRange:
        case Figure::kIdleNoise:
            for (std::size_t c = 0; c < 2; ++c) {
                const FigureChannel& r = run.channels()[c];
                // The label brings its own comma because the numbers are appended straight after
                // it; index 0 is the left channel.
                text += c == 0 ? "left," : "right,";
                if (run.figure() == Figure::kDynamicRange) {
                    // The header's thdn_a_db and dynamic_range_db_a take the weighted readings;
                    // the unweighted range comes last, under dynamic_range_db.
                    AppendCsvRow(text, {r.toneHz, r.toneDbfs, r.thdnADb, r.dynamicRangeDb,
                                        r.dynamicRangeUnweightedDb});
                } else {
                    AppendCsvRow(text, {r.noiseDbfs, r.noiseADbfs});
                }
            }
            break;
        case Figure::kCrosstalk:
            for (const FigureRow& row : run.rows()) {
                AppendCsvRow(text, {row.frequencyHz, row.levelDbfs, row.leftToRightDb, row.rightToLeftDb});
            }
            break;
        case Figure::kChannelMatch:
            for (const FigureRow& row : run.rows()) {
                AppendCsvRow(text,
                             {row.frequencyHz, row.levelDbfs, row.gainDifferenceDb, row.phaseDifferenceDeg});
            }
            break;
        case Figure::kLinearity:
            for (const FigureRow& row : run.rows()) {
                AppendCsvRow(text, {row.frequencyHz, row.levelDbfs, row.readDbfs[0], row.readDbfs[1],
                                    row.deviationDb[0], row.deviationDb[1]});
            }
            break;
    }
    return text;
}

}  // namespace qm::measure
