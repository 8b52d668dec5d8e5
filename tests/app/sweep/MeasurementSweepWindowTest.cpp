// The sweep windows on the main window with its sound devices: the built-in loopback card on
// a virtual clock, driven block by block. A sweep shows its progress as it runs, gives the
// generator's current signal back when stopped, and saves the rows it draws.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/program/AppMessages.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/sweep/MeasurementSweepWindow.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "engine/PathCheckRun.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"
#include "views/SweepPlot.h"

namespace qm::app {
namespace {

// Drives the two sweep windows through their own widgets against a loopback card whose clock moves
// when RunUntil advances it, so a test can stop at a chosen block. The fixture stores the
// generator's signal before Open builds the main window, OpenFromMenu triggers the menu item and
// finds the sweep window, and Type fills its boxes. A sweep is then started, RunUntil alternates
// card blocks with delivery of pending results, and the tests compare rows, plots and saved files
// with figures worked out from the card model. Since the clock stands still otherwise, a test that
// waits for a result must go through RunUntil.
class MeasurementSweepWindowTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        CardWindowTest::SetUp();
        store.SaveSetting("Signal Generator", "Current Signal Start", " 440");
        // The level is in hundredths of a decibel: -600 is the -6 dB that the stop test later
        // expects to hear again.
        store.SaveSetting("Signal Generator", "Level", "-600");
    }

    // The device under test: 6 dB of gain, a clip at -10 dBFS, corners at 100 Hz and 5 kHz.
    std::unique_ptr<frmMain> Open() {
        // Gain comes first, then the 2nd and 3rd harmonics at -70 and -90 dBc; the last three
        // numbers are the two corners and the clip. With 6 dB of gain, a tone above -16 dBFS at
        // the generator reaches the clip at -10 dBFS, which is why the tests that want a clean
        // response play at -20 dBFS.
        return CardWindowTest::Open(audio::ParseLoopbackModel("6,-70,-90,-110,100,5000,-10"));
    }

    // Runs the card block by block until `done` or `maxBlocks` blocks.
    template <typename Done>
    void RunUntil(Done done, int maxBlocks = 3000) {
        // The condition is tested before a block is played, so one that already holds moves
        // nothing, and one that is false throughout plays exactly maxBlocks blocks. Running out of
        // blocks is not reported here: a caller that waits for an end has to assert it afterwards.
        for (int i = 0; i < maxBlocks && !done(); ++i) {
            // The card has to advance first: its block produces the results that DispatchPending
            // then hands to the windows. In the other order a condition would see them one block
            // late.
            card->Advance(2048);
            hub->DispatchPending();
        }
    }

    // Item must name an existing action. The name mnuFrequencySweep leads to the frequency window,
    // and another name to the level window. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value. The window is found among the main window's children, so
    // the reference lasts no longer than w.
    MeasurementSweepWindow& OpenFromMenu(frmMain& w, const char* item) {
        QAction* action = w.findChild<QAction*>(item);
        EXPECT_NE(action, nullptr);
        action->trigger();
        auto* sweep = w.findChild<MeasurementSweepWindow*>(
            QString(item) == "mnuFrequencySweep" ? "frmFrequencySweep" : "frmLevelSweep");
        EXPECT_NE(sweep, nullptr);
        return *sweep;
    }

    // The text is set from code, yet the window answers it as it does typing: the summary changes
    // at once. A failed ASSERT here leaves this helper, not the test that called it.
    static void Type(MeasurementSweepWindow& sweep, const char* name, const QString& text) {
        auto* box = sweep.findChild<QLineEdit*>(name);
        ASSERT_NE(box, nullptr) << name;
        box->setText(text);
    }

    // A fresh folder for each test, removed with the fixture; the stop test relies on finding it
    // empty.
    QTemporaryDir folder;  // where the sweeps are saved
};

