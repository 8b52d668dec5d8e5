/*
 * Draws a small sunken panel whose whole background is the lamp's colour, repainted through the
 * palette only when the colour changes.
 */
#include "app/LampWidget.h"

#include <QFontMetrics>
#include <QPalette>

namespace qm::app {

LampWidget::LampWidget(const QString& objectName, QWidget* parent) : QFrame(parent) {
    setObjectName(objectName);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No 24-bit colour equals this value, so the first SetColor call gets past its equality test
    // and really sets the palette.
    rgb_ = ~0u;
    SetColor(0xFF0000);
}

void LampWidget::SetColor(std::uint32_t rgb) {
    if (rgb == rgb_) {
        return;
    }
    rgb_ = rgb;
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(rgb | 0xFF000000u)));
    setPalette(p);
}

QSize LampWidget::sizeHint() const {
    // Scales with the font so the lamp keeps its proportion at larger font sizes.
    const int side = fontMetrics().height();
    // Half as wide again as high: a font height of 16 gives 24 by 16.
    return {side + side / 2, side};
}

}  // namespace qm::app
