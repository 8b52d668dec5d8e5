#pragma once
// The remote interface's answers, taken from the main window as it is: its devices, its
// instrument session (the generator, who uses the instrument), its sweep session and its sound-path check,
// the readings and the spectrum of its latest published cycle. Owns the server while it listens. Window
// thread.

#include <QObject>
#include <deque>
#include <memory>
#include <string>

#include "app/remote/LibraryAnswers.h"
#include "app/remote/RemoteServer.h"
#include "measure/SweepRun.h"
#include "session/CycleBinPowers.h"

namespace qm::app {

class frmMain;
class PathCheckController;

class WindowRemote : public QObject, public RemoteHandler {
  public:
    // Sweeps whose rows are kept for GET sweeps/{id}, the newest.
    static constexpr std::size_t kKeptSweeps = 16;
    // Readings kept for GET readings?after=BLOCK, the newest (about a minute at 48000 Hz).
    static constexpr std::size_t kKeptReadings = 64;

    explicit WindowRemote(frmMain& window, QObject* parent = nullptr);
    ~WindowRemote() override;

    // Listens at `port` (0: a free one), then writes a new token file and the discovery file
    // beside it. False with `error` (one line) when any fails; nothing listens then.
    bool Start(quint16 port, std::string& error);
    // Stops listening (the open connections close) and removes the token and discovery files.
    void Stop();
    bool listening() const { return server_ != nullptr; }
    quint16 port() const;
    // Where it listens, as URLs: 127.0.0.1, and ::1 unless the machine has no IPv6 loopback.
    std::string addresses() const;
    const std::string& tokenPath() const { return tokenPath_; }
    // The measurement library the server answers from (GET measurements...), from the next
    // Start on.
    void SetLibrary(LibraryAnswers::Where where, LibraryAnswers::Plotter plotter);

    // What GET spectrum answers from: the spectrum of the latest published cycle since Start.
    const session::CycleBinPowers& spectrum() const { return spectrum_; }

    RemoteReply Status() override;
    RemoteReply Readings() override;
    void FreshReadings(std::int64_t afterBlock, double waitSeconds, RemoteAnswer answer) override;
    void Measure(const MeasureRequest& request, RemoteAnswer answer) override;
    RemoteReply Spectrum() override;
    RemoteReply PutGenerator(const measure::GeneratorRequest& request) override;
    RemoteReply GetMemory() override;
    RemoteReply DeleteMemory() override;
    RemoteReply PostSweep(const measure::SweepRequest& request) override;
    RemoteReply ListSweeps() override;
    RemoteReply GetSweep(const std::string& id, std::size_t sincePoint, bool csv) override;
    RemoteReply DeleteSweep(const std::string& id) override;
    RemoteReply PostFigure(measure::Figure figure) override;
    RemoteReply GetFigure(const std::string& id) override;
    RemoteReply DeleteFigure(const std::string& id) override;
    void CheckPath(RemoteAnswer answer) override;
    RemoteReply Quit() override;

  private:
    struct Sweep {
        std::string id;
        std::string kind;  // "frequency" or "level"
        std::string state = "running";
        std::size_t pointsTotal = 0;
        std::vector<measure::SweepRow> rows;
    };
    // A reading made, as its line, with the blocks it spans.
    struct Kept {
        std::int64_t made = 0;  // the feed's count of readings made
        std::int64_t firstBlock = 0;
        bool settled = false;
        std::string line;
    };
    // A request waiting for a settled reading whose span begins after `afterBlock`; answered
    // with the line, or with `wrap` of it.
    struct Waiter {
        int id = 0;
        std::int64_t afterBlock = 0;
        RemoteAnswer answer;
        std::function<std::string(const std::string& line)> wrap;
    };
    struct FigureMeasurement {
        std::string id;
        measure::Figure figure = measure::Figure::kDynamicRange;
        std::string state = "running";
        std::string error;   // why it did not complete
        std::string result;  // the figure's JSON once completed; empty before
    };
    Sweep* FindSweep(const std::string& id);
    std::string SweepJson(const Sweep& sweep, std::size_t sincePoint, bool rows) const;
    FigureMeasurement* FindFigure(const std::string& id);
    std::string FigureStateJson(const FigureMeasurement& figure) const;
    void CycleEnded(std::int64_t block);
    const Kept* FirstSettledAfter(std::int64_t afterBlock) const;
    void Wait(Waiter waiter, double seconds, const std::string& timeoutMessage);
    void SweepProgress(const Sweep& sweep);

    frmMain& window_;
    std::unique_ptr<LibraryAnswers> library_;
    std::unique_ptr<RemoteServer> server_;
    std::string tokenPath_;
    std::string discoveryPath_;
    int observer_ = 0;
    std::string latest_;                // the latest published cycle's line; empty before the first
    std::deque<Kept> kept_;             // the latest readings made, oldest first
    session::CycleBinPowers spectrum_;  // of the latest published cycle
    std::vector<Waiter> waiters_;
    int nextWaiter_ = 1;
    std::string instance_;  // new at every start: ids of an earlier run are not taken for this one's
    std::deque<Sweep> sweeps_;
    std::string runningSweep_;  // the id of ours that runs; empty when none
    int nextSweep_ = 1;
    std::deque<FigureMeasurement> figures_;  // the newest kKeptSweeps
    std::string runningFigure_;              // the id of ours that runs; empty when none
    int nextFigure_ = 1;
    PathCheckController* check_ = nullptr;
};

}  // namespace qm::app
