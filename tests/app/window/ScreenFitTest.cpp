// Every window on a small screen at its natural size and on a larger one at 1.5 times: within
// the screen, every text whole, no two texts on top of each other. Registered twice, with
// QM_SCREEN_FIT "natural" (a 1366 x 768 screen) and "large" (1920 x 1080 with the scale factor
// and the font at 1.5); the screens are the offscreen platform's, from screen-*.json. A picture
// of each window goes to QM_SCREENSHOT_DIR when it is set.

#include "ScreenFitTest.h"

namespace qm::app {
namespace {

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
