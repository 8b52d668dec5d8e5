#pragma once
// A CUPS scheduler of the test's own: cupsd in the foreground with its configuration, spool
// and socket in a temporary folder, and raw queues whose jobs stay in the spool to be read
// back. The environment (CUPS_SERVER, CUPS_SERVERROOT, HOME) points libcups, Qt's printing
// and the lp tools at it, so the machine's own print system is never touched. Start before
// anything in the process has used libcups: libcups keeps the server it found.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qm::report::test {

class PrivateCups {
  public:
    ~PrivateCups();

    // False, with `why` set, where cupsd is missing or will not start here.
    bool Start(QString& why);
    // Adds a queue that keeps its jobs; `makeDefault` makes it the server's default.
    bool AddQueue(const QString& name, bool makeDefault);

    // Runs an lp tool (lpstat, lpoptions, ...) against this server; its standard output.
    QString Tool(const QString& program, const QStringList& args) const;
    // Jobs of `queue` that have completed, by number.
    QStringList CompletedJobs(const QString& queue) const;
    // Waits up to `ms` for `count` completed jobs of `queue`; false if they do not come.
    bool WaitForJobs(const QString& queue, int count, int ms) const;
    // The document file of a job in the spool.
    QString JobDocument(const QString& jobId) const;
    // The copies the job asked the printer for (its "copies" attribute; 1 without one).
    int JobCopies(const QString& jobId) const;

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> cupsd_;
};

}  // namespace qm::report::test
