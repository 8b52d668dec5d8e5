#pragma once
// The local HTTP/JSON interface's server: Qt HttpServer parses the requests; this class checks
// each one (the Host header, the bearer token, the body's size, the path and the method, the
// JSON body's fields) and hands what passes to a RemoteHandler, on the thread it lives in (the
// window's). It listens on 127.0.0.1 and ::1 only. Before Qt HttpServer reads a byte, a guard
// on each connection follows where its requests begin and end (RequestFraming) and refuses one
// whose framing is unclear or whose head or body is too large: the answer goes out, the
// connection closes and nothing of that request is done. The guard also closes connections
// that stay idle or send a request too slowly, and the server takes only so many connections
// in all and from each other user of the computer. Every answer is JSON, except a sweep asked
// for as CSV, a stored measurement's export (LibraryAnswers) and the readings stream, which is
// text/event-stream: one "data: {...}" event per published cycle, written to every listening
// client by Publish().

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/remote/RequestFraming.h"
#include "measure/FigureName.h"
#include "requests/GeneratorRequest.h"

class QTcpServer;
class QTcpSocket;
class QHttpServerResponder;

namespace qm::app {

class LibraryAnswers;

inline constexpr qint64 kLargestBodyBytes = 64 * 1024;
inline constexpr const char* kApiPrefix = "/api/v1/";

// What one client may hold; tests lower them.
struct RemoteLimits {
    int connections = 512;        // open at once, in all
    int connectionsPerUser = 64;  // from one user other than the program's own
    int idleMs = 15000;           // a connection without a request under way closes after this
    int requestMs = 15000;        // a request's every byte must arrive within this
    int handlingMs = 120000;      // a request handed on that gets no answer in this is dropped
    FramingLimits framing{16 * 1024, 100, static_cast<std::size_t>(kLargestBodyBytes)};
};

struct RemoteReply {
    RemoteReply() = default;
    RemoteReply(int status, std::string json, std::string contentType = "application/json",
                std::string location = {})
        : status(status),
          json(std::move(json)),
          contentType(std::move(contentType)),
          location(std::move(location)) {}

    int status = 200;
    std::string json;  // the body: one JSON value, or the text of contentType
    std::string contentType = "application/json";
    std::string location;  // for a 201 or 202: where the thing made is found, under /api/v1/
    std::string filename;  // a file to save: its name, for Content-Disposition
};

// An answer given later (the handler keeps it until what was asked for exists); calling it
// once the client is gone does nothing.
using RemoteAnswer = std::function<void(const RemoteReply&)>;

// POST measure: the generator set as `generator` asks, then the first settled reading whose
// span begins `settleSeconds` or more after the new output came back, waited for at most
// `waitSeconds` beyond that.
struct MeasureRequest {
    measure::GeneratorRequest generator;
    double settleSeconds = 0.0;
    double waitSeconds = 10.0;
};
inline constexpr double kLongestWaitSeconds = 60.0;
// Both together stay well within the time a request handed on may take (RemoteLimits).
inline constexpr double kLongestMeasureSettleSeconds = 30.0;

// {"error": "..."} with the status.
RemoteReply RemoteError(int status, const std::string& message);

// What the program answers; called on the server's thread, one request at a time.
class RemoteHandler {
  public:
    virtual ~RemoteHandler() = default;
    virtual RemoteReply Status() = 0;
    virtual RemoteReply Readings() = 0;
    // The first settled reading whose span begins after block `afterBlock`, at once when one
    // is kept, else when one is made, or 503 after `waitSeconds`.
    virtual void FreshReadings(std::int64_t afterBlock, double waitSeconds, RemoteAnswer answer) = 0;
    virtual void Measure(const MeasureRequest& request, RemoteAnswer answer) = 0;
    virtual RemoteReply Spectrum() = 0;
    virtual RemoteReply PutGenerator(const measure::GeneratorRequest& request) = 0;
    // The signal memory's entries; DeleteMemory empties it.
    virtual RemoteReply GetMemory() = 0;
    virtual RemoteReply DeleteMemory() = 0;
    virtual RemoteReply PostSweep(const measure::SweepRequest& request) = 0;
    // The sweeps kept, newest last, without their rows.
    virtual RemoteReply ListSweeps() = 0;
    // A sweep with its rows from point `sincePoint` on (0: all), as JSON or as CSV.
    virtual RemoteReply GetSweep(const std::string& id, std::size_t sincePoint, bool csv) = 0;
    virtual RemoteReply DeleteSweep(const std::string& id) = 0;
    // A converter figure: started (202 with its id), its state and readings, stopped.
    virtual RemoteReply PostFigure(measure::Figure figure) = 0;
    virtual RemoteReply GetFigure(const std::string& id) = 0;
    virtual RemoteReply DeleteFigure(const std::string& id) = 0;
    // Answers through `answer`, at once or when the check is over.
    virtual void CheckPath(RemoteAnswer answer) = 0;
    // Answers 202; the program closes after the answer has gone out.
    virtual RemoteReply Quit() = 0;
};

class RemoteServer : public QAbstractHttpServer {
  public:
    RemoteServer(RemoteHandler& handler, std::string token, QObject* parent = nullptr,
                 RemoteLimits limits = {});
    ~RemoteServer() override;

