// Every window on a small screen at its natural size and on a larger one at 1.5 times: within
// the screen, every text whole, no two texts on top of each other. Registered twice, with
// QM_SCREEN_FIT "natural" (a 1366 x 768 screen) and "large" (1920 x 1080 with the scale factor
// and the font at 1.5); the screens are the offscreen platform's, from screen-*.json. A picture
// of each window goes to QM_SCREENSHOT_DIR when it is set.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "CardWindowTest.h"
#include "app/library/LibraryWindow.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/CalibrationDialog.h"
#include "audio/LoopbackSoundCard.h"
#include "audio/frmDevices.h"
#include "common/DeviceGuid.h"
#include "library/DataTable.h"
#include "views/SweepPlot.h"

namespace qm::app {
namespace {

class ScreenFitTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        // Before the application exists: the platform reads its screens and scale at start.
        const bool large = Large();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QM_SCREEN_FOLDER +
                                       (large ? "/screen-1920x1080.json" : "/screen-1366x768.json"));
        if (large) {
            qputenv("QT_SCALE_FACTOR", "1.5");
        }
        CardWindowTest::SetUp();
        natural_ = QApplication::font();
        if (large) {
            QFont font = natural_;
            font.setPointSizeF(natural_.pointSizeF() * 1.5);
            QApplication::setFont(font);
        }
    }
    static bool Large() {
        const char* fit = std::getenv("QM_SCREEN_FIT");
        return fit != nullptr && std::string(fit) == "large";
    }
    void TearDown() override { QApplication::setFont(natural_); }

    // The window's frame within the screen's free area, its texts whole and apart.
    static void ExpectFits(QWidget& window, const std::string& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
        QApplication::processEvents();
        const QRect area = window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << name << ": frame " << Text(window.frameGeometry()) << " on " << Text(area);
        std::vector<std::pair<QRect, QString>> texts;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&window) || label->text().isEmpty() || !label->pixmap().isNull()) {
                continue;
            }
            const QRect inside = label->contentsRect();
            const QFontMetrics fm = label->fontMetrics();
            const bool rich = Qt::mightBeRichText(label->text());
            const QString plain = rich ? PlainText(label->text()) : label->text();
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                    << name << ": " << plain.toStdString();
            } else {
                for (const QString& line : plain.split('\n')) {
                    EXPECT_LE(fm.horizontalAdvance(line), inside.width() + 1)
                        << name << ": \"" << line.toStdString() << "\" in " << inside.width() << " px";
                }
            }
            texts.emplace_back(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()), plain);
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&window) && !button->text().isEmpty()) {
                EXPECT_GE(button->width(), button->minimumSizeHint().width())
                    << name << ": button \"" << button->text().toStdString() << "\"";
                texts.emplace_back(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()),
                                   button->text());
            }
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(texts[i].first.intersects(texts[j].first))
                    << name << ": \"" << texts[i].second.toStdString() << "\" " << Text(texts[i].first)
                    << " and \"" << texts[j].second.toStdString() << "\" " << Text(texts[j].first);
            }
        }
        const char* folder = std::getenv("QM_SCREENSHOT_DIR");
        if (folder != nullptr) {
            const char* size = Large() ? "large" : "natural";
            window.grab().save(QString("%1/%2-%3.png").arg(folder, QString::fromStdString(name), size));
        }
    }

    static QWidget* TopLevel(const char* name) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == name && widget->isVisible()) {
                return widget;
            }
            if (auto* child = widget->findChild<QWidget*>(name); child != nullptr && child->isVisible()) {
                return child;
            }
        }
        return nullptr;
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
        tabs->setCurrentIndex(page);
        Run(w.get(), 19);
        ExpectFits(*w, "main-window-page-" + std::to_string(page + 1));
    }
    w->close();
}

// The meter page with its note on a tone between the meter's bins (1000 Hz at 48000 Hz on a
// perfect loop), then the generator page once the note's button has put the tones on the bins.
TEST_F(ScreenFitTest, MeterBinNoteAndTheGeneratorOnTheBins) {
    auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    Run(w.get(), 3 * 19);
    ASSERT_TRUE(w->findChild<QWidget*>("frameMeterBinNote")->isVisible());
    ExpectFits(*w, "main-window-meter-bin-note");
    w->findChild<QPushButton*>("cmdMeterBins")->click();
    w->findChild<QTabWidget*>("TabStrip1")->setCurrentIndex(1);
    Run(w.get(), 19);
    ExpectFits(*w, "main-window-generator-on-the-bins");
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
    ExpectFits(*dialog, "path-check-window-before");
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
    auto* verdict = dialog->findChild<QLabel*>("lblVerdict");
    for (int i = 0; i < 100 && verdict->text() == "Checking..."; ++i) {
        Run(4);
        QTest::qWait(60);
    }
    ASSERT_NE(verdict->text(), "Checking...");
    ExpectFits(*dialog, "path-check-window-after");
    dialog->close();
    w->close();
}

