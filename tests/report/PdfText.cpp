/*
 * Runs poppler's command-line tools on a PDF and turns what they print into lines, words and a
 * page count. The calls go through one helper that answers a failed tool with an empty string, so
 * a failure reaches the tests as an empty list or zero pages, not as an exception. The line
 * readers form a chain, the collapsed lines being made from the laid-out ones; rendering is judged
 * by the PNG on disk.
 */
#include "PdfText.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace qm::report::test {

namespace {

QString Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // The wait is also false where the program could not be started, so a machine without poppler
    // takes this path as well as a tool running past 30 seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

std::vector<std::string> PdfLines(const QString& pdf) {
    std::vector<std::string> lines;
    QString text = Run("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    text.remove(QLatin1Char('\f'));
    // Empty parts are kept by this split, so blank lines within the page stay as entries; those at
    // the end go below.
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        lines.push_back(line.toStdString());
    }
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
            // A blank is kept only after a character that is not a blank: "  2nd   3rd" becomes
            // "2nd 3rd".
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
    static const QRegularExpression word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(3);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        words.push_back(PdfWord{text.toStdString(), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return words;
}

int PdfPages(const QString& pdf) {
    static const QRegularExpression pages(R"(Pages:\s+(\d+))");
    const QRegularExpressionMatch m = pages.match(Run("pdfinfo", {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString RenderPage(const QString& pdf, const QString& pngStem, int dpi) {
    // With -singlefile pdftoppm adds no page number to the name, which is why the stem plus ".png"
    // is the file to look for.
    Run("pdftoppm", {"-png", "-r", QString::number(dpi), "-singlefile", pdf, pngStem});
    const QString png = pngStem + ".png";
    return QFile::exists(png) ? png : QString();
}

}  // namespace qm::report::test