// A stepped sweep borrows the generator, so what the user had playing is recorded first, the sweep
// is stopped after three of eight points, and the record is compared with what came back: first
// the settings, then the sound itself.
TEST_F(MeasurementSweepWindowTest, StopInTheMiddleGivesTheCurrentSignalBackAndSavesNothing) {
    auto w = Open();
    w->findChild<QPushButton*>("Command1")->click();  // the user's 440 Hz sine plays
    auto* mute = w->findChild<QCheckBox*>("chkMuteOutput");
    // Unmuted on purpose: the sweep mutes the output, so only a box that was clear beforehand can
    // show that stopping restores it.
    mute->setChecked(false);
    // A copy, not a reference: during the sweep the generator holds the sweep's single tone, and a
    // reference would have nothing of the user's signal to compare with.
    const generator::ToneGenerator before = w->toneGenerator();
    ASSERT_TRUE(before.generatorRunning);

    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuFrequencySweep");
    Type(sweep, "txtSweepFrom", "100");
    Type(sweep, "txtSweepTo", "10000");
    Type(sweep, "txtSweepPoints", "1");
    sweep.findChild<QPushButton*>("cmdSweepStart")->click();
    ASSERT_TRUE(sweep.running()) << (messages.shown.empty() ? "" : messages.shown.front().text);
    auto* progress = sweep.findChild<QProgressBar*>("prgSweep");
    auto* point = sweep.findChild<QLabel*>("lblSweepPoint");
    // The span is log2(100) = 6.64 octaves, which makes 7 intervals and so 8 points.
    EXPECT_EQ(progress->maximum(), 8);  // 100 Hz to 10 kHz, one point an octave
    EXPECT_TRUE(point->text().startsWith("Measuring point 1 of 8: ")) << point->text().toStdString();
    EXPECT_TRUE(mute->isChecked());  // the meter's own output is muted during the sweep
    EXPECT_FALSE(mute->isEnabled());
    EXPECT_FALSE(w->findChild<QPushButton*>("Command1")->isEnabled());
    EXPECT_EQ(w->toneGenerator().toneCount, 1);
    // The tolerance leaves room for the sweep's own choice of frequency, which can differ a little
    // from the one typed: a sweep from 20 Hz starts at 20.51 Hz.
    EXPECT_NEAR(w->toneGenerator().tones[0].frequency, 100, 3);

    // A point adds two rows, left and right, so six rows are three finished points. The loop ends
    // on the block that completes the third, which leaves the fourth in progress.
    RunUntil([&] { return sweep.rows().size() >= 6; });
    EXPECT_EQ(progress->value(), 3);
    EXPECT_TRUE(point->text().startsWith("Measuring point 4 of 8: ")) << point->text().toStdString();
    EXPECT_EQ(sweep.findChild<views::SweepPlot*>("picFundamental")->series()[0].points.size(), 3u);

    sweep.findChild<QPushButton*>("cmdSweepStop")->click();
    EXPECT_FALSE(sweep.running());
    EXPECT_EQ(point->text(), "Stopped after 3 points");
    const generator::ToneGenerator& after = w->toneGenerator();
    EXPECT_EQ(after.generatorRunning, before.generatorRunning);
    EXPECT_EQ(after.toneCount, before.toneCount);
    EXPECT_EQ(after.tones[0].frequency, 440);
    // The slots beyond toneCount are compared too: they hold settings of the user's that a restore
    // of the active tones alone would lose.
    for (int i = 0; i < generator::kToneSlots; ++i) {
        EXPECT_EQ(after.tones[i].frequency, before.tones[i].frequency) << i;
        EXPECT_EQ(after.tones[i].phaseAngle, before.tones[i].phaseAngle) << i;
        EXPECT_EQ(after.tones[i].waveType, before.tones[i].waveType) << i;
    }
    EXPECT_FALSE(mute->isChecked());
    EXPECT_TRUE(mute->isEnabled());
    EXPECT_TRUE(w->findChild<QPushButton*>("Command1")->isEnabled());
    // The caption tells that the signal is playing again, not merely that its settings are back.
    EXPECT_EQ(w->findChild<QPushButton*>("Command1")->text(), "Stop Current");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());  // nothing saved

    // The user's tone plays at the level slider's -6 dB again: the card's 6 dB of gain bring
    // it back to the generator's maximum, less the filters' 0.25 dB at 440 Hz.
    mute->setChecked(true);
    // The condition never holds, so this plays a fixed 57 blocks of 2048 frames, enough for the
    // readings to follow the user's tone instead of the sweep's last one.
    RunUntil([] { return false; }, 3 * 19);
    const engine::ChannelReadings& left = w->meterPage().standardReadings().feed().left();
    EXPECT_NEAR(left.fundamentalHz, 440, 1);
    // The slider's -6 dB and the card's +6 dB cancel. At 440 Hz the 100 Hz corner takes 0.22 dB
    // and the 5 kHz corner 0.03 dB, together the 0.25 dB subtracted.
    EXPECT_NEAR(left.fundamentalDbfs, measure::kMaxToneDbfs - 0.25, 0.3);
    w->close();
}

