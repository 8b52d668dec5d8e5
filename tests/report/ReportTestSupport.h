/*
 * Stands in for the meter's readings, the page and the message box, and gives the text expected
 * back from a finished report. Readings go out as views of strings held in the struct, while
 * whatever is written or shown is gathered in vectors for a test to compare. The expected lines
 * repeat the default readings as literals, so changing one means changing the other.
 */
#pragma once
// Readings, surfaces and messages for the report's tests.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/UserMessages.h"
#include "report/ReportReadings.h"
#include "report/ReportSurface.h"

namespace qm::report::test {

struct FixedReadings : ReportReadings {
    std::string freq = "1000";
    std::string level = "71";
    std::array<std::string, 8> thd{"0.0123", "0.0150", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A"};
    std::string total = "0.0150";
    std::array<std::string, 8> db{"-40.00", "-76.48", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A"};

    // The view points into the member string, so it holds only while the struct lives and the
    // string is not reassigned.
    std::string_view txtFreqText() const override { return freq; }
    std::string_view LblLevelCaption() const override { return level; }
    // An index outside 0 to 7 throws std::out_of_range; a negative one becomes a huge size_t
    // first.
    std::string_view lbltestCaption(int i) const override { return thd.at(static_cast<std::size_t>(i)); }
    std::string_view lblThdCaption() const override { return total; }
    std::string_view lblDbCaption(int i) const override { return db.at(static_cast<std::size_t>(i)); }
};

// The report of FixedReadings as TextLines reads it back from a PDF.
inline std::vector<std::string> FixedReportText(const std::string& date) {
    return {
        "Tarvi Software Audio Quillon Meter",
        "Date : " + date,
        "Frequency : 1000 Hz",
        "ADC/DAC Level: 71",
        "2nd 3rd 4th 5th 6th 7th 8th 9th Total",
        std::string(70, '='),
        "Thd 0.0123 0.0150 N/A N/A N/A N/A N/A N/A 0.0150",
        "dB -40.00 -76.48 N/A N/A N/A N/A N/A N/A",
        "Tarvi Software Audio Quillon Meter.",
    };
}

// Records what is written; fails the call numbered `failAt` (counted from 1 over Text and
// NewLine calls) and every call after it.
struct RecordingSurface : ReportSurface {
    int failAt = 0;  // 0: never
    int calls = 0;
    // Starts with one empty line because Text appends to lines.back(), which needs an element.
    std::vector<std::string> lines{std::string()};

    bool Text(double inches, std::string_view text) override {
        if (Failing()) {
            return false;
        }
        // The position is kept in rounded tenths of an inch: 1.25 gives 12.5 + 0.5 = 13, recorded
        // as "@13:".
        lines.back().append("@").append(std::to_string(static_cast<int>(inches * 10 + 0.5))).append(":");
        lines.back().append(text);
        return true;
    }
    bool NewLine() override {
        if (Failing()) {
            return false;
        }
        lines.emplace_back();
        return true;
    }
    // With failAt 0 the && stops early and calls stays 0; with failAt 3, two calls pass and the
    // third and later ones fail.
    bool Failing() { return failAt != 0 && ++calls >= failAt; }
};

struct Messages : UserMessages {
    using UserMessages::Show;
    std::vector<std::string> shown;
    std::vector<MessageIcon> icons;
    // Entries of shown and icons at the same index belong to the same message; buttons and title
    // are dropped.
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons, std::string_view) override {
        shown.emplace_back(text);
        icons.push_back(icon);
        return MessageAnswer::kOk;
    }
};

}  // namespace qm::report::test
