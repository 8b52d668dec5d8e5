// "Store in Library" on the sweep windows, on the built-in loopback card on a virtual clock
// and a library file in a temporary folder: the button follows the run, a completed sweep is
// stored with the rows the window saves as CSV, and a library that cannot be written says why.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "CardWindowTest.h"
#include "app/program/SweepStoring.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/sweep/MeasurementSweepWindow.h"
#include "app/window/MainWindow.h"
#include "library/DataTable.h"
#include "library/MeasurementLibrary.h"
#include "settings/SettingKeys.h"

namespace qm::app {
namespace {

// Each test opens the main window on the loopback card, starts a sweep, drives the virtual clock
// until it ends and stores the result through StoreSweepFromWindow. It then reads the library back
// through a MeasurementLibrary of its own on the same address, so the checks look at what reached
// the file rather than at what the window holds.
class SweepStoreWindowTest : public test::CardWindowTest {
  protected:
    // The base fixture is set up first, then the library address and the storing callback are put
    // in place before a test calls Open(). The callback captures this, so it may only be called
    // while the fixture lives.
    void SetUp() override {
        CardWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        store.SaveSetting(settings::kLibraryAddress.section(), settings::kLibraryAddress.key(),
                          "sqlite:" + libraryPath());
        storeSweep = [this](frmMain& window, const SweepToStore& sweep) {
            return StoreSweepFromWindow(window, &store, sweep);
        };
    }

    // Nothing here creates the "library" subfolder: storing has to make it, and the unwritable
    // case works by occupying that name.
    std::string libraryPath() const { return folder.filePath("library/measurements.sqlite").toStdString(); }

    // Hides the base's Open, which takes a model, so all tests here measure the same loopback
    // card.
    std::unique_ptr<frmMain> Open() {
        return CardWindowTest::Open(audio::ParseLoopbackModel("6,-70,-90,-110,100,5000,-10"));
    }

    // Checks done() before each block, advances the card by 2048 and then dispatches what is
    // pending in the hub. It gives up silently after maxBlocks, so a test that depends on the
    // condition has to check it afterwards.
    template <typename Done>
    void RunUntil(Done done, int maxBlocks = 3000) {
        for (int i = 0; i < maxBlocks && !done(); ++i) {
            card->Advance(2048);
            hub->DispatchPending();
        }
    }

    // Opens the window through its menu action and finds it by object name among the main window's
    // children, so the reference is good only while w lives. From -40 in steps of 4 the levels run
    // -40, -36, -32 and so on; the other fields keep the window's own values.
    MeasurementSweepWindow& LevelSweep(frmMain& w) {
        w.findChild<QAction*>("mnuLevelSweep")->trigger();
        auto* sweep = w.findChild<MeasurementSweepWindow*>("frmLevelSweep");
        EXPECT_NE(sweep, nullptr);
        sweep->findChild<QLineEdit*>("txtSweepFrom")->setText("-40");
        sweep->findChild<QLineEdit*>("txtSweepStep")->setText("4");
        return *sweep;
    }

    // Removed with its contents when the fixture goes. Each test gets a new fixture and so starts
    // without a library, which is why exactly one stored measurement can be expected.
    QTemporaryDir folder;
};

TEST_F(SweepStoreWindowTest, CompletedLevelSweepIsStoredWithTheRowsOfItsCsv) {
    auto w = Open();
    MeasurementSweepWindow& sweep = LevelSweep(*w);
    auto* button = sweep.findChild<QPushButton*>("cmdStoreInLibrary");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());  // nothing measured yet
    ASSERT_TRUE(sweep.StartSweep());
    EXPECT_FALSE(button->isEnabled());  // while it runs
    // Stops partway on purpose: with four rows present and the sweep still running, the disabled
    // button shows that having rows is not enough.
    RunUntil([&] { return sweep.rows().size() >= 4; });
    ASSERT_TRUE(sweep.running());
    EXPECT_FALSE(button->isEnabled());
    RunUntil([&] { return !sweep.running(); });
    ASSERT_FALSE(sweep.running());
    EXPECT_TRUE(button->isEnabled());

    ASSERT_TRUE(sweep.StoreInLibrary("amplifier at 1 kHz", "SN-0042", "after the new capacitor"))
        << (messages.shown.empty() ? "" : messages.shown.back().text);
    const QString csvPath = folder.filePath("level.csv");
    // Saved before another run starts, so the file and the stored measurement come from the same
    // rows.
    ASSERT_TRUE(sweep.SaveCsvTo(csvPath.toStdString()));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const std::string saved = csv.readAll().toStdString();

    library::MeasurementLibrary library(library::ParseLibraryAddress("sqlite:" + libraryPath()));
    const std::vector<library::Measurement> listed = library.List({});
    ASSERT_EQ(listed.size(), 1u);
    const std::optional<library::Measurement> stored = library.Find(listed[0].id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind, library::MeasurementKind::kLevelSweep);
    EXPECT_EQ(stored->name, "amplifier at 1 kHz");
    EXPECT_EQ(stored->dutSerial, "SN-0042");
    EXPECT_EQ(stored->notes, "after the new capacitor");
    const std::optional<QJsonObject> table = library::FindTable(stored->data, "sweep");
    ASSERT_TRUE(table.has_value());
    // The stored table written out again is the file the window saves, row for row.
    EXPECT_EQ(library::CsvOfTable(*table), saved);
    EXPECT_FALSE(library::FindTable(stored->data, "response").has_value());  // one frequency: no response
    const QJsonObject generator = stored->context.value("generator").toObject();
    // Exact comparison is fine here, as -40 and 4 have exact double values.
    EXPECT_EQ(generator.value("from_dbfs").toDouble(), -40.0);
    EXPECT_EQ(generator.value("step_db").toDouble(), 4.0);
    EXPECT_TRUE(stored->context.value("built_in_card").toBool());