// Checks that file and plots tell the same story: the saved CSV is parsed and its rows are looked
// up among the points of both plots, so a change of column order or of series order fails here.
TEST_F(MeasurementSweepWindowTest, CompletedLevelSweepSavesTheRowsItDraws) {
    auto w = Open();
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuLevelSweep");
    Type(sweep, "txtSweepFrom", "-40");
    Type(sweep, "txtSweepStep", "4");
    ASSERT_TRUE(sweep.StartSweep());
    RunUntil([&] { return !sweep.running(); });
    // RunUntil also returns when its blocks run out, so the end of the sweep is asserted before
    // anything is read from it.
    ASSERT_FALSE(sweep.running());
    EXPECT_EQ(sweep.findChild<QLabel*>("lblSweepPoint")->text(), "Completed");
    auto* progress = sweep.findChild<QProgressBar*>("prgSweep");
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_TRUE(sweep.findChild<QPushButton*>("cmdSaveCsv")->isEnabled());

    const QString csv = folder.filePath("level.csv");
    ASSERT_TRUE(sweep.SaveCsvTo(csv.toStdString()));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // One header line and a line for each row. It is an ASSERT because the loop below indexes the
    // plots' points by line number.
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), 1 + sweep.rows().size());
    // Every row of the file is a point drawn: x the generator's level, y the readings.
    const auto& distortion = sweep.findChild<views::SweepPlot*>("picDistortion")->series();
    const auto& level = sweep.findChild<views::SweepPlot*>("picFundamental")->series();
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        const std::size_t channel = f[2] == "left" ? 0 : 1;
        const std::size_t n = static_cast<std::size_t>(i - 1) / 2;
        SCOPED_TRACE(lines[i].toStdString());
        // QPointF compares approximately, so the CSV's text has to carry enough digits to bring
        // the number back closely, not bit for bit.
        EXPECT_EQ(level[channel].points[n], QPointF(f[1].toDouble(), f[4].toDouble()));
        // The distortion plot keeps two series a channel, THD and then THD+N: left at 0 and 1,
        // right at 2 and 3. The level plot has one a channel.
        EXPECT_EQ(distortion[2 * channel].points[n], QPointF(f[1].toDouble(), f[5].toDouble()));
        EXPECT_EQ(distortion[2 * channel + 1].points[n], QPointF(f[1].toDouble(), f[6].toDouble()));
    }
    // Clean below the clip point (6 dB of gain, clip at -10 dBFS), clipped at the maximum.
    EXPECT_LT(sweep.rows().front().readings.thdPercent, 0.1);
    // The first level, -40 dBFS, leaves the card at -34, far under the clip. The maximum, -12.04,
    // would leave it at -6.04, about 4 dB over.
    EXPECT_GT(sweep.rows().back().readings.thdPercent, 1.0);

    const QString png = folder.filePath("level.png");
    ASSERT_TRUE(sweep.SavePictureTo(png.toStdString()));
    EXPECT_EQ(QImage(png).size(), sweep.size());
    // An extra picture when QM_SCREENSHOT_DIR names a folder. Its result is not checked, so an
    // unwritable folder does not fail the test.
    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        sweep.SavePictureTo(QDir(shots).filePath("level-sweep.png").toStdString());
    }
    w->close();
}

