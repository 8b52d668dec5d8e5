#include "app/controls/LampWidget.h"

#include <QFontMetrics>
#include <QPainter>

namespace qm::app {

LampWidget::LampWidget(const QString& objectName, QWidget* parent) : QFrame(parent) {
    setObjectName(objectName);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The lamp paints all of itself: nothing behind it needs repainting when it changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LampWidget::SetColor(std::uint32_t rgb) {
    if (rgb == rgb_) {
        return;
    }
    rgb_ = rgb;
    update();
}

void LampWidget::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgb(static_cast<QRgb>(rgb_ | 0xFF000000u)));
    }
    QFrame::paintEvent(event);  // the sunken frame
}

QSize LampWidget::sizeHint() const {
    // Scales with the font so the lamp keeps its proportion at larger font sizes.
    const int side = fontMetrics().height();
    return {side + side / 2, side};
}

}  // namespace qm::app
