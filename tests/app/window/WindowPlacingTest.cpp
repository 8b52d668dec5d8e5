// Where a new window's frame goes: beside the owner where the free area has room for it, else
// centred over it, always inside the area, never starting where another window starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controls/WindowPlacing.h"

namespace qm::app {
namespace {

std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

struct PlaceCase {
    const char* what;
    QRect owner;
    QSize frame;
    QRect expected;
};

TEST(WindowPlacing, BesideTheOwnerWhereThereIsRoomElseCentredOverItAlwaysInside) {
    const QRect area(0, 24, 1366, 744);  // a panel above
    const std::vector<PlaceCase> cases = {
        {"room on the right", QRect(0, 24, 700, 600), QSize(500, 400), QRect(700, 24, 500, 400)},
        {"right exactly full", QRect(0, 100, 866, 600), QSize(500, 400), QRect(866, 100, 500, 400)},
        {"no room right, room left", QRect(600, 100, 766, 600), QSize(500, 400), QRect(100, 100, 500, 400)},
        {"room on neither side: centred over", QRect(200, 84, 966, 600), QSize(500, 300),
         QRect(433, 234, 500, 300)},
        {"beside, but pulled up to end on the area", QRect(0, 500, 700, 268), QSize(500, 400),
         QRect(700, 368, 500, 400)},
        {"centred over an owner partly off the area: pulled inside", QRect(-300, -50, 1000, 500),
         QSize(900, 600), QRect(0, 24, 900, 600)},
        {"larger than the area: the area, at its top left", QRect(300, 100, 700, 500), QSize(2000, 900),
         QRect(0, 24, 1366, 744)},
    };
    for (const PlaceCase& c : cases) {
        const QRect placed = PlaceFrame(area, c.owner, c.frame, {}, 24);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << Text(placed);
        EXPECT_TRUE(area.contains(placed)) << c.what;
    }
}

// A second and a third window of the same size step down and right by the title bar's height,
// each from the places already taken, and stay inside the area when the steps reach its edge.
TEST(WindowPlacing, StepsAwayFromWindowsThatStartAtTheSamePlace) {
    const QRect area(0, 0, 1280, 720);
    const QRect owner(0, 0, 600, 700);
    std::vector<QRect> taken;
    std::vector<QRect> placed;
    for (int i = 0; i < 3; ++i) {
        placed.push_back(PlaceFrame(area, owner, QSize(600, 500), taken, 30));
        taken.push_back(placed.back());
    }
    EXPECT_EQ(placed[0], QRect(600, 0, 600, 500));
    EXPECT_EQ(placed[1], QRect(630, 30, 600, 500));
    EXPECT_EQ(placed[2], QRect(660, 60, 600, 500));
    // Near the area's corner: the steps stop at its edge, the window still inside.
    const QRect cornered =
        PlaceFrame(area, QRect(0, 0, 700, 720), QSize(580, 700), {QRect(700, 0, 580, 700)}, 30);
    EXPECT_TRUE(area.contains(cornered)) << Text(cornered);
    // A window elsewhere is no reason to step.
    EXPECT_EQ(PlaceFrame(area, owner, QSize(600, 500), {QRect(100, 100, 300, 300)}, 30),
              QRect(600, 0, 600, 500));
}

}  // namespace
}  // namespace qm::app