// On an input calibrated in volts with a load, a level sweep draws against the power in the
// load on a logarithmic axis, and its CSV carries the same watts.
TEST_F(MeasurementSweepWindowTest, ALevelSweepOnACalibratedInputDrawsAgainstOutputPower) {
    auto w = Open();
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuLevelSweep");
    auto* power = sweep.findChild<QCheckBox*>("chkPowerAxis");
    ASSERT_NE(power, nullptr);
    EXPECT_FALSE(power->isEnabled());  // no calibration, no load
    // The calibration is filed under the input's device identifier, so the keys must be built from
    // the same name the loopback card's input goes by.
    const std::string input = DeviceGuid(kLoopbackInputName);
    // Volts at 0 dBFS, stored while the window is already open, so the next sweep has to pick them
    // up. The channels differ so that a mix-up shows: at -20 dBFS the left reads 0.4 V and 0.02 W
    // into the 8 ohm load, the right 0.2 V and 0.005 W.
    store.SaveSetting("Calibration", "Input " + input + " Left", " 4");
    store.SaveSetting("Calibration", "Input " + input + " Right", " 2");
    store.SaveSetting("Calibration", "Load " + input, " 8");
    Type(sweep, "txtSweepFrom", "-30");
    Type(sweep, "txtSweepStep", "6");
    ASSERT_TRUE(sweep.StartSweep());
    RunUntil([&] { return !sweep.running(); });
    ASSERT_FALSE(sweep.running());
    ASSERT_TRUE(power->isEnabled());
    // Ticked after the sweep has ended: the rows already measured are drawn again on the new axis,
    // with no new run.
    power->setChecked(true);
    const auto& distortion = sweep.findChild<views::SweepPlot*>("picDistortion")->series();
    ASSERT_EQ(distortion[0].points.size(), sweep.rows().size() / 2);
    const QString csv = folder.filePath("power.csv");
    ASSERT_TRUE(sweep.SaveCsvTo(csv.toStdString()));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // Looked up by name, since the column's place is not what is tested; a missing column gives -1
    // and stops the test at the next line.
    const int powerColumn = static_cast<int>(lines[0].split(',').indexOf("power_w"));
    ASSERT_GT(powerColumn, 0);
    for (std::size_t i = 0; i < sweep.rows().size(); ++i) {
        const measure::SweepRow& row = sweep.rows()[i];
        const double volts =
            (row.channel == 0 ? 4.0 : 2.0) * std::pow(10.0, row.readings.fundamentalDbfs / 20.0);
        const QPointF drawn = distortion[row.channel == 0 ? 0 : 2].points[i / 2];
        // The tolerance is relative because the powers of a level sweep spread over several powers
        // of ten.
        EXPECT_NEAR(drawn.x(), volts * volts / 8.0, 1e-9 * drawn.x());
        EXPECT_EQ(drawn.y(), row.readings.thdPercent);
        const double written = lines[static_cast<int>(i) + 1].split(',')[powerColumn].toDouble();
        EXPECT_NEAR(written, volts * volts / 8.0, 1e-9 * written);
    }
    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        sweep.SavePictureTo(QDir(shots).filePath("level-sweep-power.png").toStdString());
    }
    // Distortion refers to the plot's own series, so the change of axis shows through it without
    // fetching it again.
    power->setChecked(false);  // back to the generator's level
    EXPECT_EQ(distortion[0].points.front().x(), -30.0);
    w->close();
}

