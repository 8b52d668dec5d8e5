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
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CardWindowTest.h"
#include "app/controls/ScreenFit.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/library/LibraryWindow.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/remote/RemoteControl.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepWindow.h"
#include "app/window/CalibrationDialog.h"
#include "audio/LoopbackSoundCard.h"
#include "audio/frmDevices.h"
#include "common/DeviceGuid.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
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
            QString plain = rich ? PlainText(label->text()) : label->text();
            if (label->buddy() != nullptr) {
                plain.remove(QRegularExpression("&(?!&)"));  // a mnemonic's mark is not drawn
            }
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                    << name << ": " << plain.toStdString();
            } else {
                for (const QString& line : plain.split('\n')) {
                    EXPECT_LE(fm.horizontalAdvance(line), inside.width() + 1)
                        << name << ": \"" << line.toStdString() << "\" in " << inside.width() << " px";
                }
            }
            // Where it shows: a page scrolled up and down hides what lies outside its view.
            if (const QRect shown = Shown(*label, window); !shown.isEmpty()) {
                texts.emplace_back(shown, plain);
            }
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&window) && !button->text().isEmpty()) {
                EXPECT_GE(button->width(), button->minimumSizeHint().width())
                    << name << ": button \"" << button->text().toStdString() << "\"";
                if (const QRect shown = Shown(*button, window); !shown.isEmpty()) {
                    texts.emplace_back(shown, button->text());
                }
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

    // The main window shows its page whole: no scroll bar sideways, and one up and down only
    // when the window is as tall as the screen's free area lets it be. The tabs, the device
    // lines and Exit are within it.
    static void ExpectWhole(frmMain& window, const std::string& name) {
        // The layouts settle level by level, and the window follows: until nothing moves.
        QSize last;
        for (int still = 0, i = 0; still < 3 && i < 100; ++i) {
            QTest::qWait(10);
            still = window.size() == last ? still + 1 : 0;
            last = window.size();
        }
        const QRect area = window.screen()->availableGeometry();
        // (The frame as the window allows for it: offscreen, the real one is thinner.)
        const bool full = window.height() + FrameAllowance(window).height() >= area.height() - 2;
        for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
            if (!scroll->isVisibleTo(&window)) {
                continue;
            }
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << name << ": scrolls sideways";
            EXPECT_TRUE(full || !scroll->verticalScrollBar()->isVisible())
                << name << ": scrolls up and down in " << Text(window.frameGeometry()) << " on "
                << Text(area);
        }
        for (const char* name_ : {"TabStrip1", "cmdExit", "lblInput", "lblOutput"}) {
            auto* widget = window.findChild<QWidget*>(name_);
            ASSERT_NE(widget, nullptr) << name_;
            EXPECT_TRUE(window.rect().contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())))
                << name << ": " << name_;
        }
        ExpectFits(window, name);
    }
    static int FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // The part of `widget` that shows in `window` (window pixels).
    static QRect Shown(const QWidget& widget, const QWidget& window) {
        const QRect part = widget.visibleRegion().boundingRect();
        return part.isEmpty() ? QRect() : part.translated(widget.mapTo(&window, QPoint(0, 0)));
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
        ExpectWhole(*w, "main-window-page-" + std::to_string(page + 1));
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

// Both sweep windows, each before, during and after a sweep (the frequency sweep as a swept
// sine, with its harmonics): within the screen with room for their title bars, their plots no
// smaller than they can be read at, and at places of their own beside the main window.
TEST_F(ScreenFitTest, SweepWindowsBeforeDuringAndAfterASweep) {
    auto w = Open(audio::ParseLoopbackModel("6,-70,-90,-110,100,5000,-10"));
    w->show();
    std::vector<QWidget*> windows;
    for (const char* item : {"mnuFrequencySweep", "mnuLevelSweep"}) {
        w->findChild<QAction*>(item)->trigger();
    }
    const QRect area = w->screen()->availableGeometry();
    for (const char* name : {"frmFrequencySweep", "frmLevelSweep"}) {
        auto* sweep = w->findChild<QWidget*>(name);
        ASSERT_NE(sweep, nullptr) << name;
        windows.push_back(sweep);
        const auto look = [&](const std::string& when) {
            const std::string shot = std::string(name) + "-" + when;
            ExpectFits(*sweep, shot);
            EXPECT_GE(sweep->geometry().top() - area.top(), FrameAllowance(*sweep).height() / 2)
                << shot << ": no room for the title bar at " << Text(sweep->geometry());
            // Never asking for more than the screen has: the window manager would put its
            // title bar above the top.
            const QSize smallest = sweep->minimumSizeHint().expandedTo(sweep->minimumSize());
            EXPECT_LE(smallest.width() + FrameAllowance(*sweep).width(), area.width()) << shot;
            EXPECT_LE(smallest.height() + FrameAllowance(*sweep).height(), area.height()) << shot;
            for (const char* plot : {"picDistortion", "picFundamental"}) {
                auto* view = sweep->findChild<QWidget*>(plot);
                EXPECT_GE(view->height(), view->minimumSizeHint().height()) << shot << ": " << plot;
                EXPECT_GE(view->height(), 8 * view->fontMetrics().height()) << shot << ": " << plot;
            }
        };
        look("before");
        if (std::string(name) == "frmFrequencySweep") {
            auto* method = sweep->findChild<QComboBox*>("cmbSweepMethod");
            method->setCurrentIndex(method->findText("Swept sine"));
            sweep->findChild<QLineEdit*>("txtSweepLength")->setText("1");
            sweep->findChild<QLineEdit*>("txtSweepLevel")->setText("-20");
        } else {
            sweep->findChild<QLineEdit*>("txtSweepFrom")->setText("-40");
            sweep->findChild<QLineEdit*>("txtSweepStep")->setText("4");
        }
        sweep->findChild<QPushButton*>("cmdSweepStart")->click();
        auto* stop = sweep->findChild<QPushButton*>("cmdSweepStop");
        ASSERT_TRUE(stop->isEnabled()) << name;
        Run(40);
        look("during");
        for (int i = 0; i < 3000 && stop->isEnabled(); ++i) {
            Run(1);
        }
        ASSERT_FALSE(stop->isEnabled()) << name;
        look("after");
    }
    // Apart: neither on the other's place, and both beside the main window where it has room.
    EXPECT_GE((windows[0]->pos() - windows[1]->pos()).manhattanLength(), FrameAllowance(*windows[0]).height())
        << Text(windows[0]->frameGeometry()) << " and " << Text(windows[1]->frameGeometry());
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
    ExpectWhole(*w, "main-window-two-tone");
    w->findChild<QTabWidget*>("TabStrip1")->setCurrentIndex(1);
    ExpectWhole(*w, "main-window-page-2-two-tone");
    w->close();
}

// The remote interface's state, then each two-tone pair's frame: the window grows to
// show them, with no scroll bar; and so at a later start with the interface stored as on.
TEST_F(ScreenFitTest, MainWindowGrowsForTheRemoteStateAndEachTwoTonePair) {
    const int port = FreePort();
    for (const bool later : {false, true}) {
        auto w = Open();
        w->show();
        ExpectWhole(*w, "main-window-start");
        RemoteControl remote(*w, store, messages);
        if (later) {
            remote.StartFromSettings();
        } else {
            std::string error;
            ASSERT_TRUE(remote.Start(port, error)) << error;
            settings::WriteSetting(store, settings::kRemoteEnabled, "1");
            settings::WriteSetting(store, settings::kRemotePort, std::to_string(port));
        }
        ASSERT_TRUE(remote.remote().listening());
        QApplication::processEvents();
        ASSERT_TRUE(w->findChild<QLabel*>("lblRemote")->isVisible());
        ExpectWhole(*w, later ? "main-window-remote-later" : "main-window-remote");
        if (later) {
            auto* preset = w->findChild<QComboBox*>("cmbImdPreset");
            for (int kind = 0; kind < preset->count(); ++kind) {
                preset->setCurrentIndex(kind);
                w->findChild<QPushButton*>("cmdStartImd")->click();
                Run(w.get(), 19);
                ExpectWhole(*w, "main-window-remote-two-tone-" + std::to_string(kind));
                w->findChild<QPushButton*>("cmdStartImd")->click();
                QApplication::processEvents();
            }
        }
        remote.Stop();
        w->close();
    }
}

// Enlarged by the user, the fields keep their places beside their captions and the THD's
// figure grows with its frame.
TEST_F(ScreenFitTest, MainWindowEnlargedByTheUser) {
    auto w = Open();
    w->show();
    Run(w.get(), 19);
    ExpectWhole(*w, "main-window-opened");
    auto* baseline = w->findChild<QPushButton*>("cmdBaseline");
    auto* value = w->findChild<QLabel*>("lbltest_0");
    auto* thd = w->findChild<QLabel*>("lblThd");
    const auto gap = [&] {
        // From the frame's left edge to the first value: the caption's column.
        return value->mapTo(w.get(), QPoint(0, 0)).x() -
               w->findChild<QWidget*>("frameMeasurements")->mapTo(w.get(), QPoint(0, 0)).x();
    };
    const int baselineWidth = baseline->width();
    const int gapBefore = gap();
    const QSize thdBefore = thd->size();
    const double pointsBefore = thd->font().pointSizeF();
    const int widthBefore = w->width();
    w->resize(w->screen()->availableGeometry().size() - (w->frameGeometry().size() - w->size()));
    w->move(w->screen()->availableGeometry().topLeft());
    QTest::qWait(50);
    EXPECT_EQ(baseline->width(), baselineWidth);
    EXPECT_EQ(gap(), gapBefore);
    if (w->width() > widthBefore + thdBefore.width() / 2) {
        // Given the room (the larger screen leaves little beside the opened window).
        EXPECT_GT(thd->width(), thdBefore.width() * 5 / 4);
        EXPECT_GT(thd->font().pointSizeF(), pointsBefore);
    }
    EXPECT_LE(QFontMetrics(thd->font()).horizontalAdvance(thd->text()), thd->contentsRect().width());
    ExpectFits(*w, "main-window-enlarged");
    w->close();
}

// View > Large Readout... on an input calibrated at 2 V full scale: the figures are the
// standard readings of the cycle shown, in each unit by its definition, and the window fits
// with them, in dB and in volts too; the units chosen are kept for the next run.
TEST_F(ScreenFitTest, LargeReadoutInEachUnit) {
    const std::string input = DeviceGuid(kLoopbackInputName);
    store.SaveSetting("Calibration", "Input " + input + " Left", " 2");
    store.SaveSetting("Calibration", "Input " + input + " Right", " 2");
    auto w = Open(audio::ParseLoopbackModel("0,-60,-70,-100,0,0,0"));
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    w->findChild<QAction*>("mnuLargeReadout")->trigger();
    auto* readout = w->findChild<QWidget*>("frmLargeReadout");
    ASSERT_NE(readout, nullptr);
    Run(w.get(), 2 * 19);
    const engine::ChannelReadings& left = w->meterPage().standardReadings().feed().left();
    ASSERT_TRUE(std::isfinite(left.thdPercent));
    const auto text = [&](const char* name) {
        return readout->findChild<QLabel*>(name)->text().toStdString();
    };
    const auto number = [&](const char* name) { return std::stod(text(name)); };
    EXPECT_NEAR(number("lblReadoutLeftTHD"), left.thdPercent, 1e-4);
    EXPECT_NEAR(number("lblReadoutLeftLevel"), left.fundamentalDbfs, 0.005);
    EXPECT_NEAR(number("lblReadoutLeftFrequency"), left.fundamentalHz, 0.05);
    ExpectFits(*readout, "large-readout-percent");

    auto* distortion = readout->findChild<QComboBox*>("cmbReadoutDistortionUnit");
    auto* level = readout->findChild<QComboBox*>("cmbReadoutLevelUnit");
    ASSERT_EQ(level->count(), 4) << "dBFS, dBV, dBu and V on a calibrated input";
    distortion->setCurrentIndex(1);
    level->setCurrentIndex(level->findText("V"));
    EXPECT_NEAR(number("lblReadoutLeftTHD"), 20.0 * std::log10(left.thdPercent / 100.0), 0.05);
    EXPECT_NEAR(number("lblReadoutLeftTHDN"), 20.0 * std::log10(left.thdnPercent / 100.0), 0.05);
    const double volts = 2.0 * std::pow(10.0, left.fundamentalDbfs / 20.0);
    EXPECT_NEAR(number("lblReadoutLeftLevel"), volts, 1e-3 * volts);
    EXPECT_NE(text("lblReadoutLeftLevel").find(" V"), std::string::npos);
    ExpectFits(*readout, "large-readout-db-volts");
    EXPECT_EQ(settings::ReadSetting(store, settings::kLargeReadoutDistortionUnit), "dB");
    EXPECT_EQ(settings::ReadSetting(store, settings::kLargeReadoutLevelUnit), "V");

    // As a mode of the main window: the readout where the pages were, under the menus and
    // above the device lines, following the readings; back in a window of its own after.
    auto* mode = w->findChild<QAction*>("mnuLargeReadoutMode");
    ASSERT_NE(mode, nullptr);
    mode->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(readout->isWindow());
    EXPECT_TRUE(readout->isVisible());
    EXPECT_FALSE(w->TabStrip1()->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>("lblInput")->isVisible());
    readout->findChild<QLabel*>("lblReadoutLeftFrequency")->setText("");
    Run(w.get(), 19);
    EXPECT_NEAR(number("lblReadoutLeftFrequency"), left.fundamentalHz, 0.05) << "it follows the readings";
    ExpectFits(*w, "main-window-large-readout");
    mode->trigger();
    QTest::qWait(50);
    EXPECT_TRUE(w->TabStrip1()->isVisible());
    EXPECT_FALSE(readout->isVisible());
    EXPECT_TRUE(readout->isWindow());
    ExpectWhole(*w, "main-window-after-large-readout");
    w->close();
}

// View > Dark Plots: the spectrum and a sweep window dark as shown and as saved, the choice
// kept for the next start, and light again when turned off.
TEST_F(ScreenFitTest, DarkPlotsAsShownAndAsSaved) {
    const QTemporaryDir folder;
    for (const bool later : {false, true}) {
        auto w = Open();
        w->show();
        auto* item = w->findChild<QAction*>("mnuDarkPlots");
        ASSERT_NE(item, nullptr);
        if (later) {
            EXPECT_TRUE(item->isChecked()) << "kept from the run before";
            EXPECT_TRUE(views::DarkPlots());
        } else {
            EXPECT_FALSE(item->isChecked());
            item->trigger();
            EXPECT_EQ(settings::ReadSetting(store, settings::kDarkPlots), "1");
        }
        w->findChild<QPushButton*>("Command1")->click();
        w->ShowSignalViewWindow();
        Run(w.get(), 2 * 19);
        w->signalViewWindow()->Refresh();
        views::FrequencyPlot* spectrum = &w->signalViewWindow()->spectrumPlot();
        QApplication::processEvents();
        const QImage shown = spectrum->grab().toImage();
        const double scale = spectrum->devicePixelRatioF();  // the picture's pixels per widget pixel
        const QPointF inSpectrum = spectrum->plotArea().topLeft() + QPointF(3, 3);
        EXPECT_LT(QColor(shown.pixel((inSpectrum * scale).toPoint())).lightnessF(), 0.3);
        ExpectFits(*w->signalViewWindow(), later ? "spectrum-window-dark" : "spectrum-window-dark-first");
        auto& sweep = w->ShowMeasurementSweepWindow(SweepKind::kFrequency);
        const QString png = folder.filePath("sweep.png");
        ASSERT_TRUE(sweep.SavePictureTo(png.toStdString()));
        const QImage saved(png);
        auto* plot = sweep.findChild<views::SweepPlot*>("picDistortion");
        const QPoint inPlot = plot->mapTo(&sweep, plot->plotArea().topLeft().toPoint() + QPoint(3, 3));
        EXPECT_LT(QColor(saved.pixel((QPointF(inPlot) * sweep.devicePixelRatioF()).toPoint())).lightnessF(),
                  0.3)
            << "saved as shown";
        if (later) {
            ExpectFits(sweep, "frmFrequencySweep-dark");
            item->trigger();
            EXPECT_FALSE(views::DarkPlots());
            EXPECT_EQ(settings::ReadSetting(store, settings::kDarkPlots), "0");
        }
        w->close();
    }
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
        // The output's fields under the input's, and plain buttons as in every other dialog.
        const auto left = [&](const char* name) {
            auto* widget = dialog->findChild<QWidget*>(name);
            EXPECT_NE(widget, nullptr) << name;
            return widget != nullptr ? widget->mapTo(dialog, QPoint(0, 0)).x() : -1;
        };
        EXPECT_EQ(left("txtOutputVolts"), left("txtInputVolts0"));
        EXPECT_EQ(left("txtOutputReading"), left("txtInputReading1"));
        EXPECT_EQ(left("cmdOutputFromReading"), left("cmdInputFromReading1"));
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        }
        dialog->reject();
    });
    w->ShowCalibrationDialog();
    EXPECT_TRUE(shown);
    w->close();
}

}  // namespace
}  // namespace qm::app
