// Where each window opens the first time: beside the main window where the screen's free area
// has room for it, else centred over it; wholly on the free area with its frame; no two
// starting at the same place.

#include "ScreenFitTest.h"
#include "app/window/HelpWindow.h"

namespace qm::app {
namespace {

TEST_F(ScreenFitTest, NewWindowsOpenBesideTheMainWindowElseOverItAndApart) {
    auto w = Open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    Run(w.get(), 3);
    const QRect area = w->screen()->availableGeometry();
    const QRect main = w->frameGeometry();
    struct Opening {
        const char* action;
        const char* name;
    };
    const std::vector<Opening> openings = {
        {"mnuLargeReadout", "frmLargeReadout"}, {"mnuSpectrumScope", "frmSpectrum"},
        {"mnuLibrary", "frmLibrary"},           {"mnuFrequencySweep", "frmFrequencySweep"},
        {"mnuLevelSweep", "frmLevelSweep"},     {nullptr, "frmHelp"}};
    std::vector<QRect> seen;
    for (const Opening& opening : openings) {
        if (opening.action != nullptr) {
            w->findChild<QAction*>(opening.action)->trigger();
        } else {
            // No browser: the program's own help window.
            OpenHelpPage(
                "file:///nowhere/index.html", [](const QString&) { return false; }, *w);
        }
        QWidget* window = TopLevel(opening.name);
        ASSERT_NE(window, nullptr) << opening.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << opening.name;
        QTest::qWait(20);
        const QRect frame = window->frameGeometry();
        const std::string what = std::string(opening.name) + " at " + Text(frame) +
                                 " beside the main window at " + Text(main) + " on " + Text(area);
        EXPECT_TRUE(area.contains(frame)) << what;
        const bool room =
            main.right() + frame.width() <= area.right() || main.left() - frame.width() >= area.left();
        if (room) {
            EXPECT_FALSE(frame.intersects(main)) << what;
            EXPECT_EQ(frame.top(),
                      std::max(area.top(), std::min(main.top(), area.bottom() + 1 - frame.height())))
                << what;
        } else {
            // Over it, its middle on the main window's middle unless the area's edge is nearer.
            const QRect centred(main.center() - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
            if (area.contains(centred)) {
                EXPECT_LE((frame.center() - main.center()).manhattanLength(), 4) << what;
            }
        }
        // Sized within the area too: its whole frame shows.
        EXPECT_LE(frame.width(), area.width()) << what;
        EXPECT_LE(frame.height(), area.height()) << what;
        for (const QRect& before : seen) {
            EXPECT_GE((before.topLeft() - frame.topLeft()).manhattanLength(), 8)
                << what << " starts where a window at " << Text(before) << " does";
        }
        seen.push_back(frame);
    }
    w->close();
}

// A place stored from an earlier run still wins over the rule.
TEST_F(ScreenFitTest, AStoredPlaceOfTheSpectrumWindowWins) {
    store.SaveSetting("Windows", "frmSpectrum Left", "1500");
    store.SaveSetting("Windows", "frmSpectrum Top", "900");
    store.SaveSetting("Windows", "frmSpectrum Width", "9000");  // 600 x 450 pixels at 96 dpi
    store.SaveSetting("Windows", "frmSpectrum Height", "6750");
    auto w = Open();
    w->show();
    w->findChild<QAction*>("mnuSpectrumScope")->trigger();
    QWidget* window = TopLevel("frmSpectrum");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint origin = window->screen()->availableGeometry().topLeft();
    const double dpi = window->screen()->logicalDotsPerInch();
    EXPECT_EQ(window->pos() - origin,
              QPoint(settings::PixelsFromTwips(1500, dpi), settings::PixelsFromTwips(900, dpi)));
    w->close();
}

}  // namespace
}  // namespace qm::app