// Settings are refused before anything plays and accepted once corrected. A refusal must leave a
// message and no running session, otherwise the sweep started afterwards would not begin from
// rest.
TEST_F(MeasurementSweepWindowTest, FrequencySweepDrawsTheResponseAndRefusesBadSettings) {
    auto w = Open();
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuFrequencySweep");
    // Before Start: what it will measure, nothing to save yet; a bad setting said at once.
    auto* point = sweep.findChild<QLabel*>("lblSweepPoint");
    // The points lie three to an octave: log2(1000) = 9.97 octaves make 30 intervals, so 31
    // points. At one an octave the same span gives 10 intervals and 11 points.
    EXPECT_EQ(point->text().toStdString(), "31 points: 20.51 to 19998.05 Hz at -12.04 dBFS");
    EXPECT_FALSE(sweep.findChild<QProgressBar*>("prgSweep")->isTextVisible());
    EXPECT_FALSE(sweep.findChild<QPushButton*>("cmdSavePicture")->isEnabled());
    EXPECT_FALSE(sweep.findChild<QPushButton*>("cmdSaveCsv")->isEnabled());
    Type(sweep, "txtSweepPoints", "1");
    EXPECT_EQ(point->text().left(10).toStdString(), "11 points:");
    Type(sweep, "txtSweepPoints", "3");
    Type(sweep, "txtSweepFrom", "10");
    // 10 Hz is a valid number below the stepped sweep's lower limit of 20 Hz, while the text
    // "twenty" further down fails earlier, as no number. The two get different messages.
    EXPECT_FALSE(sweep.StartSweep());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("outside the sweep's range"), std::string::npos);
    Type(sweep, "txtSweepFrom", "twenty");
    EXPECT_FALSE(sweep.StartSweep());
    EXPECT_NE(messages.shown.back().text.find("not a number"), std::string::npos);
    EXPECT_FALSE(w->sweepSession().running());

    Type(sweep, "txtSweepFrom", "20");
    Type(sweep, "txtSweepLevel", "-20");
    ASSERT_TRUE(sweep.StartSweep());
    RunUntil([&] { return !sweep.running(); });
    EXPECT_EQ(sweep.rows().size(), 2u * 31);
    EXPECT_TRUE(sweep.findChild<QPushButton*>("cmdSavePicture")->isEnabled());
    // The THD curve ends where its harmonics leave the band, and the plot says so.
    EXPECT_NE(
        sweep.findChild<views::SweepPlot*>("picDistortion")->note().indexOf("harmonics lie above the band"),
        -1);
    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        sweep.SavePictureTo(QDir(shots).filePath("frequency-sweep.png").toStdString());
    }
    w->close();
}

