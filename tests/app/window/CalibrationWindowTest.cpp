// Setup > Calibration... and the two-tone test signals in the main window, with the built-in
// card on a virtual clock: a voltmeter's reading typed in the dialog reads back as those volts,
// the generator page's presets play their pair and the meter page shows its intermodulation.
// With QM_SCREENSHOT_DIR set, the tests also save pictures of what they drive there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "CardWindowTest.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/ImdFrame.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/window/CalibrationDialog.h"
#include "common/DeviceGuid.h"
#include "measure/SweepPlan.h"
#include "settings/CalibrationSettings.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class CalibrationWindowTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        CardWindowTest::SetUp();
        store.SaveSetting("Signal Generator", "Level", "0");  // the generator at its full level
    }

    // Runs `drive` on the calibration dialog once its modal loop runs, then opens it.
    void WithDialog(frmMain& w, std::function<void(CalibrationDialog&)> drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CalibrationDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            driven = true;
            drive(*dialog);
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        w.ShowCalibrationDialog();
        EXPECT_TRUE(driven);
    }

    // Shown, laid out for what it holds now (a hidden window defers its layout).
    static void Show(QWidget& window) {
        window.show();
        QCoreApplication::processEvents();
        window.resize(window.sizeHint());
        QCoreApplication::processEvents();
    }

    static void Save(QWidget& widget, const char* name) {
        if (const char* folder = std::getenv("QM_SCREENSHOT_DIR"); folder != nullptr) {
            widget.grab().save(QString(folder) + "/" + name + ".png");
        }
    }
};

template <class T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void Type(QWidget& parent, const char* name, const QString& text) {
    if (auto* field = Child<QLineEdit>(parent, name); field != nullptr) {
        field->setText(text);
    }
}

void Click(QWidget& parent, const char* name) {
    if (auto* button = Child<QPushButton>(parent, name); button != nullptr) {
        button->click();
    }
}

