/*
 * Draws a plan's report as a PDF in memory and hands it to WritePdfFile to be written.
 * RenderPlanPdf prepares the writer and painter, then calls PlanPages for the title, each step and
 * the finish, in that order. PlanPages keeps one cursor, y_, which its drawing calls move down the
 * page, and Room breaks the page when the next piece would cross the bottom margin.
 */
#include "report/PlanPdfReport.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "report/PdfReport.h"
#include "report/PlanPlotDrawing.h"
#include "report/ReportFont.h"

namespace qm::report {

namespace {

// The layout applies this margin itself, since the writer's page margins are 0. The footer is
// drawn inside the lower one.
constexpr double kMarginInches = 0.75;

QPageSize PageSizeOf(Paper paper) {
    return QPageSize(paper == Paper::kLetter ? QPageSize::Letter : QPageSize::A4);
}

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Lays the report out from the top of each page down, starting new pages as needed.
class PlanPages {
  public:
    // `pages`: how many the report takes, for the footers' "Page N of M" (0: not known yet).
    PlanPages(QPdfWriter& writer, QPainter& painter, const PlanReport& report, int pages)
        : writer_(writer), painter_(painter), report_(report), pages_(pages) {
        // The font is bound to the writer, so its point sizes follow the writer's resolution,
        // which must be set before this object is made. At 1200 dpi, 10 points are about 167
        // units.
        const QFont font(ReportFont(), &writer);
        small_ = font;
        small_.setPointSizeF(9.0);
        bold_ = font;
        bold_.setPointSizeF(10.0);
        bold_.setBold(true);
        plain_ = font;
        plain_.setPointSizeF(10.0);
        title_ = font;
        title_.setPointSizeF(14.0);
        title_.setBold(true);
        dpi_ = writer.resolution();
        const QSizeF page = PageSizeOf(report.paper).size(QPageSize::Inch);
        // The edges are in device units from the sheet's corner. On Letter at 1200 dpi, left_ is
        // 900, right_ 9300 and bottom_ 12300.
        left_ = kMarginInches * dpi_;
        right_ = (page.width() - kMarginInches) * dpi_;
        top_ = kMarginInches * dpi_;
        bottom_ = (page.height() - kMarginInches) * dpi_;
        y_ = top_;
    }

    // One line of text in `font` at `inches` from the left margin; a new page when it does not fit.
    void Line(const QFont& font, const std::vector<std::pair<double, QString>>& cells,
              const QColor& color = Qt::black) {
        const QFontMetricsF metrics(font, &writer_);
        // Room may start a new page and move y_, so it has to run before y_ is used.
        Room(metrics.lineSpacing());
        // Set after Room, because a page break draws the footer, which leaves its own font and
        // gray pen in the painter.
        painter_.setFont(font);
        painter_.setPen(color);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // A cell ends where the next begins.
            const double x = left_ + cells[i].first * dpi_;
            // A tenth of an inch separates the columns; the last cell may run to the right margin.
            // Longer text is cut with an ellipsis.
            const double end = i + 1 < cells.size() ? left_ + cells[i + 1].first * dpi_ - 0.1 * dpi_ : right_;
            // drawText wants the baseline while y_ is the top of the line, hence the ascent.
            painter_.drawText(QPointF(x, y_ + metrics.ascent()),
                              metrics.elidedText(cells[i].second, Qt::ElideRight, end - x));
        }
        y_ += metrics.lineSpacing();
    }
    // Makes no page break itself; the next Room call sees the moved cursor.
    void Gap(double inches) { y_ += inches * dpi_; }

    void Title(const PlanReport& report) {
        Line(title_, {{0.0, "Test plan: " + Q(report.planName)}});
        Gap(0.1);
        Line(plain_, {{0.0, "Date:"},
                      {1.3, Q(report.date + (report.timeZone.empty() ? "" : " " + report.timeZone))}});
        if (!report.dut.empty()) {
            Line(plain_, {{0.0, "DUT serial:"}, {1.3, Q(report.dut)}});
        }
        if (!report.op.empty()) {
            Line(plain_, {{0.0, "Operator:"}, {1.3, Q(report.op)}});
        }
        Line(plain_, {{0.0, "Input:"}, {1.3, Q(report.inputDevice)}});
        Line(plain_, {{0.0, "Output:"}, {1.3, Q(report.outputDevice)}});
        Line(plain_, {{0.0, "Rate, format:"}, {1.3, Q(report.rateAndFormat)}});
        Line(plain_, {{0.0, "Program:"}, {1.3, "QuillonMeter " + Q(report.programVersion)}});
        Line(bold_, {{0.0, "Result:"}, {1.3, report.pass ? "PASS" : "FAIL"}},
             report.pass ? QColor(0, 110, 0) : QColor(170, 0, 0));
        Gap(0.2);
    }

