// The measurement library's window on real widgets (offscreen), over a SQLite library filled
// with measurements whose curves are known: the list, its filters and search, rename, notes,
// delete and undo, the overlays with the difference of two responses, and the plot saved as a
// PNG picture and as an SVG drawing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

#include "TestSupport.h"
#include "app/library/LibraryWindow.h"
#include "library/DataTable.h"
#include "views/SweepPlot.h"

namespace qm::app {
namespace {

using library::Measurement;
using library::MeasurementKind;

// A response whose left gain is `gain(f)` at 1/3 octave from 20 Hz to 20 kHz, the right one
// 1 dB below it.
template <typename Gain>
Measurement Response(const std::string& name, const std::string& serial, const std::string& created,
                     Gain gain) {
    Measurement m;
    m.kind = MeasurementKind::kSweptSine;
    m.name = name;
    m.dutSerial = serial;
    m.createdUtc = created;
    // The curve is written as CSV text and parsed back, so each response passes through the same
    // table reader as the level sweep stored in SetUp. The rows hold the whole left channel first,
    // then the whole right one.
    std::string csv = "frequency_hz,channel,gain_db,phase_deg\n";
    for (const char* channel : {"left", "right"}) {
        for (int i = 0; i <= 30; ++i) {
            // 31 points, a third of an octave apart: i = 0 gives 20 Hz, i = 3 gives 40 Hz and i =
            // 30 gives 20480 Hz. The tests that expect 31 points per series depend on this range.
            const double hz = 20.0 * std::pow(2.0, i / 3.0);
            char line[120];
            // Seventeen significant digits bring a double back unchanged from text. With fewer,
            // the curves could not be compared with the exact formula to 1e-12.
            std::snprintf(line, sizeof line, "%.17g,%s,%.17g,0\n", hz, channel,
                          gain(hz) - (channel[0] == 'r' ? 1.0 : 0.0));
            csv += line;
        }
    }
    library::AddTable(m.data, library::TableFromCsv("response", csv));
    return m;
}

// Each test gets its own temporary folder with a library of five measurements, written before any
// window exists. Tests change it through the window and then often open a second
// MeasurementLibrary at the same location, so that they check what is stored and not just what the
// window holds. The ids kept here are the expected values for ShownIds, whose order counts.
class LibraryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        ASSERT_TRUE(folder.isValid());
        location = library::ParseLibraryAddress("sqlite:" + folder.filePath("lib.sqlite").toStdString());
        // Local to SetUp, so this library object is gone before a test opens its window on the
        // same file.
        library::MeasurementLibrary library(location);
        // The two responses are easy to tell apart: this one is 0.5 dB at every frequency, the
        // next rises from about 1.30 dB at 20 Hz to 4.31 dB at 20480 Hz. They also differ in
        // serial and in day, for the search and the date filter.
        flat = library.Store(
            Response("flat amplifier", "A-1", "2027-01-01T10:00:00.000Z", [](double) { return 0.5; }));
        sloped = library.Store(Response("sloped one", "B-2", "2027-01-03T10:00:00.000Z",
                                        [](double hz) { return std::log10(hz); }));
        // A measurement with no frequency response and no pass or fail result. It shows what the
        // overlay leaves out and what both result filters hide.
        Measurement level;
        level.kind = MeasurementKind::kLevelSweep;
        level.name = "clipping";
        level.createdUtc = "2027-01-03T11:00:00.000Z";
        library::AddTable(level.data, library::TableFromCsv("sweep",
                                                            "frequency_hz,level_dbfs,channel,thd_percent\n"
                                                            "1000,-40,left,0.01\n1000,-40,right,0.02\n"
                                                            "1000,-20,left,0.03\n1000,-20,right,0.04\n"));
        levelId = library.Store(level);
        Measurement run;
        run.kind = MeasurementKind::kPlanRun;
        run.name = "line check";
        run.createdUtc = "2027-01-03T12:00:00.000Z";
        // The run fails while its only step passes, so each result filter has exactly one
        // measurement to find.
        run.passed = false;
        Measurement step;
        step.kind = MeasurementKind::kReadings;
        step.name = "readings";
        step.createdUtc = run.createdUtc;
        step.passed = true;
        runId = library.StoreWithSteps(run, {step});
        // Only the run's id is returned, so this counts on the step getting the next id after its
        // run. The full list expected in the first test would fail if that changed.
        stepId = runId + 1;
    }

