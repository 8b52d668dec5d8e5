/*
 * Writes sweep rows and response points as CSV text, and recasts a stepped sweep's rows as
 * response points so that both kinds of sweep can share the response's columns. Header and rows
 * are built separately and matched by position alone, so a column added, moved or removed in one
 * has to change in the other.
 */
#include "measure/SweepCsv.h"

#include "common/CsvText.h"
#include "engine/Calibration.h"
#include "engine/ReadingNames.h"

namespace qm::measure {

std::string SweepCsvHeader() {
    std::string text = "frequency_hz,level_dbfs,channel,settled";
    // SweepCsv walks the same table for its values, which keeps names and values in step.
    for (const engine::ReadingColumn& column : engine::CsvReadingColumns()) {
        text += ',' + column.name;
    }
    return text +
           ",fundamental_vrms,fundamental_dbv,fundamental_dbu,power_w,"
           "imd_kind,imd_f1_hz,imd_f2_hz,imd_percent,imd_db,d2_percent,d2_db,d3_percent,d3_db";
}

std::string SweepCsv(const std::vector<SweepRow>& rows, const settings::InputCalibration& calibration) {
    const std::vector<engine::ReadingColumn> columns = engine::CsvReadingColumns();
    std::string text = SweepCsvHeader();
    text += '\n';
    for (const SweepRow& row : rows) {
        const engine::ChannelReadings& r = row.readings;
        AppendCsvNumber(text, row.point.frequencyHz);
        text += ',';
        AppendCsvNumber(text, row.point.levelDbfs);
        text += row.channel == 0 ? ",left," : ",right,";
        text += row.settled ? "true" : "false";
        for (const engine::ReadingColumn& column : columns) {
            text += ',';
            AppendCsvNumber(text, engine::ReadingNumber(r, *column.reading, column.harmonic));
        }
        // Each channel has its own full-scale voltage, the load is common to both. The four values
        // that follow stand in the header's order.
        const engine::CalibratedLevel level = engine::CalibrateLevel(
            r.fundamentalDbfs, calibration.fullScaleVrms[row.channel == 0 ? 0 : 1], calibration.loadOhms);
        for (const double value : {level.vrms, level.dbv, level.dbu, level.powerW}) {
            text += ',';
            AppendCsvNumber(text, value);
        }
        // The comma stands outside the condition, so a row without a pair still has its "imd_kind"
        // field and the later columns do not shift.
        text += ',';
        if (row.imdMeasured) {
            text += generator::ImdKindName(row.imd.kind);
        }
        const engine::ImdReadings& m = row.imd;
        for (const double value :
             {m.f1Hz, m.f2Hz, m.imdPercent, m.imdDb, m.d2Percent, m.d2Db, m.d3Percent, m.d3Db}) {
            text += ',';
            AppendCsvNumber(text, value);
        }
        text += '\n';
    }
    return text;
}

std::vector<ResponsePoint> StepResponseRows(const std::vector<SweepRow>& rows) {
    std::vector<ResponsePoint> points;
    for (const SweepRow& row : rows) {
        ResponsePoint point;
        point.frequencyHz = row.point.frequencyHz;
        point.channel = row.channel;
        // Both levels are in dBFS, so their difference is the gain in dB: played at -20 and read
        // at -26.5 gives -6.5.
        point.gainDb = row.readings.fundamentalDbfs - row.point.levelDbfs;
        point.phaseDeg = engine::kNoReading;
        // The response point's array sets the count, so the row's readings must hold at least that
        // many harmonics, in the same order.
        for (std::size_t h = 0; h < point.harmonicsDbc.size(); ++h) {
            point.harmonicsDbc[h] = row.readings.harmonicsDbc[h];
        }
        point.harmonicFloorsDbc.fill(engine::kNoReading);
        points.push_back(point);
    }
    return points;
}

std::string ResponseCsv(const std::vector<ResponsePoint>& rows) {
    std::string text = kResponseCsvHeader;
    text += '\n';
    for (const ResponsePoint& row : rows) {
        AppendCsvNumber(text, row.frequencyHz);
        text += row.channel == 0 ? ",left," : ",right,";
        AppendCsvNumber(text, row.gainDb);
        text += ',';
        AppendCsvNumber(text, row.phaseDeg);
        // Writes as many fields as the array holds, which has to agree with the harmonic columns
        // named in kResponseCsvHeader. The harmonic floors are not written.
        for (const double value : row.harmonicsDbc) {
            text += ',';
            AppendCsvNumber(text, value);
        }
        text += '\n';
    }
    return text;
}

}  // namespace qm::measure
