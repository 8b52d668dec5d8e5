// A plan's PDF report read back from the file (poppler's pdftotext, pdfinfo and pdftoppm): the
// limits drawn as labelled lines at their values on a logarithmic and a linear scale, no plot
// across two pages, and the page size the locale gives, A4 or Letter.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "PdfText.h"
#include "report/LocalePaper.h"
#include "report/PlanPdfReport.h"

namespace qm::report {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kMarginPoints = 0.75 * kPointsPerInch;

PlanReport ReportWith(std::vector<PlanReportStep> steps, Paper paper = Paper::kA4) {
    PlanReport report;
    report.planName = "Amplifier";
    report.date = "2027-01-04T10:00:00";
    report.inputDevice = "Built-in Loopback Card Input";
    report.outputDevice = "Built-in Loopback Card Output";
    report.rateAndFormat = "48000 Hz, 24-bit";
    report.programVersion = "2.3.1";
    report.paper = paper;
    report.steps = std::move(steps);
    return report;
}

PlanReportStep SweepStep(const std::string& name, std::vector<PlanReportPlot> plots) {
    PlanReportStep step;
    step.name = name;
    step.measure = "sweep-frequency";
    step.pass = true;
    step.plots = std::move(plots);
    return step;
}

QString Write(const QTemporaryDir& dir, const PlanReport& report) {
    const QString path = QDir(dir.path()).filePath("plan.pdf");
    std::string error;
    EXPECT_TRUE(WritePlanPdfReport(path.toStdString(), report, error)) << error;
    return path;
}

// The words of `text`, in reading order.
std::vector<test::PdfWord> Find(const std::vector<test::PdfWord>& words, const std::string& text) {
    std::vector<test::PdfWord> found;
    std::copy_if(words.begin(), words.end(), std::back_inserter(found),
                 [&](const test::PdfWord& w) { return w.text == text; });
    return found;
}

double Middle(const test::PdfWord& w) {
    return (w.yMin + w.yMax) / 2.0;
}

// A THD plot on decades 0.01 to 1 % and a fundamental plot on -22 to -12 dBFS, each with a
// limit over part of the sweep: the label stands above its line's right end, the line at the
// value the scale's own tick labels put it, in the limit's colour, and only over its range.
TEST(PlanPdfReport, LimitLinesStandAtTheirValuesOverTheirRangeWithTheirLabels) {
    PlanReportPlot thd;
    thd.x = {100, 1000, 10000};
    thd.values = {std::vector<double>{0.01, 0.02, 1.0}, std::vector<double>{0.012, NAN, 0.5}};
    thd.limits = {{std::pow(10.0, -0.5), std::nullopt, 1000.0, "max 0.316 %", true}};
    PlanReportPlot fundamental;
    fundamental.quantity = "Fundamental";
    fundamental.unit = "dBFS";
    fundamental.logarithmic = false;
    fundamental.x = thd.x;
    fundamental.values = {std::vector<double>{-20, -19.5, -14}, std::vector<double>{-20, -19, -15}};
    fundamental.limits = {{-21.0, 1000.0, std::nullopt, "min -21 dBFS", false, true},
                          {-13.0, 1000.0, std::nullopt, "max -13 dBFS", true}};
    const QTemporaryDir dir;
    const QString pdf = Write(dir, ReportWith({SweepStep("Response", {thd, fundamental})}));
    ASSERT_EQ(test::PdfPages(pdf), 1);
    const std::vector<test::PdfWord> words = test::PdfWords(pdf);

    struct Case {
        const char* labelFirst;  // the label's first word
        const char* tickBelow;   // the tick labels the value lies between
        const char* tickAbove;
        double share;     // how far from the lower tick to the upper
        bool endsMidway;  // the line ends at 1000 Hz (else at the plot's right edge)
        bool below;       // labelled below the line (a lower bound)
    };
    const Case cases[] = {
        {"max", "0.1", "1", 0.5, true, false},    // 10^-0.5 on decades
        {"min", "-22", "-20", 0.5, false, true},  // -21 on steps of 2 dB
    };
    // Each plot's x axis: its first label at the area's left, its last ending at its right.
    const std::vector<test::PdfWord> starts = Find(words, "100");
    const std::vector<test::PdfWord> hz = Find(words, "Hz");
    const std::vector<test::PdfWord> captions = Find(words, "against");
    ASSERT_EQ(captions.size(), 2u);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(hz.size(), 4u);
    const QString png = test::RenderPage(pdf, QDir(dir.path()).filePath("page"), 144);
    const QImage page(png);
    ASSERT_FALSE(page.isNull());
    const double scale = 144.0 / kPointsPerInch;
    for (std::size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.labelFirst);
        const double left = starts[i].xMin;
        const double right = hz[2 * i + 1].xMax;
        // The scale's labels stand left of the plot's area.
        const auto tick = [&](const char* text) {
            std::vector<test::PdfWord> found = Find(words, text);
            std::erase_if(found, [&](const test::PdfWord& w) { return w.xMax > left; });
            return found;
        };
        const std::vector<test::PdfWord> below = tick(c.tickBelow);
        const std::vector<test::PdfWord> above = tick(c.tickAbove);
        // The label within this plot, between its caption and its x axis.
        std::vector<test::PdfWord> labels = Find(words, c.labelFirst);
        std::erase_if(labels, [&](const test::PdfWord& w) {
            return w.yMin < captions[i].yMax || w.yMax > starts[i].yMin;
        });
        ASSERT_EQ(below.size(), 1u);
        ASSERT_EQ(above.size(), 1u);
        ASSERT_EQ(labels.size(), 1u);
        const test::PdfWord& label = labels[0];
        // The tick labels are centred on their lines: the limit's line lies `share` between them.
        const double line = Middle(below[0]) + c.share * (Middle(above[0]) - Middle(below[0]));
        // Its label's bottom a fiftieth of an inch above it, or its top as far below it.
        if (c.below) {
            EXPECT_NEAR(label.yMin, line + 0.02 * kPointsPerInch, 1.5);
        } else {
            EXPECT_NEAR(label.yMax, line - 0.02 * kPointsPerInch, 1.5);
        }
        const double end = c.endsMidway ? (left + right) / 2 : right;
        // The label's last word ends a twentieth of an inch before the line's end.
        const std::string lastWord = i == 0 ? "%" : "dBFS";
        const auto last = std::find_if(words.begin(), words.end(), [&](const test::PdfWord& w) {
            return w.text == lastWord && std::abs(w.yMin - label.yMin) < 0.5 && w.xMin > label.xMin;
        });
        ASSERT_NE(last, words.end());
        EXPECT_NEAR(last->xMax, end - 0.05 * kPointsPerInch, 1.5);

        // On the rendered page: the line's dashes in the limit's colour along its range, none
        // of it beyond.
        const QColor wanted = i == 0 ? QColor(0, 120, 0) : QColor(170, 0, 170);
        const auto inColour = [&](double xPoints) {
            for (int dy = -2; dy <= 2; ++dy) {
                const QColor seen = page.pixelColor(static_cast<int>(xPoints * scale),
                                                    static_cast<int>(std::lround(line * scale)) + dy);
                if (std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                        std::abs(seen.blue() - wanted.blue()) <
                    90) {
                    return true;
                }
            }
            return false;
        };
        const double from = c.endsMidway ? left : (left + right) / 2;
        int on = 0;
        int samples = 0;
        for (double x = from + 2; x < end - 2; x += 1.0, ++samples) {
            on += inColour(x) ? 1 : 0;
        }
        EXPECT_GT(on, samples / 3) << "dashes along the line";
        int beyond = 0;
        const double outFrom = c.endsMidway ? end + 2 : left + 2;
        const double outTo = c.endsMidway ? right - 2 : from - 2;
        for (double x = outFrom; x < outTo; x += 1.0) {
            beyond += inColour(x) ? 1 : 0;
        }
        EXPECT_EQ(beyond, 0) << "nothing of the line outside its range";
    }
}