void PressOk(CalibrationDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST_F(CalibrationWindowTest, AVoltmeterReadingTypedInTheDialogReadsBackAsThoseVolts) {
    auto w = Open();
    Click(*w, "Command1");  // the current signal: 1000 Hz
    Run(w.get(), 2 * 19);
    const engine::StandardReadingsFeed& feed = w->meterPage().standardReadings().feed();
    const double captured = feed.left().fundamentalDbfs;
    ASSERT_TRUE(std::isfinite(captured));
    EXPECT_FALSE(Child<QLabel>(*w, "lblStdLeftVolts")->isVisibleTo(w.get()));  // not calibrated yet

    WithDialog(*w, [&](CalibrationDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Calibration");
        Save(d, "calibration-dialog");
        // The input: the voltmeter reads 0.775 V of the sine captured now.
        Type(d, "txtInputReading0", "0.775");
        Click(d, "cmdInputFromReading0");
        const double leftVolts = Child<QLineEdit>(d, "txtInputVolts0")->text().toDouble();
        EXPECT_NEAR(leftVolts, 0.775 / std::pow(10.0, captured / 20.0), 1e-5 * leftVolts);
        Type(d, "txtInputVolts1", "1.5");
        Type(d, "txtLoad", "600");
        // The output: the 1 kHz sine at the generator's maximum for one tone, read as 0.3 V.
        Click(d, "cmdPlayTone");
        EXPECT_TRUE(w->toneGenerator().generatorRunning);
        EXPECT_EQ(w->toneGenerator().toneCount, 1);
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
        Run(4);
        EXPECT_TRUE(Child<QLabel>(d, "lblPlayed")->text().contains("-12.04 dBFS"));
        Type(d, "txtOutputReading", "0.3");
        Click(d, "cmdOutputFromReading");
        EXPECT_NEAR(Child<QLineEdit>(d, "txtOutputVolts")->text().toDouble(),
                    0.3 / std::pow(10.0, measure::kMaxToneDbfs / 20.0), 1e-5);
        Save(d, "calibration-dialog-filled");
        PressOk(d);
        EXPECT_FALSE(d.isVisible());
    });

    // Stored for the card's devices; the current signal plays again as before.
    const settings::InputCalibration stored =
        settings::ReadInputCalibration(store, DeviceGuid(kLoopbackInputName));
    EXPECT_NEAR(stored.fullScaleVrms[0], 0.775 / std::pow(10.0, captured / 20.0), 1e-5);
    EXPECT_EQ(stored.fullScaleVrms[1], 1.5);
    EXPECT_EQ(stored.loadOhms, 600.0);
    EXPECT_NEAR(settings::ReadOutputCalibration(store, DeviceGuid(kLoopbackOutputName)),
                0.3 / std::pow(10.0, measure::kMaxToneDbfs / 20.0), 1e-5);
    EXPECT_TRUE(w->toneGenerator().generatorRunning);
    EXPECT_EQ(Child<QPushButton>(*w, "Command1")->text(), "Stop Current");

    // The same sine reads 0.775 V (+0.00 dBu) in the frame and in the readings line.
    Run(w.get(), 3 * 19);
    const nlohmann::json line = qm::test::ParseFaceJson(w->ReadingsLine(1), "readings-line");
    EXPECT_NEAR(20.0 * std::log10(line["left"]["fundamental_vrms"].get<double>() / 0.775), 0.0, 0.01);
    EXPECT_NEAR(line["left"]["fundamental_dbu"].get<double>(), 20.0 * std::log10(0.775 / 0.7746), 0.01);
    EXPECT_NEAR(line["left"]["power_w"].get<double>(), 0.775 * 0.775 / 600.0, 0.775 * 0.775 / 600.0 * 0.003);
    QLabel* volts = Child<QLabel>(*w, "lblStdLeftVolts");
    EXPECT_TRUE(volts->isVisibleTo(w.get()));
    EXPECT_TRUE(volts->text().startsWith("L: 0.775 V")) << volts->text().toStdString();
    EXPECT_TRUE(volts->text().contains("+0.00 dBu")) << volts->text().toStdString();
    EXPECT_TRUE(volts->text().endsWith(" W")) << volts->text().toStdString();
    Show(*w);
    Save(*w, "meter-page-calibrated");
    w->close();
}

TEST_F(CalibrationWindowTest, FieldsThatAreNotNumbersAreRefusedAndCancelStoresNothing) {
    auto w = Open();
    WithDialog(*w, [&](CalibrationDialog& d) {
        // No tone captured and no tone played: the readings cannot be taken.
        Type(d, "txtInputReading1", "1");
        Click(d, "cmdInputFromReading1");
        EXPECT_TRUE(Child<QLabel>(d, "lblCalibrationStatus")->text().contains("captures no tone"));
        Type(d, "txtOutputReading", "1");
        Click(d, "cmdOutputFromReading");
        EXPECT_TRUE(Child<QLabel>(d, "lblCalibrationStatus")->text().contains("Press Play 1 kHz first"));
        for (const char* bad : {"abc", "-1", "1,5", "inf"}) {
            Type(d, "txtLoad", bad);
            PressOk(d);
            EXPECT_TRUE(d.isVisible()) << bad;
            EXPECT_TRUE(Child<QLabel>(d, "lblCalibrationStatus")->text().contains("plain decimal")) << bad;
        }
        Type(d, "txtInputVolts0", "2");
        d.reject();
    });
    EXPECT_FALSE(test::Has(store, "Calibration", "Input " + DeviceGuid(kLoopbackInputName) + " Left"));
    EXPECT_FALSE(w->toneGenerator().generatorRunning);
    w->close();
}

// Stored values of any size show in the plain decimal form the fields read, so that OK takes
// the dialog's own text back unchanged.
TEST_F(CalibrationWindowTest, StoredValuesOfAnySizeShowAsPlainDecimalsAndReadBack) {
    settings::InputCalibration tiny;
    tiny.fullScaleVrms = {0.0000123456, 1234567.0};
    tiny.loadOhms = 1000000.0;
    settings::WriteInputCalibration(store, DeviceGuid(kLoopbackInputName), tiny);
    settings::WriteOutputCalibration(store, DeviceGuid(kLoopbackOutputName), 0.00005);
    auto w = Open();
    WithDialog(*w, [&](CalibrationDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "txtInputVolts0")->text(), "0.0000123456");
        EXPECT_EQ(Child<QLineEdit>(d, "txtInputVolts1")->text(), "1234567");
        EXPECT_EQ(Child<QLineEdit>(d, "txtLoad")->text(), "1000000");
        EXPECT_EQ(Child<QLineEdit>(d, "txtOutputVolts")->text(), "0.00005");
        PressOk(d);
        EXPECT_FALSE(d.isVisible()) << Child<QLabel>(d, "lblCalibrationStatus")->text().toStdString();
    });
    const settings::InputCalibration stored =
        settings::ReadInputCalibration(store, DeviceGuid(kLoopbackInputName));
    EXPECT_EQ(stored.fullScaleVrms[0], 0.0000123456);
    EXPECT_EQ(stored.loadOhms, 1000000.0);
    EXPECT_EQ(settings::ReadOutputCalibration(store, DeviceGuid(kLoopbackOutputName)), 0.00005);
    w->close();
}

