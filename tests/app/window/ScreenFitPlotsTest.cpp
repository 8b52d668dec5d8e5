// The windows with plots (the spectrum, the sweeps, the library, the sound-path check) on both
// screens, before, during and after what they show, in both plot themes.

#include "ScreenFitTest.h"

#include <QMouseEvent>
#include <algorithm>
#include <array>

namespace qm::app {
namespace {

TEST_F(ScreenFitTest, SpectrumAndScopeWindow) {
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    w->ShowSignalViewWindow();
    Run(w.get(), 2 * 19);
    w->signalViewWindow()->Refresh();
    ExpectFits(*w->signalViewWindow(), "spectrum-window");
    // The cursor by the keys on the tone's column: the readout reads both traces there.
    views::FrequencyPlot& plot = w->signalViewWindow()->spectrumPlot();
    plot.setFocus();
    QTest::keyClick(&plot, Qt::Key_Home);
    while (plot.cursorX() < plot.FrequencyToX(1000.0) - 0.5) {
        QTest::keyClick(&plot, Qt::Key_Right);
    }
    EXPECT_TRUE(plot.readoutText().contains("L ") && plot.readoutText().contains("R "))
        << plot.readoutText().toStdString();
    ExpectFits(*w->signalViewWindow(), "spectrum-window-cursor");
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
            // Room above it for a title bar as high as the main window's (the frame every
            // window of the program gets), whether or not its own frame is known yet.
            const int title = w->geometry().top() - w->frameGeometry().top();
            EXPECT_GE(sweep->geometry().top() - area.top(), title)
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

// A level sweep's plots after the sweep, in each theme: the channels' curves in the colours of
// the theme shown, as shown and as saved, apart in colour and marker; the cursor at the middle
// by the mouse and at the first point by the keys, reading the rows measured there.
TEST_F(ScreenFitTest, SweepPlotsCursorAndChannelColoursInBothThemes) {
    auto w = Open(audio::ParseLoopbackModel("6,-70,-90,-110,100,5000,-10"));
    w->show();
    auto& sweep = w->ShowMeasurementSweepWindow(SweepKind::kLevel);
    sweep.findChild<QLineEdit*>("txtSweepFrom")->setText("-40");
    sweep.findChild<QLineEdit*>("txtSweepStep")->setText("8");
    sweep.findChild<QPushButton*>("cmdSweepStart")->click();
    auto* stop = sweep.findChild<QPushButton*>("cmdSweepStop");
    for (int i = 0; i < 3000 && stop->isEnabled(); ++i) {
        Run(1);
    }
    ASSERT_FALSE(stop->isEnabled());
    ASSERT_GE(sweep.rows().size(), 4U);
    auto* plot = sweep.findChild<views::SweepPlot*>("picDistortion");
    for (const char* name : {"picDistortion", "picFundamental"}) {
        for (const views::PlotSeries& s : sweep.findChild<views::SweepPlot*>(name)->series()) {
            ASSERT_TRUE(s.channel == 0 || s.channel == 1) << s.name.toStdString();
            EXPECT_EQ(s.marker, s.channel == 0 ? views::PlotMarker::kCircle : views::PlotMarker::kSquare);
        }
    }
    const QTemporaryDir folder;
    auto* item = w->findChild<QAction*>("mnuDarkPlots");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (views::DarkPlots() != dark) {
            item->trigger();
        }
        views::SetDarkPlots(!dark);
        const std::array<QColor, 2> other{views::SeriesColor(0, 0), views::SeriesColor(1, 0)};
        views::SetDarkPlots(dark);
        const std::array<QColor, 2> wanted{views::SeriesColor(0, 0), views::SeriesColor(1, 0)};
        EXPECT_NE(wanted[0].rgb(), wanted[1].rgb());

        // The mouse at the plot's middle: the cursor at the points' place nearest it (the axis
        // is linear from the first point's level to the last's).
        const std::vector<double> places = plot->CursorPlaces();
        ASSERT_GE(places.size(), 4U);
        const QRectF area = plot->plotArea();
        const auto moveTo = [plot](QPoint at) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
        };
        moveTo(QPoint(1, 1));  // outside the plot's area: no cursor
        EXPECT_TRUE(std::isnan(plot->cursorX()));
        moveTo(area.center().toPoint());
        const double middle = places.front() + (places.back() - places.front()) *
                                                   (area.center().toPoint().x() - area.left()) / area.width();
        const double nearest = *std::min_element(places.begin(), places.end(), [&](double a, double b) {
            return std::abs(a - middle) < std::abs(b - middle);
        });
        EXPECT_DOUBLE_EQ(plot->cursorX(), nearest);
        ExpectFits(sweep, std::string("frmLevelSweep-cursor-") + (dark ? "dark" : "light"));

        // The keys: Home to the first point, whose rows the readout reads.
        plot->setFocus();
        QTest::keyClick(plot, Qt::Key_Home);
        ASSERT_DOUBLE_EQ(plot->cursorX(), places.front());
        for (const measure::SweepRow& row : sweep.rows()) {
            if (row.point.levelDbfs != places.front()) {
                continue;
            }
            const QString name = row.channel == 0 ? "THD left  " : "THD right  ";
            const auto line = std::find_if(plot->readoutLines().begin(), plot->readoutLines().end(),
                                           [&](const QString& l) { return l.startsWith(name); });
            ASSERT_NE(line, plot->readoutLines().end()) << name.toStdString();
            const double read = line->mid(name.size()).section(' ', 0, 0).toDouble();
            EXPECT_NEAR(read, row.readings.thdPercent, 5e-4 * row.readings.thdPercent) << line->toStdString();
        }

        // Saved as shown: the channels' colours of this theme in the plot, none of the other's.
        const QString png = folder.filePath(dark ? "dark.png" : "light.png");
        ASSERT_TRUE(sweep.SavePictureTo(png.toStdString()));
        const QImage saved(png);
        const double dpr = sweep.devicePixelRatioF();
        const QRect inSaved(
            ((QPointF(plot->mapTo(&sweep, area.topLeft().toPoint())) + QPointF(2, 2)) * dpr).toPoint(),
            ((area.size() - QSizeF(4, 4)) * dpr).toSize());
        for (std::size_t c = 0; c < 2; ++c) {
            int mine = 0;
            int others = 0;
            for (int y = inSaved.top(); y <= inSaved.bottom(); ++y) {
                for (int x = inSaved.left(); x <= inSaved.right(); ++x) {
                    const QRgb pixel = saved.pixel(x, y) | 0xFF000000U;
                    mine += pixel == wanted[c].rgb() ? 1 : 0;
                    others += pixel == other[c].rgb() ? 1 : 0;
                }
            }
            EXPECT_GT(mine, 10) << "channel " << c;
            EXPECT_EQ(others, 0) << "channel " << c;
        }
    }
    item->trigger();  // light again for the tests after
    EXPECT_FALSE(views::DarkPlots());
    w->close();
}

}  // namespace
}  // namespace qm::app