// Limits of both channels at one value: both labels readable, side by side on their line.
TEST(PlanPdfReport, LabelsOfOneValueStandSideBySide) {
    PlanReportPlot plot;
    plot.x = {100.0, 10000.0};
    plot.values = {std::vector<double>{0.01, 0.1}, std::vector<double>{0.02, 0.2}};
    plot.limits = {{1.0, std::nullopt, std::nullopt, "left max 1 %", true},
                   {1.0, std::nullopt, std::nullopt, "right max 1 %", false}};
    const QTemporaryDir dir;
    const QString pdf = Write(dir, ReportWith({SweepStep("Sweep", {plot})}));
    const std::vector<test::PdfWord> words = test::PdfWords(pdf);
    const std::vector<test::PdfWord> captions = Find(words, "against");
    ASSERT_EQ(captions.size(), 1u);
    // The labels' first words, below the caption's line (where the legend names the channels).
    const auto label = [&](const std::string& text) {
        std::vector<test::PdfWord> found = Find(words, text);
        std::erase_if(found, [&](const test::PdfWord& w) { return w.yMin <= captions[0].yMax; });
        return found;
    };
    const std::vector<test::PdfWord> left = label("left");
    const std::vector<test::PdfWord> right = label("right");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NEAR(left[0].yMin, right[0].yMin, 0.5);
    // The second label ends before the first begins: "left max 1 %" stands at the line's end.
    const auto percent = std::find_if(words.begin(), words.end(), [&](const test::PdfWord& w) {
        return w.text == "%" && std::abs(w.yMin - right[0].yMin) < 0.5 && w.xMin > right[0].xMin &&
               w.xMin < left[0].xMin;
    });
    ASSERT_NE(percent, words.end());
    EXPECT_LT(percent->xMax, left[0].xMin);
}

