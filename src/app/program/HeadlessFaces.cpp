#include "app/program/HeadlessFaces.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/faces/ReadingsJson.h"
#include "app/pathcheck/PathCheckCommand.h"
#include "app/plan/PlanFace.h"
#include "app/program/LibraryStoring.h"
#include "app/program/MeasureFace.h"
#include "app/program/MeasurementSweepFace.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/PrintCommand.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "library/DataTable.h"
#include "measure/SweepCsv.h"
#include "plans/PlanResults.h"
#include "plans/PlanValues.h"
#include "report/PdfReport.h"
#include "report/ReportLines.h"

namespace qm::app {

namespace {

// Writes the window's picture as a PNG file; false (with a line on standard error) when the
// file cannot be written.
bool SaveScreenshot(QWidget& window, const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!window.grab().save(&buffer, "PNG")) {
        PrintMessage("the screenshot " + path + " cannot be made");
        return false;
    }
    try {
        SafeFileWriter file(path);
        file.Write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        file.Commit();
    } catch (const SafeFileError& e) {
        PrintMessage("the screenshot " + path + " cannot be written: " + e.reason());
        return false;
    }
    return true;
}

// The spectrum and scope window's picture, laid out at its default size and painted off
// screen, with the latest blocks shown.
bool SaveSpectrumScreenshot(frmMain& window, const std::string& path, bool keepOpen) {
    SignalViewWindow* spectrum = window.signalViewWindow();
    if (spectrum == nullptr) {
        PrintMessage("the screenshot " + path + " cannot be made");
        return false;
    }
    spectrum->resize(spectrum->sizeHint());
    spectrum->Refresh();
    const bool saved = SaveScreenshot(*spectrum, path);
    if (!keepOpen) {
        spectrum->close();
    }
    return saved;
}

// The plan's run as one measurement, with each step under it: its JSON line as the run printed
// it, a sweep's rows as a table.
bool StorePlanRun(LibraryStoring& storing, frmMain& window, const PlanOptions& options,
                  const measure::PlanRunResult& result) {
    QJsonObject plan;
    plan.insert(QStringLiteral("file"), QString::fromStdString(options.planFile));
    plan.insert(QStringLiteral("name"), QString::fromStdString(result.planName));
    plan.insert(QStringLiteral("started_at"), QString::fromStdString(result.startedAt));
    QJsonObject extra;
    extra.insert(QStringLiteral("plan"), plan);
    library::Measurement run = storing.Make(library::MeasurementKind::kPlanRun, window, extra);
    if (run.name.empty()) {
        run.name = result.planName;
    }
    run.passed = result.passed();
    QJsonArray lines;
    std::vector<library::Measurement> steps;
    for (const measure::StepResult& step : result.steps) {
        const QJsonObject line =
            QJsonDocument::fromJson(QByteArray::fromStdString(measure::StepResultJson(step))).object();
        lines.append(line);
        library::MeasurementKind kind = library::MeasurementKind::kReadings;
        if (step.measure == measure::StepMeasure::kFrequencySweep) {
            kind = library::MeasurementKind::kFrequencySweep;
        } else if (step.measure == measure::StepMeasure::kLevelSweep) {
            kind = library::MeasurementKind::kLevelSweep;
        } else if (step.measure == measure::StepMeasure::kPathCheck) {
            kind = library::MeasurementKind::kPathCheck;
        }
        library::Measurement m = storing.Make(kind, window, extra);
        m.name = step.name;
        m.passed = step.passed();
        m.data.insert(QStringLiteral("step"), line);
        if (!step.rows.empty()) {
            library::AddTable(m.data, library::TableFromCsv(
                                          "sweep", measure::SweepCsv(step.rows, window.inputCalibration())));
            if (kind == library::MeasurementKind::kFrequencySweep) {
                library::AddTable(
                    m.data, library::TableFromCsv(
                                "response", measure::ResponseCsv(measure::StepResponseRows(step.rows))));
            }
        }
        steps.push_back(std::move(m));
    }
    run.data.insert(QStringLiteral("steps"), lines);
    return storing.StoreWithSteps(run, steps);
}

// A published cycle's standard readings as a plan's readings step keeps them (the step's line
// with its values), with the readings line the run printed for it.
library::Measurement ReadingsMeasurement(const LibraryStoring& storing, frmMain& window,
                                         const session::CycleSnapshot& cycle, const std::string& line) {
    measure::StepResult step;
    step.name = "readings";
    step.measure = measure::StepMeasure::kReadings;
    step.values = measure::StandardReadingValues(cycle.channels[0].readings, cycle.channels[1].readings);
    library::Measurement m = storing.Make(library::MeasurementKind::kReadings, window);
    if (m.name.empty()) {
        m.name = step.name;
    }
    m.data.insert(QStringLiteral("step"),
                  QJsonDocument::fromJson(QByteArray::fromStdString(measure::StepResultJson(step))).object());
    m.data.insert(QStringLiteral("readings"),
                  QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return m;
}

}  // namespace

int RunMeasurementSweepFace(frmMain& window, const SweepOptions& sweep,
                            const settings::SettingsStore* store) {
    MeasurementSweepFace face(window, sweep, store);
    QTimer::singleShot(0, &window, [&face] { face.Start(); });
    QApplication::exec();
    return face.exitCode();
}

int RunMeasureFace(frmMain& window, const MeasureOptions& measure) {
    MeasureFace face(window, measure);
    QTimer::singleShot(0, &window, [&face] { face.Start(); });
    QApplication::exec();
    return face.exitCode();
}

int RunPlanFace(frmMain& window, const PlanOptions& plan, std::function<void()>& soundCardFailed,
                const settings::SettingsStore* store) {
    PlanFace face(window, plan);
    LibraryStoring storing(plan.store, store);
    if (storing.wanted()) {
        face.SetKeeper([&](const measure::PlanRunResult& result) {
            return StorePlanRun(storing, window, plan, result);
        });
    }
    soundCardFailed = [&face] { face.SoundCardFailed(); };
    bool refused = false;  // the library cannot be opened: nothing runs
    QTimer::singleShot(0, &window, [&] {
        if (!storing.Open()) {
            refused = true;
            window.close();
            return;
        }
        face.Start();
    });
    QApplication::exec();
    soundCardFailed = nullptr;
    return refused ? 2 : face.exitCode();
}

int RunPathCheckFace(frmMain& window, const StoreOptions& storeOptions,
                     const settings::SettingsStore* store) {
    int checkExitCode = 1;  // 0 once the check ran
    LibraryStoring storing(storeOptions, store);
    // The check kept as it was printed, with its findings as a one-row table too.
    const auto keep = [&](const std::string& json) {
        const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        library::Measurement m = storing.Make(library::MeasurementKind::kPathCheck, window);
        m.data.insert(QStringLiteral("result"), result);
        library::AddTable(m.data, library::TableFromObject("check", result));
        return storing.Store(m) ? 0 : 2;
    };
    QTimer::singleShot(0, &window, [&] {
        const auto done = [&](int exitCode) {
            checkExitCode = exitCode;
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        };
        if (!storing.Open()) {  // before the check: a library that cannot be written ends it now
            done(2);
            return;
        }
        StartHeadlessPathCheck(window, done,
                               storing.wanted() ? std::function<int(const std::string&)>(keep) : nullptr);
    });
    QApplication::exec();
    return checkExitCode;
}

int RunTimedFace(frmMain& window, const AppOptions& options, const PrintCommand& printCommand,
                 const settings::SettingsStore* store) {
    LibraryStoring storing(options.store, store);
    if (!storing.Open()) {
        return 2;  // a library that cannot be written ends the run before it measures
    }
    std::optional<library::Measurement> lastReadings;  // the last printed line's, for --store
    bool storeFailed = false;
    bool screenshotFailed = false;
    bool reportFailed = false;     // --print-pdf could not write its file: exit code 2
    bool reportAfterLine = false;  // the end waits for the line of the next published cycle
    // The report of the readings on screen, written before the shutdown changes anything.
    bool outputsWritten = false;  // the run's end made (or tried) its files
    const auto printPdfAndClose = [&] {
        reportAfterLine = false;
        outputsWritten = true;
        std::string error;
        if (!options.printPdf.empty() &&
            !report::WritePdfReport(options.printPdf, printCommand.readings(), report::TodayText(), error)) {
            PrintMessage("cannot write the report: " + error);
            reportFailed = true;
        }
        if (storing.wanted()) {
            if (!lastReadings) {
                PrintMessage("no readings were published to store");
                storeFailed = true;
            } else if (!storing.Store(*lastReadings)) {
                storeFailed = true;
            }
        }
        window.close();
    };
    window.blockBus().Subscribe(session::BlockStage::kCycleFaces, [&](const session::BusBlock&) {
        // The cycle's snapshot, taken by the window as the bus's first cycle stage.
        const std::string line = ReadingsJson(window.lastCycle());
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (storing.wanted()) {
            lastReadings = ReadingsMeasurement(storing, window, window.lastCycle(), line);
        }
        if (reportAfterLine) {
            QTimer::singleShot(0, &window, printPdfAndClose);  // out of the capture notification
        }
    });
    if (options.start != StartSignal::kNone) {
        QTimer::singleShot(0, &window, [&window, &options] {
            const bool current = options.start == StartSignal::kCurrent;
            if (!window.PressStart(current)) {
                std::fputs(current ? "QuillonMeter: Start Current is not available now\n"
                                   : "QuillonMeter: Start Memory needs a selected stored signal\n",
                           stderr);
            }
        });
    }
    // The spectrum window's picture needs the window open through the run; it goes back to
    // closed at the end unless it was open when the run started.
    const bool spectrumWasOpen = window.signalViewWindow() != nullptr;
    if (!options.spectrumScreenshot.empty()) {
        window.ShowSignalViewWindow();
    }
    // --headless 0 runs until a signal or a quit request closes the window.
    const auto end = [&, spectrumWasOpen] {
        if (!options.screenshot.empty() && !SaveScreenshot(window, options.screenshot)) {
            screenshotFailed = true;
        }
        if (!options.spectrumScreenshot.empty() &&
            !SaveSpectrumScreenshot(window, options.spectrumScreenshot, spectrumWasOpen)) {
            screenshotFailed = true;
        }
        // The report waits for the next published cycle (at most 19 blocks), so that it shows
        // what the run's last line shows.
        if (!options.printPdf.empty()) {
            reportAfterLine = true;
            QTimer::singleShot(3000, &window, [&] {
                if (reportAfterLine) {
                    printPdfAndClose();  // no cycle came
                }
            });
            return;
        }
        printPdfAndClose();
    };
    if (options.seconds > 0.0) {
        QTimer::singleShot(static_cast<int>(options.seconds * 1000.0), &window, end);
    }
    const int exitCode = QApplication::exec();
    if (!outputsWritten &&
        !(options.screenshot.empty() && options.spectrumScreenshot.empty() && options.printPdf.empty())) {
        // Stopped (a signal, the window closed) before its end: the files it was to write are
        // not there, as a sweep stopped early writes none.
        PrintMessage("the run was stopped before its end; not every file it was to write is written");
        return 1;
    }
    if (!outputsWritten && storing.wanted()) {
        PrintMessage("the run was stopped before its end; its readings are not stored");
        return 1;
    }
    return screenshotFailed || reportFailed || storeFailed ? 2 : exitCode;
}

}  // namespace qm::app
