/*
 * Runs poppler's command-line tools on a PDF and parses what they print, so tests can compare the
 * text, word positions and page sizes that really reached the file. Each query goes through Run,
 * which gives an empty string on failure; the parsers turn that into an empty list or 0 pages, so
 * a missing tool looks like an empty document. TextLines builds on PdfLines, and PdfPageSizes asks
 * PdfPages first.
 */
#include "PdfText.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace qm::report::test {

namespace {

QString Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // waitForFinished is also false when the program can't start; a non-zero exit code discards
    // even partial output.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

std::vector<std::string> PdfLines(const QString& pdf) {
    std::vector<std::string> lines;
    QString text = Run("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    // pdftotext puts a form feed after each page, which would otherwise stick to the next page's
    // first line.
    text.remove(QLatin1Char('\f'));
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        lines.push_back(line.toStdString());
    }
    // Splitting after the final newline leaves an empty last piece, and empty output gives a
    // single empty line; both go here, while blank lines between text stay.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::vector<std::string> TextLines(const QString& pdf) {
    std::vector<std::string> lines;
    for (const std::string& line : PdfLines(pdf)) {
        std::string collapsed;
        for (char c : line) {
            // A blank is kept only after a non-blank, so "  2nd     3rd" becomes "2nd 3rd".
            if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) {
                collapsed.push_back(c);
            }
        }
        while (!collapsed.empty() && collapsed.back() == ' ') {
            collapsed.pop_back();
        }
        if (!collapsed.empty()) {
            lines.push_back(collapsed);
        }
    }
    return lines;
}

std::vector<PdfWord> PdfWords(const QString& pdf) {
    std::vector<PdfWord> words;
    const QString html = Run("pdftotext", {"-bbox", "-enc", "UTF-8", pdf, "-"});
    // The bare "<page " alternative lets one scan meet page starts and words in document order, so
    // the counter below gives each word its page.
    static const QRegularExpression word(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == "<page ") {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        words.push_back(PdfWord{text.toStdString(), m.captured(1).toDouble(), m.captured(2).toDouble(),
                                m.captured(3).toDouble(), m.captured(4).toDouble(), std::max(page, 1)});
    }
    return words;
}

int PdfPages(const QString& pdf) {
    static const QRegularExpression pages(R"(Pages:\s+(\d+))");
    const QRegularExpressionMatch m = pages.match(Run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::vector<std::pair<double, double>> PdfPageSizes(const QString& pdf) {
    std::vector<std::pair<double, double>> sizes;
    static const QRegularExpression size(R"(Page\s+\d+\s+size:\s+([0-9.]+) x ([0-9.]+) pts)");
    const int pages = PdfPages(pdf);
    // Without a page range pdfinfo prints one unnumbered "Page size" line, which the pattern
    // doesn't match.
    for (auto it = size.globalMatch(Run("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf}));
         it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

QString RenderPage(const QString& pdf, const QString& pngStem, int dpi) {
    // With -singlefile pdftoppm adds no page number, so the file is exactly the stem plus ".png".
    Run("pdftoppm", {"-png", "-r", QString::number(dpi), "-singlefile", pdf, pngStem});
    const QString png = pngStem + ".png";
    return QFile::exists(png) ? png : QString();
}

}  // namespace qm::report::test
