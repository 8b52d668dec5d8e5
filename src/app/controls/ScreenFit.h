#pragma once
// Windows that fit the screen they open on: a scroll area that asks for the whole of what it
// holds and scrolls only when the screen is too small for that, and the placing of a window
// within its screen's free area. Window thread only.

#include <QObject>
#include <QScrollArea>
#include <QSize>
#include <QTimer>
#include <vector>

class QWidget;

namespace qm::app {

class ScrollingContent : public QScrollArea {
  public:
    // Takes `content` (owned from now on) and shows it whole where there is room.
    explicit ScrollingContent(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Keeps a window fitted to what it shows. When a watched widget asks for another size (a frame
// shown or hidden, a status line added), the window takes the size it now asks for, within its
// screen's free area, and stays on the screen; a window the user resized since it was last
// fitted (or that was given a stored size) keeps its size but grows by what its content asks
// for more than before.
class FitToContent : public QObject {
  public:
    FitToContent(QWidget& window, std::vector<QWidget*> watched);
    // Fits the window now.
    void Fit();
    // The window's present size counts as fitted, its present content as seen (after it was
    // placed).
    void TakeSize();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    QTimer timer_;
    QSize fitted_;
    QSize lastHint_;  // the size the window asked for at the last fit; invalid before
};

// Forgets the size hints the layouts of `widget` and of every widget it lies in keep, so that
// a size asked at once sees a change just made to what `widget` holds.
void InvalidateLayoutsUp(QWidget& widget);

// The room a window's frame and title bar take on this platform, estimated before the window
// is shown (pixels).
QSize FrameAllowance(const QWidget& window);
// Resizes `window` to `wanted`, no larger than its screen's free area leaves beside the frame.
void ResizeWithinScreen(QWidget& window, QSize wanted);
// Moves `window` by as little as needed for its frame to lie inside its screen's free area.
void KeepOnScreen(QWidget& window);

}  // namespace qm::app