    // Listens on 127.0.0.1 and ::1 at `port` (0: a free port, the same on both). False with
    // `error`, and nothing listening, when either cannot listen there (the port in use by
    // another program: on ::1 it would be reached by clients that take localhost for ::1).
    // Only a machine without an IPv6 loopback address is served on 127.0.0.1 alone; ipv6()
    // says which.
    bool Listen(quint16 port, QString& error);
    quint16 port() const { return port_; }
    bool ipv6() const { return ipv6_; }
    // "http://127.0.0.1:PORT/api/v1/ and http://[::1]:PORT/api/v1/", or the first alone.
    QString Addresses() const;
    int openConnections() const;

    // One "data: LINE" event to every client of the stream. A client that has more than
    // kStreamBacklogBytes unsent is too slow to follow and is dropped.
    void Publish(const std::string& line);
    // One "event: NAME" with "data: LINE" to every client of the stream (a sweep's progress).
    void PublishEvent(const std::string& name, const std::string& line);
    static constexpr qint64 kStreamBacklogBytes = 4 * 1024 * 1024;
    int streamClients() const { return static_cast<int>(streams_.size()); }

    // The measurement library's answers (GET measurements...); without them those paths
    // answer 404. `answers` outlives the server.
    void SetLibrary(LibraryAnswers* answers) { library_ = answers; }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    struct Stream;
    struct Counts;
    void Answer(const QHttpServerRequest& request, QTcpSocket* socket, const RemoteReply& reply,
                const QByteArray& allow = {});
    // An answer the handler gives later, written then if the connection is still open.
    RemoteAnswer AnswerLater(const QHttpServerRequest& request, QTcpSocket* socket);
    void PublishText(const QByteArray& event);
    void Route(const QHttpServerRequest& request, QTcpSocket* socket);
    void OpenStream(const QHttpServerRequest& request, QTcpSocket* socket);
    // GET measurements, measurements/{id} and measurements/{id}/export.
    void RouteMeasurements(const QHttpServerRequest& request, QTcpSocket* socket, const QString& resource);
    bool Admit(QTcpSocket* socket);
    void DropClosed();

    RemoteHandler& handler_;
    std::string token_;
    RemoteLimits limits_;
    std::shared_ptr<Counts> counts_;
    quint16 port_ = 0;
    bool ipv6_ = false;
    std::vector<std::unique_ptr<Stream>> streams_;
    LibraryAnswers* library_ = nullptr;
};

}  // namespace qm::app