    void Step(std::size_t number, const PlanReportStep& step) {
        Gap(0.08);
        // The name and measurement go in with one arg call, so a "%3" inside a step's name is not
        // taken for a placeholder.
        Line(bold_, {{0.0, QString("%1. %2 (%3)").arg(number).arg(Q(step.name), Q(step.measure))},
                     {6.2, step.pass ? "PASS" : "FAIL"}});
        if (!step.error.empty()) {
            Line(plain_, {{0.3, "Could not run: " + Q(step.error)}}, QColor(170, 0, 0));
        }
        if (!step.limits.empty()) {
            Line(small_, {{0.3, "Limit"}, {4.0, "Value"}, {6.2, ""}}, Qt::darkGray);
        }
        // Measured in the font the limits are drawn in. The limit's cell runs from 0.3 to 4.0
        // inches less the 0.1 gap, which leaves the 3.6 inches tested below.
        const QFontMetricsF metrics(plain_, &writer_);
        for (const PlanReportLimit& limit : step.limits) {
            const QColor color = limit.pass ? Qt::black : QColor(170, 0, 0);
            const QString verdict = limit.pass ? "PASS" : "FAIL";
            // A limit too long for its column takes a line of its own, its value the next.
            if (metrics.horizontalAdvance(Q(limit.limit)) > 3.6 * dpi_) {
                // Alone on its line, the text has the width up to the right margin, 6.7 inches on
                // Letter, and is cut only beyond that.
                Line(plain_, {{0.3, Q(limit.limit)}}, color);
                Line(plain_, {{0.3, ""}, {4.0, Q(limit.value)}, {6.2, verdict}}, color);
            } else {
                Line(plain_, {{0.3, Q(limit.limit)}, {4.0, Q(limit.value)}, {6.2, verdict}}, color);
            }
        }
        for (const PlanReportPlot& plot : step.plots) {
            Plot(plot);
        }
    }

    // The last page's footer; the pages the report took.
    int Finish() {
        // Room draws the footer of a page when it leaves it, so the last page still lacks one.
        // Call this once, after all steps.
        Footer();
        return page_;
    }

  private:
    void Room(double height) {
        // Breaks at most once, so a piece must be lower than a page. As the break waits for the
        // next piece, a report that ends exactly at the margin adds no blank page.
        if (y_ + height > bottom_) {
            // The footer must be drawn before newPage, after which the painter draws on the new
            // sheet.
            Footer();
            writer_.newPage();
            ++page_;
            y_ = top_;
        }
    }

    // Below the bottom margin: the plan, the program and the page's number.
    void Footer() {
        const QFontMetricsF metrics(small_, &writer_);
        const double y = bottom_ + 0.25 * dpi_ + metrics.ascent();
        painter_.setFont(small_);
        painter_.setPen(Qt::darkGray);
        // Held to 70 percent of the width, to leave room for the page number at the right.
        const QString left =
            metrics.elidedText(Q(report_.planName) + " - QuillonMeter " + Q(report_.programVersion),
                               Qt::ElideRight, (right_ - left_) * 0.7);
        painter_.drawText(QPointF(left_, y), left);
        // The text differs between the two passes, but the footer does not move y_, so both break
        // pages at the same places.
        const QString number =
            pages_ > 0 ? QString("Page %1 of %2").arg(page_).arg(pages_) : QString("Page %1").arg(page_);
        painter_.drawText(QPointF(right_ - metrics.horizontalAdvance(number), y), number);
    }

    // A plot with its caption, kept whole on one page.
    void Plot(const PlanReportPlot& plot) {
        if (!HasPlotValues(plot)) {
            Line(plain_, {{0.3, "No " + Q(plot.quantity) + " to plot."}});
            return;
        }
        const double height = kPlanPlotInches * dpi_;
        // Asks for the gap and the plot together, so that the gap cannot push the plot over the
        // margin.
        Room(height + 0.1 * dpi_);
        Gap(0.1);
        DrawPlanPlot(painter_, QRectF(left_, y_, right_ - left_, height), plot, small_, dpi_);
        y_ += height;
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    const PlanReport& report_;
    int pages_ = 0;
    // The writer's first page is there once the painter begins; newPage is called only for later
    // ones.
    int page_ = 1;
    QFont small_, plain_, bold_, title_;
    double dpi_ = 1200.0;
    double left_ = 0.0, right_ = 0.0, top_ = 0.0, bottom_ = 0.0, y_ = 0.0;
};

// The report laid out onto `pdf`; the pages it took in `pages`.
bool RenderPlanPdf(const PlanReport& report, int totalPages, QByteArray& pdf, int& pages) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Layout and resolution are set before the painter begins, so that they hold from the first
    // page on. Zero margins put the origin at the sheet's corner, as PlanPages reckons.
    writer.setPageLayout(QPageLayout(PageSizeOf(report.paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(1200);
    writer.setTitle(Q("Test plan " + report.planName));
    writer.setCreator(QStringLiteral("QuillonMeter"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    PlanPages layout(writer, painter, report, totalPages);
    layout.Title(report);
    for (std::size_t i = 0; i < report.steps.size(); ++i) {
        layout.Step(i + 1, report.steps[i]);
    }
    pages = layout.Finish();
    // Ends the document while the writer and buffer still exist; a false result makes the whole
    // rendering fail, though pages is already set.
    return painter.end();
}

// Laid out twice: the first time counts the pages that the footers then name.
bool RenderPlanPdf(const PlanReport& report, QByteArray& pdf) {
    QByteArray counted;
    int pages = 0;
    // A total of 0 marks the counting pass, whose PDF is thrown away.
    if (!RenderPlanPdf(report, 0, counted, pages)) {
        return false;
    }
    int again = 0;
    return RenderPlanPdf(report, pages, pdf, again);
}

}  // namespace

bool WritePlanPdfReport(const std::string& path, const PlanReport& report, std::string& error) {
    return WritePdfFile(
        path, [&report](QByteArray& pdf) { return RenderPlanPdf(report, pdf); }, error);
}

}  // namespace qm::report
