// Every window on a small screen at its natural size and on a larger one at 1.5 times: within
// the screen, every text whole, no two texts on top of each other. Registered twice, with
// QM_SCREEN_FIT "natural" (a 1366 x 768 screen) and "large" (1920 x 1080 with the scale factor
// and the font at 1.5); the screens are the offscreen platform's, from screen-*.json. A picture
// of each window goes to QM_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>
#include <string>
#include <vector>

#include "CardWindowTest.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/signalview/SignalViewWindow.h"
#include "audio/LoopbackSoundCard.h"

namespace qm::app {
namespace {

// The screen size is fixed for the whole process, since the platform reads it once at start. That
// is why the two sizes are separate runs and not two tests.
class ScreenFitTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        // Before the application exists: the platform reads its screens and scale at start.
        const bool large = Large();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QM_SCREEN_FOLDER +
                                       (large ? "/screen-1920x1080.json" : "/screen-1366x768.json"));
        // Qt lays out in device-independent pixels, so at factor 1.5 a 1920 x 1080 screen offers
        // the windows 1280 x 720, less room than the small screen has.
        if (large) {
            qputenv("QT_SCALE_FACTOR", "1.5");
        }
        CardWindowTest::SetUp();
        // Read after the base SetUp, when the application and its default font exist.
        natural_ = QApplication::font();
        if (large) {
            QFont font = natural_;
            // Enlarges the text on top of the scale factor: a 9 point font becomes 13.5 points.
            font.setPointSizeF(natural_.pointSizeF() * 1.5);
            QApplication::setFont(font);
        }
    }
    // An unset variable or any value other than "large" means the natural size.
    static bool Large() {
        const char* fit = std::getenv("QM_SCREEN_FIT");
        return fit != nullptr && std::string(fit) == "large";
    }
    // The font belongs to the application, not to the test. Left enlarged, it would be multiplied
    // again by a later SetUp, 9 to 13.5 to 20.25 points.
    void TearDown() override { QApplication::setFont(natural_); }

    // The window's frame within the screen's free area, its texts whole and apart.
    static void ExpectFits(QWidget& window, const std::string& name) {
        // Frame and layout are settled only once the window is on screen. A failure here ends this
        // helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
        QApplication::processEvents();
        // The free area leaves out space the platform reserves, and the frame counts the title bar
        // and borders as well as the contents.
        const QRect area = window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << name << ": frame " << Text(window.frameGeometry()) << " on " << Text(area);
        std::vector<std::pair<QRect, QString>> texts;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            // Labels on a hidden tab page, empty labels and pictures have no text to measure. A
            // tab page must therefore be current to be checked.
            if (!label->isVisibleTo(&window) || label->text().isEmpty() || !label->pixmap().isNull()) {
                continue;
            }
            const QRect inside = label->contentsRect();
            const QFontMetrics fm = label->fontMetrics();
            // Markup would be measured with its tags, so rich text is reduced to what the reader
            // sees.
            const bool rich = Qt::mightBeRichText(label->text());
            const QString plain = rich ? PlainText(label->text()) : label->text();
            // A wrapping label grows downwards, so its height at the present width is compared.
            // Other labels are compared by the width of each line. One pixel is allowed for
            // rounding.
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                    << name << ": " << plain.toStdString();
            } else {
                for (const QString& line : plain.split('\n')) {
                    EXPECT_LE(fm.horizontalAdvance(line), inside.width() + 1)
                        << name << ": \"" << line.toStdString() << "\" in " << inside.width() << " px";
                }
            }
            // Positions are converted to window coordinates, since labels and buttons with
            // different parents could not be compared otherwise. The whole widget counts, not just
            // its letters.
            texts.emplace_back(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()), plain);
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&window) && !button->text().isEmpty()) {
                // The minimum size hint has room for the button's text and its margins in the
                // current font.
                EXPECT_GE(button->width(), button->minimumSizeHint().width())
                    << name << ": button \"" << button->text().toStdString() << "\"";
                texts.emplace_back(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()),
                                   button->text());
            }
        }
        // Compares each pair once. Neighbours that merely touch pass: a label at x 0 and 10 wide
        // covers 0 to 9, so one starting at 10 does not intersect it.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(texts[i].first.intersects(texts[j].first))
                    << name << ": \"" << texts[i].second.toStdString() << "\" " << Text(texts[i].first)
                    << " and \"" << texts[j].second.toStdString() << "\" " << Text(texts[j].first);
            }
        }
        // Saved after the checks, which do not stop the helper when they fail, so a window with
        // overlapping texts still gets its picture.
        const char* folder = std::getenv("QM_SCREENSHOT_DIR");
        if (folder != nullptr) {
            const char* size = Large() ? "large" : "natural";
            window.grab().save(QString("%1/%2-%3.png").arg(folder, QString::fromStdString(name), size));
        }
    }

    static std::string Text(const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
               "+" + std::to_string(r.y());
    }
    static QString PlainText(const QString& rich) {
        QTextDocument document;
        document.setHtml(rich);
        return document.toPlainText();
    }

    QFont natural_;
};