// The swept sine yields two results from one run: the rows of a stepped sweep, and a dense
// response with phase and harmonics. The test covers the method's own limits, both results, the
// saved file, and the return to the stepped method.
TEST_F(MeasurementSweepWindowTest, SweptSineDrawsTheResponseAndHarmonicsAndSavesTheDenseRows) {
    auto w = Open();
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuFrequencySweep");
    auto* method = sweep.findChild<QComboBox*>("cmbSweepMethod");
    ASSERT_NE(method, nullptr);
    auto* points = sweep.findChild<QLineEdit*>("txtSweepPoints");
    auto* length = sweep.findChild<QLineEdit*>("txtSweepLength");
    // Points per octave belongs to the stepped method and length to the swept one, so choosing a
    // method swaps which of the two boxes can be edited.
    EXPECT_TRUE(points->isEnabled());
    EXPECT_FALSE(length->isEnabled());
    method->setCurrentIndex(method->findText("Swept sine"));
    EXPECT_FALSE(points->isEnabled());
    EXPECT_TRUE(length->isEnabled());

    // Bad settings are refused with the method's own limits.
    Type(sweep, "txtSweepLength", "0.2");
    EXPECT_FALSE(sweep.StartSweep());
    EXPECT_NE(messages.shown.back().text.find("between 0.5 s and 60 s"), std::string::npos);
    Type(sweep, "txtSweepLength", "1");
    Type(sweep, "txtSweepFrom", "0.5");
    // The lower limit depends on the method: 1 Hz here against 20 Hz for the stepped sweep, so the
    // message has to name the swept sine's own range.
    EXPECT_FALSE(sweep.StartSweep());
    EXPECT_NE(messages.shown.back().text.find("swept sine's range of 1 Hz"), std::string::npos);
    EXPECT_FALSE(w->sweepSession().running());

    Type(sweep, "txtSweepFrom", "20");
    Type(sweep, "txtSweepLevel", "-20");  // below the card's clip at -10 dBFS after its 6 dB
    QTest::mouseClick(sweep.findChild<QPushButton*>("cmdSweepStart"), Qt::LeftButton);
    ASSERT_TRUE(sweep.running()) << (messages.shown.empty() ? "" : messages.shown.back().text);
    EXPECT_FALSE(method->isEnabled());
    EXPECT_FALSE(sweep.findChild<QPushButton*>("cmdSaveCsv")->isEnabled());
    RunUntil([&] { return !sweep.running(); });
    // Every series of the left channel apart from every one of the right in colour and in
    // marker, on both plots.
    for (const char* name : {"picDistortion", "picFundamental"}) {
        const auto& drawn = sweep.findChild<views::SweepPlot*>(name)->series();
        for (const views::PlotSeries& a : drawn) {
            for (const views::PlotSeries& b : drawn) {
                // A left series is held against every right one in colour and marker, but against
                // the other left ones in colour alone. Comparing addresses skips the series
                // itself, as both loops walk the same list.
                if (a.name.endsWith(" L") || a.name == "Left") {
                    if (b.name.endsWith(" R") || b.name == "Right") {
                        EXPECT_NE(a.color, b.color) << a.name.toStdString() << " " << b.name.toStdString();
                        EXPECT_NE(a.marker, b.marker) << a.name.toStdString() << " " << b.name.toStdString();
                    } else if (&a != &b) {
                        EXPECT_NE(a.color, b.color) << a.name.toStdString() << " " << b.name.toStdString();
                    }
                }
            }
        }
    }
    EXPECT_TRUE(sweep.findChild<QLabel*>("lblSweepPoint")->text().startsWith("Completed"));
    EXPECT_EQ(sweep.findChild<QProgressBar*>("prgSweep")->value(), 100);
    // Dense points are 1/24 octave apart from 20 Hz: 24 x 9.97 = 239 whole steps fit below 20 kHz,
    // so 240 frequencies for each of two channels.
    ASSERT_EQ(sweep.response().size(), 2u * 240);
    EXPECT_EQ(sweep.rows().size(), 2u * 31);
    // Between the card's corners at 100 Hz and 5 kHz its 6 dB of gain.
    for (const measure::ResponsePoint& p : sweep.response()) {
        if (p.frequencyHz > 900 && p.frequencyHz < 1100) {
            // At 1 kHz the 5 kHz corner takes 0.17 dB and the 100 Hz corner 0.04 dB, so the gain
            // reads about 5.8 dB.
            EXPECT_NEAR(p.gainDb, 6 - 0.2, 0.2) << p.frequencyHz;
            // Its 2nd harmonic at -70 dBc, less the 5 kHz corner's 0.45 dB more at 2 kHz.
            EXPECT_NEAR(p.harmonicsDbc[0], -70.45, 1.0) << p.frequencyHz;
        }
    }
    const auto& harmonics = sweep.findChild<views::SweepPlot*>("picDistortion")->series();
    ASSERT_EQ(harmonics.size(), 8u);  // H2 to H5 of each channel
    EXPECT_EQ(harmonics[0].name, "H2 L");
    EXPECT_EQ(harmonics[0].points.size(), 240u);
    const auto& gain = sweep.findChild<views::SweepPlot*>("picFundamental")->series();
    ASSERT_EQ(gain.size(), 2u);
    EXPECT_EQ(gain[1].points.size(), 240u);

    const QString csv = folder.filePath("response.csv");
    ASSERT_TRUE(sweep.findChild<QPushButton*>("cmdSaveCsv")->isEnabled());
    ASSERT_TRUE(sweep.SaveCsvTo(csv.toStdString()));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    EXPECT_EQ(lines[0], "frequency_hz,channel,gain_db,phase_deg,h2_dbc,h3_dbc,h4_dbc,h5_dbc");
    EXPECT_EQ(lines.size(), 1 + 2 * 240);
    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        sweep.SavePictureTo(QDir(shots).filePath("swept-sine.png").toStdString());
    }

    // A stepped sweep after it draws the stepped series again.
    method->setCurrentIndex(0);
    Type(sweep, "txtSweepPoints", "1");
    ASSERT_TRUE(sweep.StartSweep());
    // Starting a sweep drops the swept sine's response at once, before a point is measured, so old
    // dense rows cannot be saved as the new sweep's.
    EXPECT_TRUE(sweep.response().empty());
    sweep.StopSweep();
    EXPECT_EQ(sweep.findChild<views::SweepPlot*>("picDistortion")->series()[0].name, "THD left");
    w->close();
}

