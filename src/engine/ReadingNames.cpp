/*
 * Holds the table that ties each reading's names to its member in ChannelReadings, and derives the
 * CSV columns from it. ReadingNumber follows an entry's member pointer to the value, while
 * ExpandedName turns the harmonics' pattern into single names. Columns point back into the table,
 * which is static, so those pointers stay valid.
 */
#include "engine/ReadingNames.h"

#include <algorithm>

namespace qm::engine {
namespace {

using R = ChannelReadings;

// The row order is the JSON line's order. An entry with an empty CSV name has place -1 and gets no
// column; the places in use must stay distinct, as the sort has no second key.
constexpr std::array<ReadingName, 12> kNames{{
    // JSON key          plan name           CSV column          CSV place, JSON text
    {"fundamental_hz", "fundamental_hz", "", -1, ReadingText::kFixed4, &R::fundamentalHz},
    {"fundamental_dbfs", "fundamental_dbfs", "fundamental_dbfs", 0, ReadingText::kFixed3,
     &R::fundamentalDbfs},
    {"harmonics_dbc", "h{n}_dbc", "h{n}_dbc", 4, ReadingText::kFixed3, nullptr, nullptr, true},
    {"thd_percent", "thd_percent", "thd_percent", 1, ReadingText::kSignificant6, &R::thdPercent},
    {"noise_dbfs", "noise_dbfs", "", -1, ReadingText::kFixed3, &R::noiseDbfs},
    {"thdn_percent", "thdn_percent", "thdn_percent", 2, ReadingText::kSignificant6, &R::thdnPercent},
    {"thdn_db", "thdn_db", "", -1, ReadingText::kFixed3, &R::thdnDb},
    {"sinad_db", "sinad_db", "", -1, ReadingText::kFixed3, &R::sinadDb},
    {"snr_db", "snr_db", "snr_db", 3, ReadingText::kFixed3, &R::snrDb},
    {"enob", "enob", "", -1, ReadingText::kFixed3, &R::enob},
    {"settled", "settled", "", -1, ReadingText::kTruth, nullptr, &R::settled},
    {"multitone", "multitone", "", -1, ReadingText::kTruth, nullptr, &R::multitone},
}};

}  // namespace

std::span<const ReadingName> StandardReadingNames() {
    return kNames;
}

std::string ExpandedName(std::string_view name, std::size_t index) {
    std::string text(name);
    if (const std::size_t at = text.find("{n}"); at != std::string::npos) {
        // Index 0 gives "h2_dbc" and index 7 "h9_dbc"; a name without the mark comes back
        // unchanged.
        text.replace(at, 3, std::to_string(index + 2));
    }
    return text;
}

double ReadingNumber(const ChannelReadings& r, const ReadingName& name, std::size_t index) {
    // The index is not checked here, so it must lie within harmonicsDbc. True/false entries have
    // no number pointer and yield kNoReading below.
    if (name.harmonics) {
        return r.harmonicsDbc[index];
    }
    return name.number != nullptr ? r.*name.number : kNoReading;
}

std::vector<ReadingColumn> CsvReadingColumns() {
    std::vector<const ReadingName*> ordered;
    for (const ReadingName& name : kNames) {
        if (!name.csv.empty()) {
            ordered.push_back(&name);
        }
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const ReadingName* a, const ReadingName* b) { return a->csvOrder < b->csvOrder; });
    std::vector<ReadingColumn> columns;
    for (const ReadingName* name : ordered) {
        // The one harmonics entry, last by its place 4, spreads into kHarmonicReadings columns
        // after snr_db.
        if (name->harmonics) {
            for (std::size_t i = 0; i < kHarmonicReadings; ++i) {
                columns.push_back({ExpandedName(name->csv, i), name, i});
            }
        } else {
            columns.push_back({std::string(name->csv), name, 0});
        }
    }
    return columns;
}

}  // namespace qm::engine
