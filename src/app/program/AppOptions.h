#pragma once
// The options of the program's windowed and headless runs:
//   QuillonMeter [--settings FILE.ini] [--os-major N]
//   QuillonMeter --headless SECONDS [--settings FILE.ini] [--start-current | --start-memory]
//                [--screenshot FILE.png] [--print-pdf FILE.pdf] [--spectrum-screenshot FILE.png]
//                [--show-window] [--serve PORT] [--os-major N] [--bandwidth 20k|22k|40k|80k|full]
//                [--highpass 400] [--weighting none|a|ccir468] [--thdn-reference fundamental|total]
//                [--store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library ADDRESS]]
//   QuillonMeter --check-path [--settings FILE.ini] [--os-major N] [--store [--name NAME] [--dut SERIAL]
//                [--operator NAME] [--notes TEXT] [--library ADDRESS]]

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/faces/StoreOptions.h"
#include "app/plan/PlanOptions.h"
#include "app/sweep/MeasureOptions.h"
#include "app/sweep/SweepOptions.h"
#include "engine/ReadingConventions.h"

namespace qm::app {

enum class StartSignal { kNone, kCurrent, kMemory };

struct AppOptions {
    bool headless = false;
    bool checkPath = false;    // the sound-path check, headless (headless is set with it)
    double seconds = 0.0;      // length of the headless run; 0: until a signal or a quit request
    std::string settingsFile;  // empty: the user's store
    StartSignal start = StartSignal::kNone;
    std::string screenshot;             // empty: none
    std::string printPdf;               // the report of the last readings as a PDF; empty: none
    std::string spectrumScreenshot;     // the spectrum and scope window's picture; empty: none
    bool showWindow = false;            // the headless run's window on the display, not offscreen
    std::optional<int> osMajor;         // overrides the kernel's major version
    std::optional<int> servePort;       // --serve: the local HTTP/JSON interface's port (0: any free)
    std::optional<SweepOptions> sweep;  // --sweep-frequency / --sweep-level: a headless sweep
    std::optional<PlanOptions> plan;    // --run-plan: a test plan, headless
    // The standard readings' band, weighting and THD+N reference given (--headless and the
    // sweeps): they replace the stored ones for the run, which leaves those stored as they were.
    engine::ConventionChoices conventions;
    std::optional<MeasureOptions> measure;  // --measure: a converter figure, headless
    StoreOptions store;                     // --check-path / --headless --store: kept in the library
};

// Parses the arguments after the program name. On an error returns nothing and sets `error`
// to one line saying what is wrong.
std::optional<AppOptions> ParseAppOptions(std::span<const std::string_view> args, std::string& error);

// What --version prints: "QuillonMeter 2.3.1" (the project's version) and the build text, each
// on a line of its own.
std::string VersionText();

// The major number of the running kernel's release ("6.1.0-18-amd64" gives 6); 0 when it
// cannot be read.
int KernelMajorVersion();

}  // namespace qm::app
