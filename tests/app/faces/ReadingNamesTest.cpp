// The standard readings are named once: the JSON line's keys, a plan's values and a sweep's CSV
// columns all come from the one table, carry the names stored files and scripts read, and give
// the same reading under each of its names.

#include "engine/ReadingNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/faces/ReadingsJson.h"
#include "measure/SweepCsv.h"
#include "plans/PlanValues.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

// A channel's readings, each a different value that reads back exactly in every face and
// holds together as readings do (THD+N above THD, SINAD its opposite).
engine::ChannelReadings Distinct() {
    engine::ChannelReadings r;
    r.fundamentalHz = 997.25;
    r.fundamentalDbfs = -6.125;
    for (std::size_t i = 0; i < r.harmonicsDbc.size(); ++i) {
        r.harmonicsDbc[i] = -80.5 - static_cast<double>(i);
    }
    r.thdPercent = 0.005;
    r.noiseDbfs = -101.25;
    r.thdnPercent = 0.01;
    r.thdnDb = -80.0;
    r.sinadDb = 80.0;
    r.snrDb = 95.5;
    r.enob = 12.625;
    r.settled = false;
    r.multitone = true;
    return r;
}

TEST(ReadingNames, TheJsonKeysAreTheTablesInItsOrderAndTodaysNames) {
    const std::string text = ChannelReadingsJson(Distinct()).Text();
    const std::vector<std::string> stored = {
        "fundamental_hz", "fundamental_dbfs", "harmonics_dbc", "thd_percent", "noise_dbfs", "thdn_percent",
        "thdn_db",        "sinad_db",         "snr_db",        "enob",        "settled",    "multitone"};
    std::vector<std::string> fromTable;
    for (const engine::ReadingName& name : engine::StandardReadingNames()) {
        fromTable.emplace_back(name.json);
    }
    EXPECT_EQ(fromTable, stored);
    // The line holds them in that order, and nothing else.
    std::size_t at = 0;
    for (const std::string& key : stored) {
        const std::size_t found = text.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    const nlohmann::json json = test::ParseStrictJson(text);
    EXPECT_EQ(json.size(), stored.size());
}

TEST(ReadingNames, EveryPlanValueResolvesThroughTheTableToTheSameReading) {
    const engine::ChannelReadings left = Distinct();
    engine::ChannelReadings right = Distinct();
    right.fundamentalDbfs = -7.5;
    const measure::ReadingValues values = measure::StandardReadingValues(left, right);
    const nlohmann::json json = test::ParseStrictJson(ChannelReadingsJson(left).Text());
    std::set<std::string> resolved;
    for (const engine::ReadingName& name : engine::StandardReadingNames()) {
        const std::size_t count = name.harmonics ? left.harmonicsDbc.size() : 1;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string plan = "left." + engine::ExpandedName(name.plan, i);
            resolved.insert(plan);
            resolved.insert("right." + engine::ExpandedName(name.plan, i));
            ASSERT_TRUE(values.contains(plan)) << plan;
            const nlohmann::json& inJson =
                name.harmonics ? json[std::string(name.json)][i] : json[std::string(name.json)];
            if (name.truth != nullptr) {
                EXPECT_EQ(std::get<bool>(values.at(plan)), inJson.get<bool>()) << plan;
            } else {
                EXPECT_EQ(std::get<double>(values.at(plan)), inJson.get<double>()) << plan;
                EXPECT_EQ(std::get<double>(values.at(plan)), engine::ReadingNumber(left, name, i)) << plan;
            }
        }
    }
    std::set<std::string> planNames;
    for (const auto& [name, value] : values) {
        planNames.insert(name);
    }
    EXPECT_EQ(planNames, resolved) << "a plan value named outside the table";
    EXPECT_EQ(std::get<double>(values.at("right.fundamental_dbfs")), -7.5);
    // Today's plan names, as stored plans use them.
    for (const char* stored :
         {"left.h2_dbc", "right.h9_dbc", "left.thd_percent", "right.snr_db", "left.settled"}) {
        EXPECT_TRUE(values.contains(stored)) << stored;
    }
}

TEST(ReadingNames, TheSweepCsvHeaderIsTodaysAndItsFieldsTheTablesReadings) {
    EXPECT_EQ(measure::SweepCsvHeader(),
              "frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent,thdn_percent,snr_db,"
              "h2_dbc,h3_dbc,h4_dbc,h5_dbc,h6_dbc,h7_dbc,h8_dbc,h9_dbc,"
              "fundamental_vrms,fundamental_dbv,fundamental_dbu,power_w,"
              "imd_kind,imd_f1_hz,imd_f2_hz,imd_percent,imd_db,d2_percent,d2_db,d3_percent,d3_db");
    measure::SweepRow row;
    row.point = {1000.0, -12.0};
    row.readings = Distinct();
    const std::string csv = measure::SweepCsv({row});
    std::istringstream lines(csv);
    std::string header;
    std::string fields;
    std::getline(lines, header);
    std::getline(lines, fields);
    const auto split = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) {
            out.push_back(field);
        }
        return out;
    };
    const std::vector<std::string> names = split(header);
    const std::vector<std::string> values = split(fields);
    // Each reading column holds the reading its table entry names, and the plans' row columns
    // are the same names.
    const std::vector<std::string> rowColumns = measure::RowColumnNames();
    for (const engine::ReadingColumn& column : engine::CsvReadingColumns()) {
        const auto at = std::find(names.begin(), names.end(), column.name);
        ASSERT_NE(at, names.end()) << column.name;
        const double expected = engine::ReadingNumber(row.readings, *column.reading, column.harmonic);
        EXPECT_EQ(std::stod(values[static_cast<std::size_t>(at - names.begin())]), expected) << column.name;
        EXPECT_NE(std::find(rowColumns.begin(), rowColumns.end(), column.name), rowColumns.end())
            << column.name;
    }
}

}  // namespace
}  // namespace qm::app
