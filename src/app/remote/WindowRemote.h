#pragma once
// The remote interface's answers, taken from the main window as it is: its devices, its
// generator page (set as a person sets it), its sweep session and its sound-path check, the
// readings of its latest published cycle. Owns the server while it listens. Window thread.

#include <QObject>
#include <deque>
#include <memory>
#include <string>

#include "app/remote/RemoteServer.h"
#include "measure/SweepRun.h"

namespace qm::app {

class frmMain;
class PathCheckController;

class WindowRemote : public QObject, public RemoteHandler {
  public:
    // Sweeps whose rows are kept for GET sweeps/{id}, the newest.
    static constexpr std::size_t kKeptSweeps = 16;

    explicit WindowRemote(frmMain& window, QObject* parent = nullptr);
    ~WindowRemote() override;

    // Writes a new token file, then listens at `port` (0: a free one). False with `error`
    // (one line) when either fails; nothing listens then.
    bool Start(quint16 port, std::string& error);
    // Stops listening (the open connections close) and removes the token file.
    void Stop();
    bool listening() const { return server_ != nullptr; }
    quint16 port() const;
    // Where it listens, as URLs: 127.0.0.1, and ::1 unless the machine has no IPv6 loopback.
    std::string addresses() const;
    const std::string& tokenPath() const { return tokenPath_; }

    RemoteReply Status() override;
    RemoteReply Readings() override;
    RemoteReply Spectrum() override;
    RemoteReply PutGenerator(const measure::GeneratorRequest& request) override;
    RemoteReply PostSweep(const measure::SweepRequest& request) override;
    RemoteReply GetSweep(const std::string& id) override;
    RemoteReply DeleteSweep(const std::string& id) override;
    void CheckPath(std::function<void(const RemoteReply&)> answer) override;
    RemoteReply Quit() override;

  private:
    struct Sweep {
        std::string id;
        std::string kind;  // "frequency" or "level"
        std::string state = "running";
        std::size_t pointsTotal = 0;
        std::vector<measure::SweepRow> rows;
    };
    Sweep* FindSweep(const std::string& id);
    std::string SweepJson(const Sweep& sweep) const;
    void CycleEnded(std::int64_t block);

    frmMain& window_;
    std::unique_ptr<RemoteServer> server_;
    std::string tokenPath_;
    int observer_ = 0;
    std::string latest_;  // the latest published cycle's line; empty before the first
    std::deque<Sweep> sweeps_;
    std::string runningSweep_;  // the id of ours that runs; empty when none
    int nextSweep_ = 1;
    PathCheckController* check_ = nullptr;
};

}  // namespace qm::app