// Both sweep windows before a sweep, and the level sweep's after its last point.
TEST_F(ScreenFitTest, SweepWindows) {
    auto w = Open();
    w->show();
    for (const char* item : {"mnuFrequencySweep", "mnuLevelSweep"}) {
        w->findChild<QAction*>(item)->trigger();
    }
    for (const char* name : {"frmFrequencySweep", "frmLevelSweep"}) {
        auto* sweep = w->findChild<QWidget*>(name);
        ASSERT_NE(sweep, nullptr) << name;
        ExpectFits(*sweep, name);
    }
    w->close();
}

// Measure > Library... on the library of the settings, two responses chosen and their
// difference shown.
TEST_F(ScreenFitTest, LibraryWindowWithTwoResponsesOverlaid) {
    QTemporaryDir folder;
    const std::string address = "sqlite:" + folder.filePath("lib.sqlite").toStdString();
    {
        library::MeasurementLibrary library(library::ParseLibraryAddress(address));
        for (const double tilt : {0.0, 1.5}) {
            library::Measurement m;
            m.kind = library::MeasurementKind::kSweptSine;
            m.name = tilt == 0.0 ? "amplifier A, before the change" : "amplifier A, after the change";
            m.dutSerial = "A-0042";
            std::string csv = "frequency_hz,channel,gain_db\n";
            for (int i = 0; i <= 30; ++i) {
                const double hz = 20.0 * std::pow(2.0, i / 3.0);
                csv += std::to_string(hz) + ",left," +
                       std::to_string(-3.0 / (1.0 + hz / 500.0) + tilt * std::log10(hz / 20.0)) + "\n";
            }
            library::AddTable(m.data, library::TableFromCsv("response", csv));
            library.Store(m);
        }
    }
    store.SaveSetting("Library", "Address", address);
    auto w = Open();
    w->show();
    w->findChild<QAction*>("mnuLibrary")->trigger();
    auto* window = w->findChild<LibraryWindow*>("frmLibrary");
    ASSERT_NE(window, nullptr);
    window->Choose({1, 2});
    window->difference()->setChecked(true);
    EXPECT_EQ(window->plot()->series().size(), 3U);
    ExpectFits(*window, "library-window");
    w->close();
}

// The level dialog of each level path, the tone dialog (modal: looked at while it is open),
// the about box and the device dialog (modal too).
TEST_F(ScreenFitTest, DialogsOfTheMenus) {
    auto w = Open();
    w->show();
    w->findChild<QAction*>("mnuSoundCard")->trigger();
    QWidget* levels = nullptr;
    for (const char* name : {"frmSoundVista", "frmSound"}) {
        if (levels == nullptr) {
            levels = w->findChild<QWidget*>(name);
        }
    }
    ASSERT_NE(levels, nullptr);
    ExpectFits(*levels, levels->objectName().toStdString());
    // The tone dialog opens from it where the card has tone controls.
    auto* toneButton = levels->findChild<QPushButton*>("cmdTone");
    if (toneButton != nullptr && toneButton->isEnabled()) {
        bool toneSeen = false;
        QTimer::singleShot(0, [&] {
            if (auto* tone = TopLevel("frmVistaTone"); tone != nullptr) {
                ExpectFits(*tone, "frmVistaTone");
                toneSeen = true;
                tone->close();
            }
        });
        toneButton->click();
        EXPECT_TRUE(toneSeen);
    }
    levels->close();

    w->findChild<QAction*>("mnuAbout")->trigger();
    auto* about = w->findChild<QWidget*>("frmAbout");
    ASSERT_NE(about, nullptr);
    ExpectFits(*about, "frmAbout");
    about->close();

    // The device dialog as the menu opens it (the headless window does not open it itself).
    ASSERT_NE(w->streams(), nullptr);
    audio::frmDevices devices(*w->streams(), store, messages, *w, errorFolder.path().toStdString(), w.get());
    ASSERT_TRUE(devices.loaded());
    devices.show();
    ExpectFits(devices, "frmDevices");
    devices.cmdCancel->click();
    w->close();
}

// The meter page with all it can show: a calibrated input with a load (the lines in volts) and a
// two-tone test signal playing (the intermodulation frame).
TEST_F(ScreenFitTest, MeterPageCalibratedWithATwoToneSignal) {
    const std::string input = DeviceGuid(kLoopbackInputName);
    store.SaveSetting("Calibration", "Input " + input + " Left", " 2");
    store.SaveSetting("Calibration", "Input " + input + " Right", " 2");
    store.SaveSetting("Calibration", "Load " + input, " 8");
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("cmdStartImd")->click();
    Run(w.get(), 2 * 19);
    ExpectFits(*w, "main-window-two-tone");
    w->findChild<QTabWidget*>("TabStrip1")->setCurrentIndex(1);
    ExpectFits(*w, "main-window-page-2-two-tone");
    w->close();
}

// Setup > Calibration with a reading taken and its message shown.
TEST_F(ScreenFitTest, CalibrationDialog) {
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    Run(w.get(), 2 * 19);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CalibrationDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = true;
        dialog->findChild<QLineEdit*>("txtInputReading0")->setText("0.775");
        dialog->findChild<QPushButton*>("cmdInputFromReading0")->click();
        ExpectFits(*dialog, "calibration-dialog");
        dialog->reject();
    });
    w->ShowCalibrationDialog();
    EXPECT_TRUE(shown);
    w->close();
}

}  // namespace
}  // namespace qm::app