// Unlike a stepped sweep, which plays through the generator, the swept sine takes the output's
// place. Stopping it therefore has to set the generator running again as well as clear the mute.
TEST_F(MeasurementSweepWindowTest, StoppingASweptSineGivesTheSignalBackAndKeepsNothing) {
    auto w = Open();
    w->findChild<QPushButton*>("Command1")->click();  // the user's 440 Hz sine plays
    auto* mute = w->findChild<QCheckBox*>("chkMuteOutput");
    mute->setChecked(false);
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuFrequencySweep");
    auto* method = sweep.findChild<QComboBox*>("cmbSweepMethod");
    method->setCurrentIndex(1);
    Type(sweep, "txtSweepLevel", "-20");
    Type(sweep, "txtSweepLength", "ten");
    EXPECT_FALSE(sweep.StartSweep());
    EXPECT_NE(messages.shown.back().text.find("The length is not a number"), std::string::npos);
    Type(sweep, "txtSweepLength", "10");
    ASSERT_TRUE(sweep.StartSweep());
    EXPECT_TRUE(mute->isChecked());
    EXPECT_FALSE(w->toneGenerator().generatorRunning);  // the sweep plays in place of the output
    // A check of the sound path would play over it.
    PathCheckController check(*w);
    std::string error;
    // The refusal comes back in the error text rather than as a message box.
    EXPECT_FALSE(check.Start(error));
    EXPECT_NE(error.find("automatic measurement is running"), std::string::npos) << error;
    // 50 blocks are 102400 frames, about 2 s at 48000 Hz, so a 10 s sweep is surely under way and
    // not near its end.
    RunUntil([] { return false; }, 50);
    const int progress = sweep.findChild<QProgressBar*>("prgSweep")->value();
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 100);
    sweep.findChild<QPushButton*>("cmdSweepStop")->click();
    EXPECT_FALSE(sweep.running());
    EXPECT_EQ(sweep.findChild<QLabel*>("lblSweepPoint")->text(), "Stopped");
    // A swept sine is evaluated as a whole, so a stopped one has no partial result, where a
    // stopped stepped sweep keeps the points it finished.
    EXPECT_TRUE(sweep.response().empty());
    EXPECT_FALSE(sweep.findChild<QPushButton*>("cmdSaveCsv")->isEnabled());
    EXPECT_TRUE(w->toneGenerator().generatorRunning);
    EXPECT_FALSE(mute->isChecked());
    // The engine's output plays again: the user's tone comes back through the card.
    mute->setChecked(true);
    RunUntil([] { return false; }, 3 * 19);
    const engine::ChannelReadings& left = w->meterPage().standardReadings().feed().left();
    EXPECT_NEAR(left.fundamentalHz, 440, 1);
    w->close();
}

// Both measurements need the card's output to themselves. Each is started while the other runs,
// and the controller is declared after w so that it goes before the window it refers to.
TEST_F(MeasurementSweepWindowTest, ASweepAndACheckOfTheSoundPathExcludeEachOther) {
    auto w = Open();
    MeasurementSweepWindow& sweep = OpenFromMenu(*w, "mnuLevelSweep");
    PathCheckController check(*w);
    std::string error;
    ASSERT_TRUE(check.Start(error)) << error;
    EXPECT_FALSE(sweep.StartSweep());
    EXPECT_NE(messages.shown.back().text.find("check of the sound path is running"), std::string::npos);
    // Cancelling frees the card at once: the sweep is started next with no block played in
    // between.
    check.Cancel();

    ASSERT_TRUE(sweep.StartSweep());
    EXPECT_FALSE(check.Start(error));
    EXPECT_NE(error.find("automatic measurement is running"), std::string::npos) << error;
    sweep.StopSweep();
    w->close();
}

}  // namespace
}  // namespace qm::app