    std::unique_ptr<LibraryWindow> Open() {
        auto window = std::make_unique<LibraryWindow>(location, messages);
        window->show();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Declared first and so destroyed last among the fixture's members. The folder and the library
    // file in it are removed at that point, after the test's own window is gone.
    QTemporaryDir folder;
    library::LibraryLocation location;
    qm::test::RecordingMessages messages;
    std::int64_t flat = 0;
    std::int64_t sloped = 0;
    std::int64_t levelId = 0;
    std::int64_t runId = 0;
    std::int64_t stepId = 0;
};

using Ids = std::vector<std::int64_t>;

TEST_F(LibraryWindowTest, TheListIsFilteredByKindResultDateAndSearched) {
    const auto window = Open();
    EXPECT_EQ(window->ShownIds(), (Ids{flat, sloped, levelId, runId, stepId}));
    // Looked up by the kind's stored key, so the test depends neither on the entry's position nor
    // on its visible text.
    window->kindFilter()->setCurrentIndex(window->kindFilter()->findData("swept-sine"));
    EXPECT_EQ(window->ShownIds(), (Ids{flat, sloped}));
    QTest::keyClicks(window->search(), "b-2");  // a serial, in any case
    EXPECT_EQ(window->ShownIds(), (Ids{sloped}));
    // Search and kind are both reset before the result filter is tried, since the filters narrow
    // the list together.
    window->search()->clear();
    window->kindFilter()->setCurrentIndex(0);
    window->resultFilter()->setCurrentIndex(1);  // passed
    // The responses and the level sweep carry no result, so they appear neither here nor under
    // failed.
    EXPECT_EQ(window->ShownIds(), (Ids{stepId}));
    window->resultFilter()->setCurrentIndex(2);  // failed
    EXPECT_EQ(window->ShownIds(), (Ids{runId}));
    window->resultFilter()->setCurrentIndex(0);
    // The date is set while its box is still unchecked and takes effect with the check. 2 January
    // drops only the flat response, which was made on the 1st.
    window->since()->setDate(QDate(2027, 1, 2));
    window->sinceCheck()->setChecked(true);
    EXPECT_EQ(window->ShownIds(), (Ids{sloped, levelId, runId, stepId}));
    QTest::keyClicks(window->search(), "CLIP");  // a name
    EXPECT_EQ(window->ShownIds(), (Ids{levelId}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LibraryWindowTest, ANameEditedInTheListAndSavedNotesAreStored) {
    const auto window = Open();
    QTableWidget* list = window->list();
    // Row 1 is the sloped response, second in the unfiltered list, and column 3 holds the name.
    // Setting the item's text raises the same change signal as an edit typed by hand, so the
    // rename is stored without a button.
    list->item(1, 3)->setText("sloped, after the fix");
    window->Choose({flat});
    EXPECT_TRUE(window->notes()->isEnabled());
    window->notes()->setPlainText("measured on bench 2\nwith the new cable");
    QTest::mouseClick(window->saveNotesButton(), Qt::LeftButton);
    library::MeasurementLibrary library(location);
    EXPECT_EQ(library.Find(sloped)->name, "sloped, after the fix");
    EXPECT_EQ(library.Find(flat)->notes, "measured on bench 2\nwith the new cable");
    // The notes follow the chosen measurement, and two chosen have none to edit.
    window->Choose({sloped});
    // The sloped response has no notes, so the text of the one chosen before must be cleared and
    // not left standing.
    EXPECT_EQ(window->notes()->toPlainText(), "");
    window->Choose({flat});
    EXPECT_EQ(window->notes()->toPlainText(), "measured on bench 2\nwith the new cable");
    window->Choose({flat, sloped});
    EXPECT_FALSE(window->saveNotesButton()->isEnabled());
}

TEST_F(LibraryWindowTest, DeletedMeasurementsComeBackWithUndoWhileTheWindowIsOpen) {
    const auto window = Open();
    EXPECT_FALSE(window->undoButton()->isEnabled());
    window->Choose({flat, runId});
    QTest::mouseClick(window->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(window->ShownIds(), (Ids{sloped, levelId}));  // the run's step went with it
    EXPECT_TRUE(window->undoButton()->isEnabled());
    // Read through a library of its own: the rows are gone from the file already, not merely
    // hidden until the window closes.
    EXPECT_EQ(library::MeasurementLibrary(location).List({}).size(), 2U);
    // One click on Delete took two measurements, yet each undo brings back one of them, so two
    // clicks are needed. The run returns together with its step.
    QTest::mouseClick(window->undoButton(), Qt::LeftButton);  // the last deleted first: the run
    EXPECT_EQ(window->ShownIds(), (Ids{sloped, levelId, runId, stepId}));
    QTest::mouseClick(window->undoButton(), Qt::LeftButton);
    // The same ids in the same places: a restored measurement keeps its id and is not stored as a
    // new one.
    EXPECT_EQ(window->ShownIds(), (Ids{flat, sloped, levelId, runId, stepId}));
    EXPECT_FALSE(window->undoButton()->isEnabled());
    library::MeasurementLibrary library(location);
    // Only the tables are compared, so the empty name, serial and date of the fresh response do
    // not matter.
    EXPECT_EQ(library.Find(flat)->data, Response("", "", "", [](double) { return 0.5; }).data);
    EXPECT_EQ(library.Steps(runId).size(), 1U);
}

TEST_F(LibraryWindowTest, ChosenResponsesAreOverlaidEachInItsColourWithTheirDifference) {
    const auto window = Open();
    window->Choose({flat, sloped});
    std::vector<views::PlotSeries> series = window->plot()->series();
    ASSERT_EQ(series.size(), 2U);
    EXPECT_EQ(series[0].name, QString("%1 flat amplifier").arg(flat));
    EXPECT_EQ(series[1].name, QString("%1 sloped one").arg(sloped));
    EXPECT_NE(series[0].color, series[1].color);
    ASSERT_EQ(series[1].points.size(), 31U);
    for (const QPointF& p : series[1].points) {
        EXPECT_NEAR(p.y(), std::log10(p.x()), 1e-12);
    }
    window->channel()->setCurrentIndex(1);  // right: 1 dB below
    // The flat response is 0.5 dB on the left, so the right channel reads 0.5 - 1 = -0.5 dB at any
    // point; index 4 is an arbitrary choice.
    EXPECT_NEAR(window->plot()->series()[0].points[4].y(), -0.5, 1e-12);
    // Back to the left channel, which the curves expected below are computed from.
    window->channel()->setCurrentIndex(0);

    ASSERT_TRUE(window->difference()->isEnabled());
    window->difference()->setChecked(true);
    series = window->plot()->series();
    ASSERT_EQ(series.size(), 3U);
    EXPECT_TRUE(series[2].dashed);
    ASSERT_EQ(series[2].points.size(), 31U);
    for (const QPointF& p : series[2].points) {
        // First chosen minus second: at 20 Hz that is 0.5 - 1.301 = -0.801 dB. Swapped operands
        // would turn the sign and fail here.
        EXPECT_NEAR(p.y(), 0.5 - std::log10(p.x()), 1e-9) << p.x();
    }
    // The level sweep has no response to lay over: the two responses and their difference stay.
    window->Choose({flat, sloped, levelId});
    EXPECT_EQ(window->plot()->series().size(), 3U);
    // One response alone has no difference.
    window->Choose({flat, levelId});
    // The box was checked above, yet with one response left no difference curve may be drawn,
    // hence the single series on the next line.
    EXPECT_FALSE(window->difference()->isEnabled());
    EXPECT_EQ(window->plot()->series().size(), 1U);
    // Its THD against level is a curve; the response has none.
    window->quantity()->setCurrentIndex(2);
    series = window->plot()->series();
    ASSERT_EQ(series.size(), 1U);
    // Only the left rows of the sweep, as level against THD. The right channel's 0.02 and 0.04
    // must not be mixed in.
    EXPECT_EQ(series[0].points, (std::vector<QPointF>{{-40, 0.01}, {-20, 0.03}}));
}

// The picture shows what the plot shows: each curve in its colour.
TEST_F(LibraryWindowTest, ThePlotIsSavedAsAPictureOfBothCurves) {
    const auto window = Open();
    window->Choose({flat, sloped});
    const QString path = folder.filePath("plot.png");
    ASSERT_TRUE(window->SavePlot(path));
    QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    // The plot's size is in logical pixels and the picture's in device pixels, so the ratio keeps
    // this true on scaled screens.
    EXPECT_EQ(picture.size(), window->plot()->size() * window->plot()->devicePixelRatioF());
    for (const views::PlotSeries& series : window->plot()->series()) {
        int pixels = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Only exact matches count; pixels blended with the background by smoothing do
                // not. The limit of 100 is therefore a modest floor for a curve that crosses the
                // plot.
                pixels += picture.pixelColor(x, y).rgb() == series.color.rgb() ? 1 : 0;
            }
        }
        EXPECT_GT(pixels, 100) << series.name.toStdString();
    }
    EXPECT_FALSE(window->SavePlot(folder.filePath("no/such/folder/plot.png")));
    // Exactly one message: the failed save reports itself, and the successful one before it said
    // nothing.
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("cannot be saved"), std::string::npos);
}

// The SVG drawing is well-formed XML (xmllint) and holds each curve as a path of its colour:
// as many points as the series has, each the series' point under one mapping of the axes
// (logarithmic in frequency, linear in dB), inside the plot's area.
TEST_F(LibraryWindowTest, ThePlotIsSavedAsAnSvgDrawingOfBothCurves) {
    const auto window = Open();
    window->Choose({flat, sloped});
    const QString path = folder.filePath("plot.svg");
    ASSERT_TRUE(window->SavePlot(path));
    QProcess lint;
    lint.start("xmllint", {"--noout", path});
    // Also false when xmllint cannot be started, so a machine without it fails this test and does
    // not skip it.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    // Each path's points under the stroke colour of the group it stands in.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&file);
    // A stack of the open groups' strokes: pushed at each start tag, popped at its end tag, so the
    // top belongs to the innermost group around a path. Paths outside any group are passed over.
    std::vector<QString> strokes;
    std::vector<std::pair<QString, std::vector<QPointF>>> paths;
    while (!svg.atEnd()) {
        svg.readNext();
        if (svg.isStartElement() && svg.name() == QLatin1String("g")) {
            strokes.push_back(svg.attributes().value("stroke").toString());
        } else if (svg.isEndElement() && svg.name() == QLatin1String("g")) {
            strokes.pop_back();
        } else if (svg.isStartElement() && svg.name() == QLatin1String("path") && !strokes.empty()) {
            std::vector<QPointF> points;
            for (const QString& step :
                 svg.attributes().value("d").toString().split(' ', Qt::SkipEmptyParts)) {
                // Each step is a command letter followed by its coordinates: "L12.5,30" loses the
                // letter and splits into 12.5 and 30. A step without a coordinate pair is skipped.
                const QStringList xy = step.mid(1).split(',');
                if (xy.size() == 2) {
                    points.emplace_back(xy[0].toDouble(), xy[1].toDouble());
                }
            }
            paths.emplace_back(strokes.back(), points);
        }
    }
    ASSERT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    const QRectF area = window->plot()->plotArea();
    ASSERT_EQ(window->plot()->series().size(), 2U);
    for (const views::PlotSeries& series : window->plot()->series()) {
        SCOPED_TRACE(series.name.toStdString());
        // Colour alone could also match another line drawn in the same colour, so the path must
        // have the series' number of points too.
        const auto found = std::find_if(paths.begin(), paths.end(), [&](const auto& p) {
            return p.first == series.color.name() && p.second.size() == series.points.size();
        });
        ASSERT_NE(found, paths.end());
        const std::vector<QPointF>& drawn = found->second;
        const std::vector<QPointF>& points = series.points;
        // The mapping from the first and last points; the flat curve's y from the sloped one's.
        const double xScale =
            (drawn.back().x() - drawn.front().x()) / std::log10(points.back().x() / points.front().x());
        // Equal frequency ratios must lie equally far apart: the scale is drawing units per
        // decade, over log10(20480 / 20) = 3.01 decades. The tolerance of 0.05 leaves room for
        // rounded coordinates in the file.
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(drawn[i].x(),
                        drawn.front().x() + xScale * std::log10(points[i].x() / points.front().x()), 0.05);
            EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn[i])) << i;
        }
        // The flat curve starts and ends at the same gain, and the scale below would divide by
        // zero. For that curve only a constant height is checked.
        if (points.front().y() != points.back().y()) {
            const double yScale =
                (drawn.back().y() - drawn.front().y()) / (points.back().y() - points.front().y());
            EXPECT_LT(yScale, 0.0);  // up is more
            for (std::size_t i = 0; i < points.size(); ++i) {
                EXPECT_NEAR(drawn[i].y(), drawn.front().y() + yScale * (points[i].y() - points.front().y()),
                            0.05);
            }
        } else {
            for (const QPointF& p : drawn) {
                EXPECT_NEAR(p.y(), drawn.front().y(), 0.05);
            }
        }
    }
    EXPECT_FALSE(window->SavePlot(folder.filePath("no/such/folder/plot.svg")));
}

TEST_F(LibraryWindowTest, ALibraryThatCannotBeOpenedIsSaidAndListsNothing) {
    location = library::ParseLibraryAddress("sqlite:" + folder.filePath("file/under/a/file").toStdString());
    // An ordinary file takes the name that the library's path needs as a folder, so the folders
    // beneath it cannot be created. It must exist before the window opens and tries the location.
    QFile blocker(folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto window = Open();
    EXPECT_TRUE(window->ShownIds().empty());
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("cannot be made"), std::string::npos) << messages.shown[0].text;
    // No expectation follows: the test passes as long as the click is survived with no library
    // open.
    QTest::mouseClick(window->undoButton(), Qt::LeftButton);  // nothing to undo, nothing happens
}

}  // namespace
}  // namespace qm::app