// Eight steps with a plot each, more than a page holds: every plot (its caption, its scale and
// its axis' last label) lies on one page above the bottom margin, and the report goes on over
// several pages of the one size.
TEST(PlanPdfReport, NoPlotRunsAcrossTwoPages) {
    std::vector<PlanReportStep> steps;
    for (int i = 0; i < 8; ++i) {
        PlanReportPlot plot;
        plot.x = {100.0, 1000.0 * (i + 2)};  // the axis' last label tells the plots apart
        plot.values = {std::vector<double>{0.01, 0.1}, std::vector<double>{0.02, 0.2}};
        plot.limits = {{0.5, std::nullopt, std::nullopt, "max 0.5 %", true}};
        PlanReportStep step = SweepStep("Sweep " + std::to_string(i + 1), {plot});
        step.limits = {{"thd_percent of both channels max 0.5",
                        "0.2 at " + std::to_string(1000 * (i + 2)) + " Hz", true}};
        steps.push_back(step);
    }
    const QTemporaryDir dir;
    const QString pdf = Write(dir, ReportWith(steps));
    const int pages = test::PdfPages(pdf);
    EXPECT_GE(pages, 3);
    const std::vector<std::pair<double, double>> sizes = test::PdfPageSizes(pdf);
    ASSERT_EQ(static_cast<int>(sizes.size()), pages);
    const std::vector<test::PdfWord> words = test::PdfWords(pdf);
    const std::vector<test::PdfWord> captions = Find(words, "against");
    ASSERT_EQ(captions.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const test::PdfWord& caption = captions[static_cast<std::size_t>(i)];
        const std::string endLabel = std::to_string(1000 * (i + 2));
        // The next word of that text after the caption.
        const auto from = std::find_if(words.begin(), words.end(), [&](const test::PdfWord& w) {
            return w.text == "against" && w.page == caption.page && w.yMin == caption.yMin;
        });
        const auto axisEnd =
            std::find_if(from, words.end(), [&](const test::PdfWord& w) { return w.text == endLabel; });
        ASSERT_NE(axisEnd, words.end());
        EXPECT_EQ(axisEnd->page, caption.page);
        EXPECT_LT(axisEnd->yMax, sizes[0].second - kMarginPoints + 0.5);
        EXPECT_LT(caption.yMax + 0.5 * kPointsPerInch, axisEnd->yMin);
    }
    // Above the footers, nothing of any page reaches below the margin.
    for (const test::PdfWord& w : words) {
        if (w.yMin < sizes[0].second - kMarginPoints) {
            EXPECT_LT(w.yMax, sizes[0].second - kMarginPoints + 0.5) << w.text << " on page " << w.page;
        }
    }
    EXPECT_EQ(Find(words, "Page").size(), static_cast<std::size_t>(pages));
}

