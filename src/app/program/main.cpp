/*
 * Starts the program and picks what it does from the first argument. The environment is repaired
 * first, then one face runs to its end and hands back an exit code; arguments that match no
 * special mode are parsed as options of the ordinary application. The faces return instead of
 * ending the process, because main passes their code through a last check of standard output,
 * which can turn a success into a failure.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/faces/CommandLine.h"
#include "app/faces/PlanWisdom.h"
#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "app/program/LibraryCommand.h"
#include "app/program/MeasureFace.h"
#include "app/program/MeasurementSweepFace.h"
#include "app/program/PlanCommand.h"
#include "app/window/HelpPages.h"
#include "audio/SoundReport.h"
#include "common/ConsoleMessage.h"
#include "common/OptionParser.h"
#include "settings/QtSettingsStore.h"

namespace {

// --help: the synopses on standard output, where a reader (a pager, a script) expects them.
void PrintUsage() {
    // One text joined from many literals: a piece without \n at its end runs on into the next, as
    // "[--library " does into "ADDRESS]]". Being written with fputs, it may hold a percent sign
    // without escaping.
    std::fputs(
        "Usage:\n"
        "  QuillonMeter [--settings FILE.ini] [--serve PORT] [--os-major N]\n"
        "  QuillonMeter --headless SECONDS [--settings FILE.ini] [--start-current | --start-memory]\n"
        "               [--screenshot FILE.png] [--print-pdf FILE.pdf] [--spectrum-screenshot FILE.png]\n"
        "               [--show-window] [--serve PORT] [--os-major N] [--bandwidth 20k|22k|40k|80k|full]\n"
        "               [--highpass 400] [--weighting none|a|ccir468] [--thdn-reference fundamental|total]\n"
        "               [--store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT]\n"
        "               [--library ADDRESS]]\n"
        "  QuillonMeter --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav]\n"
        "               [--spectrum OUT.csv] [--input-volts V [--load OHMS]] [--imd smpte|din|ccif]\n"
        "               [--bandwidth 20k|22k|40k|80k|full] [--highpass 400] [--weighting none|a|ccir468]\n"
        "               [--thdn-reference fundamental|total]\n"
        "  QuillonMeter --generate OUT.wav|OUT.flac --rate HZ --seconds S --tone TONE [--tone TONE ...]\n"
        "               [--level DBFS] [--format 16|24|32f] [--dither]\n"
        "  QuillonMeter --check-path [--settings FILE.ini] [--os-major N]\n"
        "               [--store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library "
        "ADDRESS]]\n"
        "  QuillonMeter --sweep-frequency OUT.csv [--method stepped|swept] [--from HZ] [--to HZ]\n"
        "               [--points-per-octave N | --seconds S] [--level DBFS] [--response OUT.csv]\n"
        "               [--settings FILE.ini] [--os-major N] [--bandwidth 20k|22k|40k|80k|full]\n"
        "               [--highpass 400] [--weighting none|a|ccir468] [--thdn-reference fundamental|total]\n"
        "               [--store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library "
        "ADDRESS]]\n"
        "  QuillonMeter --sweep-level OUT.csv [--frequency HZ | --imd smpte|din|ccif] [--from DBFS]\n"
        "               [--to DBFS] [--step DB] [--settings FILE.ini] [--os-major N]\n"
        "               [--bandwidth 20k|22k|40k|80k|full] [--highpass 400] [--weighting none|a|ccir468]\n"
        "               [--thdn-reference fundamental|total]\n"
        "               [--store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library "
        "ADDRESS]]\n"
        "  QuillonMeter --measure dynamic-range|idle-noise|crosstalk|channel-match|linearity\n"
        "               [--output OUT.csv] [--settings FILE.ini] [--os-major N]\n"
        "  QuillonMeter --run-plan PLAN.json [--junit OUT.xml] [--report OUT.pdf] [--settings FILE.ini]\n"
        "               [--dut SERIAL] [--operator NAME] [--validate] [--os-major N]\n"
        "               [--store [--name NAME] [--notes TEXT] [--library ADDRESS]]\n"
        "  QuillonMeter --measure-plans\n"
        "  QuillonMeter --library-list [--kind KIND] [--since DATE] [--csv] [--library ADDRESS]\n"
        "               [--settings FILE.ini]\n"
        "  QuillonMeter --library-export ID --format csv|frd|wav|png|svg [--table NAME] [--channel "
        "left|right]\n"
        "               [--harmonic N] [--library ADDRESS] [--settings FILE.ini] OUT\n"
        "  QuillonMeter --library-yield PLAN [--since DATE] [--library ADDRESS] [--settings FILE.ini]\n"
        "  QuillonMeter --sound-report FILE\n"
        "  QuillonMeter --version\n"
        "  QuillonMeter --help\n",
        stdout);
}

// The environment every face relies on, made sound before anything reads it: a home folder
// (from the password database when HOME is unset, empty or relative) and no relative XDG
// folder, which the XDG rules call invalid.
void PrepareEnvironment() {
    const char* home = std::getenv("HOME");
    // Looking at the first character covers an empty value too, since it is then the closing zero
    // and not a slash.
    if (home == nullptr || home[0] != '/') {
        const std::string found = qm::settings::QtSettingsStore::HomeFolder();
        if (!found.empty()) {
            // The 1 lets setenv replace an existing value; with 0 an empty or relative HOME would
            // be kept. When no home folder was found, HOME stays as it was.
            setenv("HOME", found.c_str(), 1);
        }
    }
    // Changing the environment must not overlap with another thread reading it, so this belongs
    // before any face starts.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "XDG_DESKTOP_DIR"}) {
        const char* value = std::getenv(name);
        // Removed, not corrected: readers then fall back to the default for an unset variable. An
        // empty value also goes, as its first character is not a slash.
        if (value != nullptr && value[0] != '/') {
            unsetenv(name);
        }
    }
}

// Standard output is where the faces' results go: a run whose results could not all be
// written there (a full disk, /dev/full, a closed pipe) has failed, whatever else it did.
int WithStandardOutputChecked(int exitCode) {
    // Short output may still sit in the buffer, so a full disk can show up only at this flush.
    // Without it the error test below could pass although nothing had been written.
    const bool flushed = std::fflush(stdout) == 0;
    // Saved at once, because the calls that follow may change errno.
    const int error = errno;
    // The stream's error flag remembers an earlier write that failed, even when the last flush
    // succeeds. In that case errno no longer tells the cause, hence the general wording in the
    // message.
    if (flushed && std::ferror(stdout) == 0) {
        return exitCode;
    }
    qm::PrintMessage(std::string("the results cannot be written to standard output (") +
                     (flushed ? "a write to it failed" : std::strerror(error)) + ")");
    // Only a success is changed: 0 becomes 2, while a code that already reports a failure is kept,
    // so the face's own reason is not hidden.
    return exitCode == 0 ? 2 : exitCode;
}

// Only the first argument chooses a face. A mode's word further back is not looked for here and
// reaches the parser of the face that was chosen, so "--settings X --analyze F" goes to
// ParseAppOptions.
int RunFace(int argc, char** argv) {
    // A file-size limit makes a write fail with EFBIG, reported like a full disk, instead of
    // ending the process in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    PrepareEnvironment();
    // Skips the program's name. The views point into argv's strings without copying them, which
    // holds because those live as long as the process.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // The test for an empty list has to come first here and in each test below: front() on an
    // empty vector is undefined.
    if (!args.empty() && args.front() == "--analyze") {
        return qm::app::RunAnalyzeCommand(args);
    }
    if (!args.empty() && args.front() == "--measure-plans") {
        return qm::app::RunMeasurePlansCommand(args);
    }
    if (!args.empty() && args.front() == "--sound-report") {
        return qm::audio::RunSoundReport(args);
    }
    if (!args.empty() && (args.front() == "--sweep-frequency" || args.front() == "--sweep-level")) {
        return qm::app::RunSweepCommand(argc, argv, args);
    }
    // Compares the whole word, so "--measure-plans" does not match here and the order of the two
    // tests does not matter.
    if (!args.empty() && args.front() == "--measure") {
        return qm::app::RunMeasureCommand(argc, argv, args);
    }
    if (!args.empty() && args.front() == "--run-plan") {
        return qm::app::RunPlanCommand(argc, argv, args);
    }
    if (!args.empty() && (args.front() == "--library-list" || args.front() == "--library-export" ||
                          args.front() == "--library-yield")) {
        return qm::app::RunLibraryCommand(argc, argv, args);
    }
    if (!args.empty() && args.front() == "--generate") {
        return qm::app::RunGenerateCommand(args);
    }
    // Must stand before the two blocks that answer these options, which do not look at further
    // arguments. "--version now" is refused with a message naming "now" and exit code 2, where it
    // would otherwise print the version and succeed.
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h" || args.front() == "--version") &&
        args.size() > 1) {
        qm::PrintMessage(qm::UnknownArgument(args[1], args.front()) + std::string(qm::kHelpHint));
        return 2;
    }
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        PrintUsage();
        // Goes through the same stdio stream as the usage text, so it follows it in order. The
        // temporary string behind c_str() lives until the end of this statement, long enough for
        // printf.
        std::printf("Help pages: %s/index.html\n", qm::app::HelpFolder().toStdString().c_str());
        return 0;
    }
    if (!args.empty() && args.front() == "--version") {
        std::fputs(qm::app::VersionText().c_str(), stdout);
        return 0;
    }
    std::string error;
    // An empty argument list arrives here as well, so a plain start of the program is parsed like
    // any other set of options. On failure the parser leaves its reason in `error`, and the help
    // hint is added to it.
    const auto options = qm::app::ParseAppOptions(args, error);
    if (!options) {
        qm::PrintMessage(error + std::string(qm::kHelpHint));
        return 2;
    }
    return qm::app::RunApplication(argc, argv, *options);
}

}  // namespace

int main(int argc, char** argv) {
    // RunFace has returned before the check begins, so what the face printed, including text still
    // in the buffer, is covered by it.
    return WithStandardOutputChecked(RunFace(argc, argv));
}
