#pragma once
// A PDF's text read back with poppler's tools: the lines as laid out, and every word with
// its position in points from the page's top left.

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace qm::report::test {

struct PdfWord {
    std::string text;
    double xMin = 0.0;  // points
    double yMin = 0.0;
    double xMax = 0.0;
    double yMax = 0.0;
    int page = 1;  // from 1
};

// pdftotext -layout: the page's lines, trailing blanks and the form feed removed.
std::vector<std::string> PdfLines(const QString& pdf);
// The non-empty lines of PdfLines with every run of blanks made one blank, trimmed.
std::vector<std::string> TextLines(const QString& pdf);
// pdftotext -bbox: the words in reading order.
std::vector<PdfWord> PdfWords(const QString& pdf);
// The number of pages (pdfinfo).
int PdfPages(const QString& pdf);
// Each page's width and height in points (pdfinfo), in order.
std::vector<std::pair<double, double>> PdfPageSizes(const QString& pdf);
// The first page rendered to a PNG at `dpi` (pdftoppm); the PNG's path, or empty.
QString RenderPage(const QString& pdf, const QString& pngStem, int dpi);

}  // namespace qm::report::test
