#pragma once
// Windows that fit the screen they open on: a scroll area that asks for the whole of what it
// holds and scrolls only when the screen is too small for that, and the placing of a window
// within its screen's free area. Window thread only.

#include <QScrollArea>
#include <QSize>

class QWidget;

namespace qm::app {

class ScrollingContent : public QScrollArea {
  public:
    // Takes `content` (owned from now on) and shows it whole where there is room.
    explicit ScrollingContent(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The room a window's frame and title bar take on this platform, estimated before the window
// is shown (pixels).
QSize FrameAllowance(const QWidget& window);
// Resizes `window` to `wanted`, no larger than its screen's free area leaves beside the frame.
void ResizeWithinScreen(QWidget& window, QSize wanted);
// Moves `window` by as little as needed for its frame to lie inside its screen's free area.
void KeepOnScreen(QWidget& window);

}  // namespace qm::app
