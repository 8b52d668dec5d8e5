#pragma once
// The one table of the standard readings' names. Each reading of a channel has its key in the
// JSON lines (--analyze, --headless, the remote interface's readings), its name among a test
// plan's values (after "left." or "right."), and its column in a sweep's CSV rows where it has
// one; the JSON writer, the plans' values and the CSV columns all go through this table, so a
// reading is named once. The names are the stored files' and the scripts': they never change.
//
// The harmonics are one entry: the JSON line's array "harmonics_dbc", the plans' and the CSV's
// "h{n}_dbc", n from 2 to 9 (h2_dbc .. h9_dbc). Plain C++.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ChannelReadings.h"

namespace qm::engine {

// How the JSON line writes a reading: fixed decimals, significant digits, or true/false.
enum class ReadingText { kFixed3, kFixed4, kSignificant6, kTruth };

struct ReadingName {
    std::string_view json;  // the key in a channel's JSON object
    std::string_view plan;  // the plan's value name after "left."/"right."
    std::string_view csv;   // its column in a sweep's rows; empty: none
    std::int32_t csvOrder;  // its place among the rows' reading columns
    ReadingText text;
    double ChannelReadings::*number = nullptr;  // the reading, when a number
    bool ChannelReadings::*truth = nullptr;     // the reading, when true or false
    bool harmonics = false;                     // the harmonics' array (number and truth null)
};

// Every standard reading of a channel, in the order of the JSON line.
std::span<const ReadingName> StandardReadingNames();

// A plan or CSV name of the table for harmonic `index` (0: the 2nd): "{n}" made the order.
std::string ExpandedName(std::string_view name, std::size_t index);

// A number reading of `r` (the harmonic `index` for the harmonics' entry).
double ReadingNumber(const ChannelReadings& r, const ReadingName& name, std::size_t index = 0);

// The reading columns of a sweep's CSV rows in their order (the harmonics as h2_dbc .. h9_dbc),
// each with its entry and harmonic index.
struct ReadingColumn {
    std::string name;
    const ReadingName* reading;
    std::size_t harmonic;
};
std::vector<ReadingColumn> CsvReadingColumns();

}  // namespace qm::engine
