#include "app/controls/WindowControls.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace qm::app {

bool IsNumeric(const QString& text) {
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

double NumericValue(const QString& text) {
    return text.trimmed().toDouble();
}

QLabel* ReadingLabel(const QString& objectName, const QString& tip) {
    auto* label = new QLabel("0");
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(tip);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // A fixed size: a new reading repaints the label alone and never lays the window out
    // again.
    label->setFixedSize(label->fontMetrics().horizontalAdvance("-105.2000") + 12,
                        label->fontMetrics().height() + 6);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xF0));
    label->setPalette(p);
    QFont f = label->font();
    f.setStyleHint(QFont::Monospace);
    f.setFamily("monospace");
    label->setFont(f);
    return label;
}

QSlider* Slider(const QString& objectName, int minimum, int maximum, int small, int large, int tick) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(objectName);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(small);
    slider->setPageStep(large);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setMinimumWidth(260);
    return slider;
}

QLineEdit* NumberBox(const QString& objectName, const QString& text) {
    auto* box = new QLineEdit(text);
    box->setObjectName(objectName);
    box->setAlignment(Qt::AlignRight);
    // Room for six digits, so that 24000 and 10000 show whole with the cursor beside them.
    const int width = box->fontMetrics().horizontalAdvance("0000000") + 16;
    // A fixed size: a new text repaints the box alone and never lays the window out again.
    box->setFixedSize(width, box->sizeHint().height());
    return box;
}

}  // namespace qm::app
