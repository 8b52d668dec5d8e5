/*
 * Builds the start-up window as a column of centred labels: an icon from the current style, the
 * product, the maker, the version and the loading line. The constructor does all the layout once,
 * taking the version line from VersionText, and a mouse press closes the window.
 */
#include "app/program/SplashWindow.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "app/controls/Version.h"

namespace qm::app {

frmSplash::frmSplash(QWidget* parent) : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    // The labels are made without a parent. Adding them to the layout installed on this frame
    // makes the frame their parent, and so their owner.
    auto* logo = new QLabel;
    logo->setObjectName("imgLogo");
    logo->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(64, 64));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* product = new QLabel("Quillon Meter & Function Generator");
    product->setObjectName("lblProductName");
    QFont big = product->font();
    // Relative to the label's own font: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignCenter);
    layout->addWidget(product);
    auto* maker = new QLabel("Tarvi Software");
    maker->setObjectName("lblCompany");
    maker->setAlignment(Qt::AlignCenter);
    layout->addWidget(maker);
    auto* version = new QLabel(VersionText());
    version->setObjectName("lblVersion");
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    auto* loading = new QLabel("Loading & Initializing Sound Devices...");
    loading->setObjectName("lblLoading");
    loading->setAlignment(Qt::AlignCenter);
    layout->addWidget(loading);
}

QString frmSplash::VersionText() {
    // Pointer and size are passed together, so neither text needs a terminating zero.
    return "Version " + QString::fromUtf8(kVersionNumber.data(), kVersionNumber.size()) + "  " +
           QString::fromUtf8(kVersionComment.data(), kVersionComment.size());
}

void frmSplash::mousePressEvent(QMouseEvent* /*event*/) {
    close();
}

}  // namespace qm::app