// A4 and Letter: each page of the size, the footer below the bottom margin of that size, and
// every word within the side margins.
TEST(PlanPdfReport, PagesAreOfThePaperGiven) {
    struct Case {
        Paper paper;
        double width;  // points
        double height;
    };
    for (const Case& c : {Case{Paper::kA4, 595.28, 841.89}, Case{Paper::kLetter, 612.0, 792.0}}) {
        SCOPED_TRACE(std::string(PaperName(c.paper)));
        PlanReportPlot plot;
        plot.x = {20.0, 20000.0};
        plot.values = {std::vector<double>{0.01, 0.1}, std::vector<double>{0.02, 0.2}};
        PlanReportStep step = SweepStep("Sweep", {plot});
        step.limits = {{"thd_percent of both channels max 0.5", "0.2 at 20000 Hz", true}};
        const QTemporaryDir dir;
        const QString pdf = Write(dir, ReportWith({step, step, step}, c.paper));
        const std::vector<std::pair<double, double>> sizes = test::PdfPageSizes(pdf);
        ASSERT_EQ(static_cast<int>(sizes.size()), test::PdfPages(pdf));
        ASSERT_GE(sizes.size(), 2u);
        for (const auto& [width, height] : sizes) {
            EXPECT_NEAR(width, c.width, 0.5);
            EXPECT_NEAR(height, c.height, 0.5);
        }
        const std::vector<test::PdfWord> words = test::PdfWords(pdf);
        const std::vector<test::PdfWord> footers = Find(words, "Page");
        ASSERT_EQ(footers.size(), sizes.size());
        for (const test::PdfWord& footer : footers) {
            EXPECT_GT(footer.yMin, c.height - kMarginPoints);
            EXPECT_LT(footer.yMax, c.height);
        }
        for (const test::PdfWord& w : words) {
            EXPECT_GE(w.xMin, kMarginPoints - 0.5) << w.text;
            EXPECT_LE(w.xMax, c.width - kMarginPoints + 0.5) << w.text;
        }
    }
}

// The locale's paper: the C library's own data where the locale is installed (the test machine
// has de_DE and en_US), else the territory of its name; the environment in POSIX's order.
TEST(LocalePaper, TheLocaleOrItsTerritoryGivesThePaper) {
    struct Case {
        const char* name;
        Paper paper;
    };
    const Case cases[] = {
        {"en_US.UTF-8", Paper::kLetter},
        {"de_DE.UTF-8", Paper::kA4},
        {"C", Paper::kA4},
        {"POSIX", Paper::kA4},
        {"fr_CA.UTF-8", Paper::kLetter},
        {"es_MX", Paper::kLetter},
        {"en_GB.UTF-8", Paper::kA4},
        {"en_PH.UTF-8", Paper::kLetter},
        {"ja_JP.UTF-8", Paper::kA4},
        {"es_CL.UTF-8@x", Paper::kLetter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaperOfLocale(c.name), c.paper) << c.name;
        EXPECT_EQ(PaperOfTerritory(c.name), c.paper) << c.name;
    }
    // The installed locales' own data, apart from their names: a name of another territory
    // that is not a locale falls back, one that is installed does not.
    EXPECT_EQ(PaperOfTerritory("xx_US"), Paper::kLetter);
    EXPECT_EQ(PaperOfTerritory("en"), Paper::kA4);

    struct Environment {
        const char* all;
        const char* paper;
        const char* lang;
        Paper expected;
    };
    const char* names[] = {"LC_ALL", "LC_PAPER", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    const Environment environments[] = {
        {"", "en_US.UTF-8", "de_DE.UTF-8", Paper::kLetter},
        {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Paper::kA4},
        {"", "", "en_US.UTF-8", Paper::kLetter},
        {"", "", "", Paper::kA4},
    };
    for (const Environment& e : environments) {
        const char* values[] = {e.all, e.paper, e.lang};
        for (std::size_t i = 0; i < 3; ++i) {
            ::setenv(names[i], values[i], 1);
        }
        EXPECT_EQ(PaperOfLocale(), e.expected) << e.all << " " << e.paper << " " << e.lang;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
    }
}

}  // namespace
}  // namespace qm::report
