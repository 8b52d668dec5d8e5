#include "app/controls/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace qm::app {

namespace {

// Below this a scrolled window would show too little to be of use (pixels).
constexpr int kSmallestWidth = 320;
constexpr int kSmallestHeight = 240;

}  // namespace

ScrollingContent::ScrollingContent(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
}

bool ScrollingContent::eventFilter(QObject* watched, QEvent* event) {
    // What it holds asks for another size: so does the scroll area, for the window to follow.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

QSize ScrollingContent::sizeHint() const {
    if (widget() == nullptr) {
        return QScrollArea::sizeHint();
    }
    const int frame = 2 * frameWidth();
    QSize whole = widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(frame, frame);
    // Where the screen is too short for it, it scrolls up and down: room for the scroll bar
    // beside it, so that it does not scroll sideways too.
    // (The window's menu bar and margins are allowed for by a few lines of text.)
    const QWidget* top = window();
    const QScreen* screen = top->screen();
    if (screen != nullptr) {
        // What the window holds beside it: its own measure once shown, else a few lines of text.
        int beside = 4 * fontMetrics().height();
        if (isVisible() && top->height() > height()) {
            beside = std::max(beside, top->height() - height());
        }
        const int room = screen->availableGeometry().height() - FrameAllowance(*top).height() - beside;
        if (whole.height() > room) {
            whole.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        }
    }
    return whole;
}

QSize ScrollingContent::minimumSizeHint() const {
    const QSize whole = sizeHint();
    return {std::min(whole.width(), kSmallestWidth), std::min(whole.height(), kSmallestHeight)};
}

FitToContent::FitToContent(QWidget& window, std::vector<QWidget*> watched)
    : QObject(&window), window_(window) {
    // Once the layouts have settled: a change shows as several requests in a row.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &FitToContent::Fit);
    for (QWidget* widget : watched) {
        widget->installEventFilter(this);
    }
    fitted_ = window_.size();
}

void FitToContent::TakeSize() {
    fitted_ = window_.size();
    lastHint_ = window_.sizeHint();
}

bool FitToContent::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide) {
        timer_.start();
    }
    return QObject::eventFilter(watched, event);
}

void FitToContent::Fit() {
    if (!window_.isWindow() || window_.isMaximized() || window_.isFullScreen()) {
        return;
    }
    const QSize wanted = window_.sizeHint();
    QSize size = wanted;
    if (window_.size() != fitted_) {
        // The user's size (or one stored from a run before): it grows by what the content
        // asks for more than when last seen, and no more.
        const QSize more = lastHint_.isValid() ? (wanted - lastHint_).expandedTo(QSize(0, 0)) : QSize(0, 0);
        size = window_.size() + more;
    }
    lastHint_ = wanted;
    if (size != window_.size()) {
        ResizeWithinScreen(window_, size);
        fitted_ = window_.size();  // ours until the user gives it another
    }
    // Also once shown: its frame may be known now, and other than the room allowed for it.
    KeepOnScreen(window_);
}

void InvalidateLayoutsUp(QWidget& widget) {
    for (QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        if (w->layout() != nullptr) {
            w->layout()->invalidate();
        }
        w->updateGeometry();  // the size its parent's layout keeps for it
        if (w->isWindow()) {
            break;
        }
    }
}

QSize FrameAllowance(const QWidget& window) {
    const QStyle* style = window.style();
    const int border = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight) + window.fontMetrics().height() / 2;
    return {border, border + title};
}

void ResizeWithinScreen(QWidget& window, QSize wanted) {
    const QScreen* screen = window.screen();
    if (screen != nullptr) {
        const QSize room = screen->availableGeometry().size() - FrameAllowance(window);
        wanted = wanted.boundedTo(room);
    }
    window.resize(wanted.expandedTo(window.minimumSizeHint()));
}

void KeepOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    const QSize allowance = FrameAllowance(window);
    if (!window.isVisible()) {
        // Before it is shown the frame is not known yet, and its place is where the window is
        // moved to: room for it below and to the right.
        frame.setSize(window.size() + allowance);
    } else if (frame == window.geometry()) {
        // Shown, not framed yet by the window manager: the frame goes around the window, the
        // title bar above it.
        const int side = allowance.width() / 2;
        frame = window.geometry().adjusted(-side, side - allowance.height(), side, side);
    }
    const int dx = std::max(area.left() - frame.left(), std::min(0, area.right() - frame.right()));
    const int dy = std::max(area.top() - frame.top(), std::min(0, area.bottom() - frame.bottom()));
    if (dx != 0 || dy != 0) {
        window.move(window.pos() + QPoint(dx, dy));
    }
}

}  // namespace qm::app
