/*
 * Writes sweep rows as CSV text, one line per row, under a fixed header. The fields are appended
 * strictly in the order of kSweepCsvHeader, so a column added or moved here must change there too.
 * A missing number leaves its field empty but keeps its comma, which holds later columns in place.
 */
#include "measure/SweepCsv.h"

#include <charconv>
#include <cmath>

#include "engine/Calibration.h"

namespace qm::measure {

namespace {

// The shortest text that reads back as the same double; empty for NaN or infinity.
void AppendNumber(std::string& text, double value) {
    if (!std::isfinite(value)) {
        return;
    }
    char digits[32];
    // to_chars ignores the locale, so the decimal sign is always a point and cannot be mistaken
    // for a separator. The shortest form of a double has at most 24 characters, so the buffer
    // suffices.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

}  // namespace

std::string SweepCsv(const std::vector<SweepRow>& rows, const settings::InputCalibration& calibration) {
    std::string text = kSweepCsvHeader;
    text += '\n';
    for (const SweepRow& row : rows) {
        const engine::ChannelReadings& r = row.readings;
        AppendNumber(text, row.point.frequencyHz);
        text += ',';
        AppendNumber(text, row.point.levelDbfs);
        text += row.channel == 0 ? ",left," : ",right,";
        text += row.settled ? "true" : "false";
        for (const double value : {r.fundamentalDbfs, r.thdPercent, r.thdnPercent, r.snrDb}) {
            text += ',';
            AppendNumber(text, value);
        }
        for (const double value : r.harmonicsDbc) {
            text += ',';
            AppendNumber(text, value);
        }
        // Full scale is calibrated per channel, index 0 for channel 0 and 1 otherwise; the load is
        // shared by both.
        const engine::CalibratedLevel level = engine::CalibrateLevel(
            r.fundamentalDbfs, calibration.fullScaleVrms[row.channel == 0 ? 0 : 1], calibration.loadOhms);
        for (const double value : {level.vrms, level.dbv, level.dbu, level.powerW}) {
            text += ',';
            AppendNumber(text, value);
        }
        text += ',';
        // Without a pair the kind stays empty, but its comma is already written.
        if (row.imdMeasured) {
            text += generator::ImdKindName(row.imd.kind);
        }
        const engine::ImdReadings& m = row.imd;
        for (const double value :
             {m.f1Hz, m.f2Hz, m.imdPercent, m.imdDb, m.d2Percent, m.d2Db, m.d3Percent, m.d3Db}) {
            text += ',';
            AppendNumber(text, value);
        }
        text += '\n';
    }
    return text;
}

}  // namespace qm::measure
