#pragma once
// Where a window of the program opens the first time: by one rule for every window, beside the
// main window where the screen's free area has room for it, else centred over it, always wholly
// on that area with its frame, and never exactly over another window of the program. Window
// thread only.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace qm::app {

// The frame's place for a window whose frame is `frame` large: to the right of `owner` (the
// owner's frame), else to its left, at the owner's top, where `area` has room for it there;
// else centred over the owner. Moved into `area`; a frame larger than the area lies at its top
// left. Where another window's frame in `taken` already starts at that place, it steps down and
// to the right by `step` until it starts apart from them.
QRect PlaceFrame(const QRect& area, const QRect& owner, QSize frame, const std::vector<QRect>& taken,
                 int step);

// The margins the window manager's frame puts around `window`: the owner's own where the owner
// is shown framed already (every window of the program gets the same frame), else the room
// estimated for it.
QMargins FrameMargins(const QWidget& window, const QWidget* owner);

// Sizes `window` to `wanted` (no larger than its screen's free area leaves beside its frame)
// and moves it to the place PlaceFrame gives it beside `owner`, away from the program's other
// shown windows. For a window opening without a stored place.
void PlaceBeside(QWidget& window, const QWidget& owner, QSize wanted);

// Does PlaceBeside once, as `window` is first shown, with the size it asks for then (its size
// hint, or `wanted` where that is valid). The object lives as long as the window.
void PlaceBesideWhenFirstShown(QWidget& window, const QWidget& owner, QSize wanted = QSize());

}  // namespace qm::app
