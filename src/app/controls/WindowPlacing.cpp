/*
 * Works out where a window opens relative to its owner and moves it there. PlaceBeside gathers the
 * screen's free area, the frame margins and the frames of the other visible top-level windows. It
 * resizes the window first, because PlaceFrame needs the final size, then turns the chosen frame
 * corner into a window position. PlaceFrame is pure geometry on its arguments, while an event
 * filter can delay the whole sequence until the window's first show event.
 */
#include "app/controls/WindowPlacing.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/controls/ScreenFit.h"

namespace qm::app {

namespace {

// A place closer than this to another window's counts as the same place (pixels).
constexpr int kSamePlace = 4;
// At most this many steps away from windows already there.
constexpr int kMostSteps = 12;

int Clamp(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

// The upper limit never drops below the area's own edge, so an oversized frame keeps its top left
// corner visible. In an area from 0 to 1919, a frame 500 wide starts at x = 1420 at most.
QPoint WithinArea(QPoint at, QSize frame, const QRect& area) {
    return {Clamp(at.x(), area.left(), area.left() + std::max(0, area.width() - frame.width())),
            Clamp(at.y(), area.top(), area.top() + std::max(0, area.height() - frame.height()))};
}

// Both coordinates must be close: a window 3 pixels off in each direction counts as the same
// place, one 30 pixels lower does not.
bool Taken(QPoint at, const std::vector<QRect>& taken) {
    return std::any_of(taken.begin(), taken.end(), [at](const QRect& r) {
        return std::abs(r.left() - at.x()) < kSamePlace && std::abs(r.top() - at.y()) < kSamePlace;
    });
}

class FirstShowPlacer : public QObject {
  public:
    FirstShowPlacer(QWidget& window, const QWidget& owner, QSize wanted)
        : QObject(&window), window_(window), owner_(&owner), wanted_(wanted) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show && !placed_) {
            placed_ = true;
            if (owner_ != nullptr) {
                PlaceBeside(window_, *owner_, wanted_.isValid() ? wanted_ : window_.sizeHint());
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget& window_;
    // Becomes null if the owner is destroyed before the first show; the window then keeps the
    // place it has.
    QPointer<const QWidget> owner_;
    QSize wanted_;
    bool placed_ = false;
};

}  // namespace

QRect PlaceFrame(const QRect& area, const QRect& owner, QSize frame, const std::vector<QRect>& taken,
                 int step) {
    frame = frame.boundedTo(area.size());
    QPoint at;
    // QRect's right() is the last pixel inside. An owner ending at 799 and a frame 400 wide fill
    // 800 to 1199, which just fits an area ending at 1199.
    if (owner.right() + frame.width() <= area.right()) {
        at = QPoint(owner.right() + 1, owner.top());
    } else if (owner.left() - frame.width() >= area.left()) {
        at = QPoint(owner.left() - frame.width(), owner.top());
    } else {
        at = owner.topLeft() +
             QPoint((owner.width() - frame.width()) / 2, (owner.height() - frame.height()) / 2);
    }
    at = WithinArea(at, frame, area);
    // The step limit bounds the search, so the last place tried is used even if it is taken.
    for (int i = 0; i < kMostSteps && Taken(at, taken); ++i) {
        const QPoint next = WithinArea(at + QPoint(step, step), frame, area);
        if (next == at) {
            break;  // at the area's corner: no room to step further
        }
        at = next;
    }
    return {at, frame};
}

QMargins FrameMargins(const QWidget& window, const QWidget* owner) {
    if (owner != nullptr && owner->isVisible()) {
        const QRect frame = owner->frameGeometry();
        const QRect inside = owner->geometry();
        if (frame != inside) {
            return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom()};
        }
    }
    const QSize allowance = FrameAllowance(window);
    const int side = allowance.width() / 2;
    // The top margin gets all the height but the bottom border: an allowance of 4 by 34 gives 2 at
    // the sides and bottom, 32 on top.
    return {side, allowance.height() - side, side, side};
}

void PlaceBeside(QWidget& window, const QWidget& owner, QSize wanted) {
    const QScreen* screen = owner.screen() != nullptr ? owner.screen() : window.screen();
    if (screen == nullptr) {
        window.resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMargins(window, &owner);
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = area.size() - around;
    // The minimum hint is itself cut to the room, so it cannot ask for more than the screen has.
    window.resize(wanted.boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room)));
    QRect ownerFrame = owner.frameGeometry();
    if (ownerFrame == owner.geometry()) {
        ownerFrame = owner.geometry().marginsAdded(margins);  // not framed yet: as it will be
    }
    std::vector<QRect> taken;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &window && other != &owner && other->isVisible()) {
            taken.push_back(other->frameGeometry());
        }
    }
    // Stepping by the top margin leaves the title bar of the window beneath uncovered.
    const QRect frame = PlaceFrame(area, ownerFrame, window.size() + around, taken, margins.top());
    if (window.frameGeometry() != window.geometry()) {
        window.move(frame.topLeft());  // a framed window's position is its frame's corner
    } else {
        // Not framed yet: the window manager puts the frame around the window where it is,
        // the title bar above it.
        window.move(frame.topLeft() + QPoint(margins.left(), margins.top()));
    }
}

void PlaceBesideWhenFirstShown(QWidget& window, const QWidget& owner, QSize wanted) {
    new FirstShowPlacer(window, owner, wanted);
}

}  // namespace qm::app