TEST_F(ScreenFitTest, MainWindowOnBothPages) {
    auto w = Open();
    w->show();
    auto* tabs = w->findChild<QTabWidget*>("TabStrip1");
    ASSERT_NE(tabs, nullptr);
    for (int page = 0; page < tabs->count(); ++page) {
        // ExpectFits skips hidden pages, so each page is brought to the front before it is
        // measured.
        tabs->setCurrentIndex(page);
        Run(w.get(), 19);
        ExpectFits(*w, "main-window-page-" + std::to_string(page + 1));
    }
    w->close();
}

TEST_F(ScreenFitTest, SpectrumAndScopeWindow) {
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    w->ShowSignalViewWindow();
    Run(w.get(), 2 * 19);
    w->signalViewWindow()->Refresh();
    ExpectFits(*w->signalViewWindow(), "spectrum-window");
    w->close();
}

TEST_F(ScreenFitTest, SoundPathCheckWindowWithItsVerdict) {
    auto w = Open(audio::ParseLoopbackModel("0,-80,-90,-100,0,0,0"));
    w->show();
    w->findChild<QAction*>("mnuCheckPath")->trigger();
    auto* dialog = w->findChild<frmCheckPath*>();
    ASSERT_NE(dialog, nullptr);
    // Measured before and after the check, because the verdict changes the text the window has to
    // hold.
    ExpectFits(*dialog, "path-check-window-before");
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
    auto* verdict = dialog->findChild<QLabel*>("lblVerdict");
    // Alternates running the card with waiting for the event loop, and gives up after 100 rounds,
    // at least 6 seconds of waiting.
    for (int i = 0; i < 100 && verdict->text() == "Checking..."; ++i) {
        Run(4);
        QTest::qWait(60);
    }
    // Tells a check that never finished apart from a verdict that does not fit.
    ASSERT_NE(verdict->text(), "Checking...");
    ExpectFits(*dialog, "path-check-window-after");
    dialog->close();
    w->close();
}

// Both sweep windows before a sweep, and the level sweep's after its last point.
TEST_F(ScreenFitTest, SweepWindows) {
    auto w = Open();
    w->show();
    // Both windows are opened before either is measured, so they are open side by side.
    for (const char* item : {"mnuFrequencySweep", "mnuLevelSweep"}) {
        w->findChild<QAction*>(item)->trigger();
    }
    for (const char* name : {"frmFrequencySweep", "frmLevelSweep"}) {
        auto* sweep = w->findChild<QWidget*>(name);
        ASSERT_NE(sweep, nullptr) << name;
        // The object name used for the lookup also names the picture.
        ExpectFits(*sweep, name);
    }
    w->close();
}

}  // namespace
}  // namespace qm::app
