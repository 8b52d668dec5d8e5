#include "report/ReportLines.h"

#include <algorithm>

#include <array>
#include <cstdio>
#include <ctime>

#include "common/NumberText.h"
#include "engine/BaselineState.h"

namespace qm::report {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

ReportLine At(double inches, std::string text) {
    return ReportLine{ReportPiece{inches, std::move(text)}};
}

std::string Joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return text;
}

// Each heading is five cells wide, so its tab leads to the next multiple of 8 and the nine columns
// start at cells 0, 8, 16 and so on up to 64.
std::string HeadingRow() {
    std::string row;
    for (std::string_view heading :
         {"  2nd", "  3rd", "  4th", "  5th", "  6th", "  7th", "  8th", "  9th", "Total"}) {
        row.append(heading).push_back('\t');
    }
    return row;
}

std::string ThdRow(const ReportReadings& readings) {
    std::string row;
    for (int i = 0; i < engine::kOrders; ++i) {
        // The blank counts as a cell: a caption of six characters ends at cell 7 and its tab goes
        // to 8, but one of seven fills cell 8 and its tab goes on to 16, shifting the rest of the
        // row.
        row.append(readings.lbltestCaption(i)).append(" \t");
    }
    row.append(readings.lblThdCaption());
    return row;
}

// A caption whose value reads as 0 (also "N/A" or an empty one) gets one blank in front, so
// that it sits where the digits of a negative reading start after its sign.
std::string DbRow(const ReportReadings& readings) {
    std::string row;
    for (int i = 0; i < engine::kOrders; ++i) {
        const std::string_view caption = readings.lblDbCaption(i);
        if (NumberAtStart(caption) == 0.0) {
            row.push_back(' ');
        }
        row.append(caption).push_back('\t');
    }
    return row;
}

}  // namespace

std::vector<ReportLine> ReportLines(const ReportReadings& readings, std::string_view date) {
    std::vector<ReportLine> lines;
    lines.push_back(At(kLeftInches, "Tarvi Software Audio Quillon Meter"));
    lines.push_back(At(kLeftInches, Joined("Date : ", date)));
    lines.push_back(At(kLeftInches, Joined("Frequency : ", readings.txtFreqText(), " Hz")));
    lines.push_back(At(kLeftInches, Joined("ADC/DAC Level: ", readings.LblLevelCaption())));
    lines.emplace_back();
    lines.push_back(At(kLeftInches, HeadingRow()));
    // "Total" starts at cell 64 and ends at cell 68, so 70 signs underline the full heading row.
    lines.push_back(At(kLeftInches, std::string(70, '=')));
    // The label is a piece of its own because tab stops count from where a text starts; joined to
    // the row, it would move the values away from their headings.
    lines.push_back(ReportLine{ReportPiece{kLabelInches, "Thd"}, ReportPiece{kLeftInches, ThdRow(readings)}});
    lines.emplace_back();
    lines.push_back(ReportLine{ReportPiece{kLabelInches, "dB"}, ReportPiece{kLeftInches, DbRow(readings)}});
    lines.emplace_back();
    lines.emplace_back();
    lines.push_back(At(kLeftInches, "Tarvi Software Audio Quillon Meter. "));
    return lines;
}

std::string ReportDate(int year, unsigned month, unsigned day) {
    char text[32];
    const std::string_view name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
    std::snprintf(text, sizeof text, "%.*s %02u, %04d", static_cast<int>(name.size()), name.data(), day,
                  year);
    return text;
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, hence both offsets.
    return ReportDate(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday));
}

std::vector<TabRun> TabRuns(std::string_view text) {
    std::vector<TabRun> runs;
    int cell = 0;
    int runCell = 0;
    int tabs = 0;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\t') {
            ++cell;
            continue;
        }
        const std::string_view run = text.substr(runStart, i - runStart);
        if (!run.empty()) {
            runs.push_back(TabRun{runCell, run});
        }
        if (i < text.size()) {
            // The n-th tab starts the n-th column, so that a text as wide as a column (a THD of
            // 10 % or more, a level of -100 dB) moves nothing after it; a text that fills its
            // column to the end is kept one blank apart from the next.
            ++tabs;
            const bool apart = run.empty() || run.back() == ' ';
            cell = std::max(tabs * kTabCells, cell + (apart ? 0 : 1));
        }
        runCell = cell;
        runStart = i + 1;
    }
    return runs;
}

}  // namespace qm::report