// The default model: -80 dBc second and -90 dBc third harmonic, whose memoryless
// non-linearity gives SMPTE IMD = sqrt((3.2 h2)^2 + (3.84 h3)^2) = -69.3 dB.
TEST_F(CalibrationWindowTest, ATwoTonePresetPlaysItsPairAndTheMeterPageShowsItsReadings) {
    auto w = Open();
    auto* preset = Child<QComboBox>(*w, "cmbImdPreset");
    ASSERT_EQ(preset->count(), 3);
    EXPECT_EQ(preset->itemText(0), "SMPTE (60 Hz + 7000 Hz, 4:1)");
    EXPECT_EQ(preset->itemText(1), "DIN (250 Hz + 8000 Hz, 4:1)");
    EXPECT_EQ(preset->itemText(2), "CCIF (19000 Hz + 20000 Hz, 1:1)");
    ImdFrame& frame = w->meterPage().imdFrame();
    EXPECT_FALSE(frame.isVisibleTo(w.get()));

    Click(*w, "cmdStartImd");
    EXPECT_EQ(Child<QPushButton>(*w, "cmdStartImd")->text(), "Stop Two-Tone");
    EXPECT_FALSE(Child<QPushButton>(*w, "Command1")->isEnabled());
    EXPECT_EQ(w->toneGenerator().toneCount, 2);
    EXPECT_EQ(w->toneGenerator().tones[0].relativeAmplitude, 1.6);
    EXPECT_TRUE(frame.isVisibleTo(w.get()));
    Run(w.get(), 3 * 19);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(frame.readings(channel).imdDb, -69.3, 1.0);
    }
    // The readings line carries them too.
    const nlohmann::json line = qm::test::ParseFaceJson(w->ReadingsLine(1), "readings-line");
    EXPECT_EQ(line["left"]["imd"]["kind"], "smpte");
    EXPECT_NEAR(line["right"]["imd"]["imd_db"].get<double>(), frame.readings(1).imdDb, 0.001);
    EXPECT_TRUE(Child<QLabel>(*w, "lblImdLeftA")->text().contains("%"))
        << Child<QLabel>(*w, "lblImdLeftA")->text().toStdString();
    EXPECT_TRUE(Child<QLabel>(*w, "lblImdRightProduct")->text().contains("dBc at 6940 Hz"))
        << Child<QLabel>(*w, "lblImdRightProduct")->text().toStdString();
    Show(*w);
    Save(*w, "meter-page-imd");
    w->TabStrip1()->setCurrentIndex(1);
    Save(*w, "generator-page-imd");
    w->TabStrip1()->setCurrentIndex(0);

    // CCIF while the pair plays: the preset is fixed until it stops.
    EXPECT_FALSE(preset->isEnabled());
    Click(*w, "cmdStartImd");
    EXPECT_FALSE(frame.isVisibleTo(w.get()));
    EXPECT_FALSE(qm::test::ParseFaceJson(w->ReadingsLine(2), "readings-line")["left"].contains("imd"));
    EXPECT_TRUE(Child<QPushButton>(*w, "Command1")->isEnabled());
    preset->setCurrentIndex(2);
    Click(*w, "cmdStartImd");
    Run(w.get(), 2 * 19);
    EXPECT_TRUE(Child<QLabel>(*w, "lblImdLeftB")->text().contains("%"));
    EXPECT_TRUE(std::isfinite(frame.readings(0).d2Db));
    Click(*w, "cmdStartImd");

    // The current signal afterwards plays at its own amplitude again.
    Click(*w, "Command1");
    EXPECT_EQ(w->toneGenerator().toneCount, 1);
    EXPECT_EQ(w->toneGenerator().tones[0].relativeAmplitude, 1.0);
    EXPECT_FALSE(Child<QPushButton>(*w, "cmdStartImd")->isEnabled());
    w->close();
}

}  // namespace
}  // namespace qm::app
