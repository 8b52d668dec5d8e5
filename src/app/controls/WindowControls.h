#pragma once
// The kinds of control the main window's pages are made of, and the conversions between
// the engine's texts and Qt's. Window thread only.

#include <QString>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QSlider;

namespace qm::app {

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string S(const QString& text) {
    return text.toStdString();
}

// A text box holds a number when the whole text, blanks aside, is one number.
bool IsNumeric(const QString& text);
double NumericValue(const QString& text);

// A sunken label of fixed size for one reading, in a fixed-pitch font.
QLabel* ReadingLabel(const QString& objectName, const QString& tip);
// A horizontal slider with ticks below.
QSlider* Slider(const QString& objectName, int minimum, int maximum, int small, int large, int tick);
// A right-aligned number box of fixed size, room for six digits.
QLineEdit* NumberBox(const QString& objectName, const QString& text);

}  // namespace qm::app