    // A new run makes the button wait for its end again.
    ASSERT_TRUE(sweep.StartSweep());
    EXPECT_FALSE(button->isEnabled());
    sweep.StopSweep();
    EXPECT_FALSE(button->isEnabled());  // a stopped run is not stored
    // Calls the method directly, past the disabled button, to show that storing itself refuses a
    // stopped run. The count below stays at the one sweep stored earlier.
    EXPECT_FALSE(sweep.StoreInLibrary("stopped", "", ""));
    EXPECT_EQ(library.List({}).size(), 1u);
    w->close();
}

// A swept sine keeps its dense response (the window's CSV) and its impulse responses.
TEST_F(SweepStoreWindowTest, CompletedSweptSineIsStoredWithItsResponseAndImpulses) {
    auto w = Open();
    w->findChild<QAction*>("mnuFrequencySweep")->trigger();
    auto* sweep = w->findChild<MeasurementSweepWindow*>("frmFrequencySweep");
    ASSERT_NE(sweep, nullptr);
    // Index 1 picks the swept method; the stored context is checked for "swept" further down.
    sweep->findChild<QComboBox*>("cmbSweepMethod")->setCurrentIndex(1);
    sweep->findChild<QLineEdit*>("txtSweepLength")->setText("1");
    sweep->findChild<QLineEdit*>("txtSweepFrom")->setText("20");
    sweep->findChild<QLineEdit*>("txtSweepLevel")->setText("-20");
    ASSERT_TRUE(sweep->StartSweep()) << (messages.shown.empty() ? "" : messages.shown.back().text);
    RunUntil([&] { return !sweep->running(); });
    ASSERT_TRUE(sweep->findChild<QPushButton*>("cmdStoreInLibrary")->isEnabled());
    ASSERT_TRUE(sweep->StoreInLibrary("", "", ""))
        << (messages.shown.empty() ? "" : messages.shown.back().text);
    const QString csvPath = folder.filePath("response.csv");
    ASSERT_TRUE(sweep->SaveCsvTo(csvPath.toStdString()));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));

    library::MeasurementLibrary library(library::ParseLibraryAddress("sqlite:" + libraryPath()));
    const std::vector<library::Measurement> listed = library.List({});
    ASSERT_EQ(listed.size(), 1u);
    const std::optional<library::Measurement> stored = library.Find(listed[0].id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind, library::MeasurementKind::kSweptSine);
    const std::optional<QJsonObject> response = library::FindTable(stored->data, "response");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(library::CsvOfTable(*response), csv.readAll().toStdString());
    EXPECT_EQ(stored->context.value("generator").toObject().value("method").toString(), "swept");
    // Every impulse response the run measured, sample for sample as the run holds it.
    const measure::SweptSineResponse* measured = w->sweepSession().sweptRun()->response();
    ASSERT_NE(measured, nullptr);
    std::size_t linear = 0;
    // Harmonic 1 stands for the linear impulse response; other numbers are looked up as harmonics
    // of the same channel.
    for (const library::ImpulseResponse& ir : stored->impulses) {
        const std::vector<double>& samples = ir.harmonic == 1
                                                 ? measured->LinearImpulse(ir.channel)
                                                 : measured->HarmonicImpulse(ir.channel, ir.harmonic);
        ASSERT_EQ(ir.samples.size(), samples.size()) << ir.channel << " " << ir.harmonic;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The library holds floats and the run doubles. Narrowing the run's sample the same
            // way makes equality exact: 0.1 as a float differs from 0.1 as a double.
            ASSERT_EQ(ir.samples[i], static_cast<float>(samples[i])) << i;
        }
        EXPECT_EQ(ir.sampleRate, 48000);
        linear += ir.harmonic == 1 ? 1 : 0;
    }
    // Without this count an empty impulse list would pass, since the loop would check nothing.
    EXPECT_EQ(linear, 2u);  // left and right
    w->close();
}

TEST_F(SweepStoreWindowTest, UnwritableLibraryShowsTheLibrarysError) {
    // The library's folder is a file: the library cannot be made there.
    QFile blocker(folder.filePath("library"));
    // Opening for writing creates the empty file, which stays on disk after close().
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto w = Open();
    MeasurementSweepWindow& sweep = LevelSweep(*w);
    ASSERT_TRUE(sweep.StartSweep());
    RunUntil([&] { return !sweep.running(); });
    // Drops anything shown during the run, so the single message expected below comes from
    // storing.
    messages.shown.clear();
    EXPECT_FALSE(sweep.StoreInLibrary("kept", "", ""));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.starts_with("The measurement cannot be stored:\r"))
        << messages.shown[0].text;
    // More text than the fixed prefix means that a reason follows it.
    EXPECT_GT(messages.shown[0].text.size(), std::string("The measurement cannot be stored:\r").size());
    EXPECT_FALSE(QFileInfo(folder.filePath("library")).isDir());
    w->close();
}

}  // namespace
}  // namespace qm::app
