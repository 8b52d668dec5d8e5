/*
 * Starts a cupsd whose files all lie under one temporary folder, then drives it through the lp
 * tools and, for a job's copies, through libcups. Start has to succeed first: it creates the
 * folder that the later path lookups use and sets the environment that both the child processes
 * and libcups read. Queues are added next, and jobs are then found by ids of the form
 * queue-number, from which the queue, the job number and the spool file are derived.
 */
#include "PrivateCups.h"

#include <cups/cups.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdlib>

namespace qm::report::test {

namespace {

bool WriteText(const QString& path, const QString& text) {
    QFile file(path);
    // Sizes are compared in UTF-8 bytes, since a count of characters would differ for text beyond
    // ASCII.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

constexpr const char* kCupsd = "/usr/sbin/cupsd";

}  // namespace

// Waits for cupsd to end before the members go, so the temporary folder is not removed under a
// running scheduler. After a Start that failed before the launch there is no process to stop.
PrivateCups::~PrivateCups() {
    if (cupsd_) {
        cupsd_->terminate();
        if (!cupsd_->waitForFinished(5000)) {
            cupsd_->kill();
            cupsd_->waitForFinished(5000);
        }
    }
}

bool PrivateCups::Start(QString& why) {
    if (!QFileInfo::exists(kCupsd)) {
        why = "cupsd is not installed";
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>();
    const QString root = dir_->path();
    // QTemporaryDir makes a folder for its owner alone; this opens it to 0755, so that processes
    // under another account can reach the socket and the spool.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"spool", "tmp", "cache", "state", "home"}) {
        QDir(root).mkpath(sub);
    }
    const QString socket = root + "/cups.sock";
    // Two settings carry other methods: PreserveJobFiles keeps the documents that JobDocument
    // points to, and FileDevice permits the file: device that AddQueue uses.
    const bool written =
        WriteText(root + "/cupsd.conf",
                  "Listen " + socket +
                      "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                      "PreserveJobFiles Yes\nPreserveJobHistory Yes\n"
                      "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n</Limit>\n</Policy>\n"
                      "<Location />\nOrder allow,deny\nAllow all\n</Location>\n") &&
        WriteText(root + "/cups-files.conf", "ServerRoot " + root + "\nRequestRoot " + root +
                                                 "/spool\nTempDir " + root + "/tmp\nCacheDir " + root +
                                                 "/cache\nStateDir " + root + "/state\nErrorLog " + root +
                                                 "/error_log\nAccessLog " + root + "/access_log\nPageLog " +
                                                 root + "/page_log\nFileDevice Yes\n");
    if (!written) {
        why = "cannot write the configuration";
        return false;
    }
    // Set before cupsd and the tools are started, because a child process takes its environment at
    // its start. A CUPS_SERVER that begins with a slash is read as a socket path.
    setenv("CUPS_SERVER", socket.toLocal8Bit().constData(), 1);
    setenv("CUPS_SERVERROOT", root.toLocal8Bit().constData(), 1);
    setenv("HOME", (root + "/home").toLocal8Bit().constData(), 1);
    // Either variable would name a default destination ahead of the server's own, hiding what
    // AddQueue made the default.
    unsetenv("LPDEST");
    unsetenv("PRINTER");

    cupsd_ = std::make_unique<QProcess>();
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground (-f) cupsd stays this object's direct child, so its state can be watched
    // here and the destructor can end it.
    cupsd_->start(kCupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (cupsd_->state() == QProcess::NotRunning) {
            why = "cupsd ended: " + QString::fromLocal8Bit(cupsd_->readAll()).trimmed();
            return false;
        }
        // The socket is looked for first, which spares an lpstat run while there is nothing to
        // connect to; the file alone does not prove that the scheduler answers.
        if (QFileInfo::exists(socket) && Tool("lpstat", {"-r"}).contains("is running")) {
            return true;
        }
        QThread::msleep(50);
    }
    why = "cupsd did not answer";
    return false;
}

bool PrivateCups::AddQueue(const QString& name, bool makeDefault) {
    QProcess lpadmin;
    // After -p, -E enables the queue and lets it accept jobs; placed before it, the same option
    // would ask for encryption. The device throws the output away, so the spool copy is what can
    // be read back.
    lpadmin.start("lpadmin", {"-p", name, "-E", "-v", "file:///dev/null"});
    if (!lpadmin.waitForFinished(10000) || lpadmin.exitCode() != 0) {
        return false;
    }
    if (makeDefault) {
        lpadmin.start("lpadmin", {"-d", name});
        return lpadmin.waitForFinished(10000) && lpadmin.exitCode() == 0;
    }
    return true;
}

QString PrivateCups::Tool(const QString& program, const QStringList& args) const {
    QProcess tool;
    tool.start(program, args);
    // The result is not checked: a tool that fails or runs out of time yields whatever it printed,
    // perhaps nothing, which callers see as no match.
    tool.waitForFinished(10000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QStringList PrivateCups::CompletedJobs(const QString& queue) const {
    QStringList jobs;
    for (const QString& line :
         Tool("lpstat", {"-W", "completed", "-o", queue}).split('\n', Qt::SkipEmptyParts)) {
        jobs << line.section(' ', 0, 0, QString::SectionSkipEmpty);
    }
    return jobs;
}

bool PrivateCups::WaitForJobs(const QString& queue, int count, int ms) const {
    QElapsedTimer waited;
    waited.start();
    // The jobs are counted before the clock is read, so even a wait of 0 ms looks once. More jobs
    // than asked for also end the wait.
    while (CompletedJobs(queue).size() < count) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// Asks the scheduler for the job's attributes over IPP.
int PrivateCups::JobCopies(const QString& jobId) const {
    // Splits at the last hyphen, as a queue name may hold hyphens itself: "Front-Desk-12" gives
    // queue "Front-Desk" and job 12.
    const QString queue = jobId.section('-', 0, -2);
    const QByteArray uri = ("ipp://localhost/printers/" + queue).toUtf8();
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId.section('-', -1).toInt());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request, so the response is all that is left to delete.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    if (response == nullptr) {
        return -1;
    }
    ipp_attribute_t* copies = ippFindAttribute(response, "copies", IPP_TAG_INTEGER);
    const int count = copies != nullptr ? ippGetInteger(copies, 0) : 1;
    ippDelete(response);
    return count;
}

QString PrivateCups::JobDocument(const QString& jobId) const {
    const int number = jobId.section('-', -1).toInt();
    // The number is padded to five digits and 001 is the job's first document: job 12 is
    // spool/d00012-001.
    return dir_->path() + QString("/spool/d%1-001").arg(number, 5, 10, QLatin1Char('0'));
}

}  // namespace qm::report::test
