/*
 * Listens on the loopback addresses, limits the connections, checks requests and writes replies
 * and event streams. A new connection first passes Admit, which counts it per user and puts a
 * ConnectionGuard on it; its requests then come to handleRequest, which checks Host, token and
 * body size before Route. Replies leave through Answer at once or through the callback of
 * AnswerLater, and both tell the guard when they are done. Streams stay in `streams_` until their
 * socket closes. Listen must have succeeded first, since the Host check compares with the port it
 * chose.
 */
#include "app/remote/RemoteServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <map>
#include <optional>

#include "app/remote/ConnectionGuard.h"
#include "app/remote/PeerUser.h"
#include "common/JsonWriter.h"

namespace qm::app {

namespace {

// The key for connections whose owner the kernel does not name; they share one count. It is
// (uid_t)-1, which Unix gives to no user.
constexpr std::uint32_t kUnknownUser = 0xffffffffu;

TcpEnd EndOf(const QHostAddress& address, quint16 port) {
    TcpEnd end;
    end.port = port;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        end.ipv6 = true;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(end.address.data(), bytes.c, 16);
    } else {
        const quint32 v4 = address.toIPv4Address();
        end.address = {static_cast<unsigned char>(v4 >> 24), static_cast<unsigned char>(v4 >> 16),
                       static_cast<unsigned char>(v4 >> 8), static_cast<unsigned char>(v4)};
    }
    return end;
}

// A TCP server that shows each new connection to `admit` before the HTTP server reads it; one
// that is not admitted has been answered and is closing.
class GuardedTcpServer : public QTcpServer {
  public:
    // Must be set before the server listens: it is called without a check for an empty function.
    std::function<bool(QTcpSocket*)> admit;

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // A refused socket is not queued, so the HTTP server does not learn of it; Admit has
        // arranged for its deletion.
        if (admit(socket)) {
            addPendingConnection(socket);
        }
    }
};

}  // namespace

// The open connections, in all and per user; shared with the guards, which may outlive the
// server's own fields as the connections close.
struct RemoteServer::Counts {
    int open = 0;
    // Holds an entry only while that user has a connection open, so it does not grow with the
    // users seen.
    std::map<std::uint32_t, int> perUser;
};

namespace {

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const QByteArray& given, const std::string& secret) {
    // The loop reads both texts by the same index and so needs equal lengths.
    if (static_cast<std::size_t>(given.size()) != secret.size()) {
        return false;
    }
    // Collects the differing bits of all positions and does not stop at the first difference; it
    // ends as 0 only if every byte agrees.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(given[static_cast<qsizetype>(i)] ^ secret[i]);
    }
    return difference == 0;
}

}  // namespace

RemoteReply RemoteError(int status, const std::string& message) {
    return {status, JsonObject().String("error", message).Text()};
}

// One open event stream. The socket is held weakly, as it may be deleted before the stream is
// dropped; the responder is kept because each event is written through it.
struct RemoteServer::Stream {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;
};

RemoteServer::RemoteServer(RemoteHandler& handler, std::string token, QObject* parent, RemoteLimits limits)
    : QAbstractHttpServer(parent),
      handler_(handler),
      token_(std::move(token)),
      limits_(limits),
      counts_(std::make_shared<Counts>()) {}

// Defined here, where Stream is complete: destroying the streams needs its definition.
RemoteServer::~RemoteServer() = default;

int RemoteServer::openConnections() const {
    return counts_->open;
}

QString RemoteServer::Addresses() const {
    const QString port = QString::number(port_);
    return "http://127.0.0.1:" + port + "/api/v1/" + (ipv6_ ? " and http://[::1]:" + port + "/api/v1/" : "");
}

bool RemoteServer::Listen(quint16 port, QString& error) {
    const auto make = [this] {
        auto server = std::make_unique<GuardedTcpServer>();
        server->admit = [this](QTcpSocket* socket) { return Admit(socket); };
        // Out of descriptors for a moment: accepting resumes once some have closed.
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::acceptError, raw, [raw] {
            raw->pauseAccepting();
            // `raw` is also the timer's context, so nothing is resumed on a server destroyed
            // within the 100 ms.
            QTimer::singleShot(100, raw, [raw] { raw->resumeAccepting(); });
        });
        return server;
    };
    // A free port of 127.0.0.1 may be taken on ::1: a few more are tried.
    for (int attempt = 0; attempt < (port == 0 ? 16 : 1); ++attempt) {
        auto v4 = make();
        if (!v4->listen(QHostAddress(QHostAddress::LocalHost), port)) {
            error = "127.0.0.1:" + QString::number(port) + " cannot listen: " + v4->errorString();
            return false;
        }
        const quint16 chosen = v4->serverPort();
        auto v6 = make();
        const bool both = v6->listen(QHostAddress(QHostAddress::LocalHostIPv6), chosen);
        const QAbstractSocket::SocketError why = v6->serverError();
        // Leaving the round destroys both servers and frees the IPv4 port; the next round asks for
        // another. With a fixed port a new try would meet the same conflict, so that case goes on
        // to the error below.
        if (!both && why == QAbstractSocket::AddressInUseError && port == 0) {
            continue;
        }
        // These two errors mean a computer without IPv6 loopback, where IPv4 alone will do; any
        // other failure refuses to listen at all.
        if (!both && why != QAbstractSocket::SocketAddressNotAvailableError &&
            why != QAbstractSocket::UnsupportedSocketOperationError) {
            // Another program holds [::1]:PORT: a client that takes localhost for ::1 would give
            // it the token. Nothing listens then.
            error = "[::1]:" + QString::number(chosen) + " cannot listen: " + v6->errorString() +
                    " (another program holds it; clients that reach localhost as ::1 would be "
                    "answered there)";
            return false;
        }
        port_ = chosen;
        ipv6_ = both;
        bind(v4.release());  // the HTTP server owns them from now on
        if (both) {
            bind(v6.release());
        }
        return true;
    }
    error = "no free port was found on both 127.0.0.1 and ::1";
    return false;
}

bool RemoteServer::Admit(QTcpSocket* socket) {
    // Seen from the client: its own end is our peer address, its far end our local one. The other
    // way round the kernel would be asked for this server's socket.
    const std::optional<std::uint32_t> user = LocalPeerUser(
        EndOf(socket->peerAddress(), socket->peerPort()), EndOf(socket->localAddress(), socket->localPort()));
    const std::uint32_t key = user.value_or(kUnknownUser);
    const bool own = user && *user == ::geteuid();
    Counts& counts = *counts_;
    // The user running this program is held only to the total; others, and the unknown ones
    // together, also to the limit per user.
    if (counts.open >= limits_.connections || (!own && counts.perUser[key] >= limits_.connectionsPerUser)) {
        // Answered and closed at once: a flood of connections holds no descriptors here.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Written to the socket as raw bytes, as no HTTP server and no responder stand behind a
        // refused connection.
        socket->write(ClosingAnswer(503, counts.open >= limits_.connections
                                             ? "too many connections are open"
                                             : "this user has too many connections open"));
        // Closes after the waiting bytes are sent, so the client still gets the 503. The deletion
        // is connected beforehand, as the signal may come during this call.
        socket->disconnectFromHost();
        // Looking up the count above may have made an entry of 0, which is taken out again.
        if (counts.perUser[key] == 0) {
            counts.perUser.erase(key);
        }
        return false;
    }
    ++counts.open;
    ++counts.perUser[key];
    // The callback undoes the two increments and must run once per connection, or the limits
    // drift. It holds its own share of the counts, not `this`.
    new ConnectionGuard(socket, limits_, [counts = counts_, key] {
        --counts->open;
        if (--counts->perUser[key] == 0) {
            counts->perUser.erase(key);
        }
    });
    return true;
}

namespace {

// Shared by Answer and AnswerLater. The order is fixed by HTTP: status line, headers, then the
// body, whose length must already be known.
void WriteReply(QHttpServerResponder& responder, const RemoteReply& reply, bool close,
                const QByteArray& allow) {
    const QByteArray body = QByteArray::fromStdString(reply.json);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(reply.contentType));
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (!allow.isEmpty()) {
        responder.writeHeader("Allow", allow);
    }
    if (!reply.location.empty()) {
        // `location` is relative to the prefix: "sweeps/3" is sent as "/api/v1/sweeps/3".
        responder.writeHeader("Location", QByteArray(kApiPrefix) + QByteArray::fromStdString(reply.location));
    }
    if (!reply.filename.empty()) {
        responder.writeHeader("Content-Disposition",
                              "attachment; filename=\"" + QByteArray::fromStdString(reply.filename) + "\"");
    }
    if (reply.status == 401) {
        responder.writeHeader("WWW-Authenticate", "Bearer realm=\"QuillonMeter\"");
    }
    if (reply.status == 503) {
        responder.writeHeader("Retry-After", "1");
    }
    if (close) {
        responder.writeHeader("Connection", "close");
    }
    responder.writeBody(body);
}

}  // namespace

void RemoteServer::Answer(const QHttpServerRequest& request, QTcpSocket* socket, const RemoteReply& reply,
                          const QByteArray& allow) {
    ConnectionGuard* guard = ConnectionGuard::Of(socket);
    // Closes when the client asks for it or when the guard does.
    const bool close = WantsClose(request) || (guard != nullptr && guard->closeAfterLatest());
    {
        // The block ends the responder's life before the guard hears that the answer is out.
        QHttpServerResponder responder = makeResponder(request, socket);
        WriteReply(responder, reply, close, allow);
    }
    if (guard != nullptr) {
        guard->Answered(close);
    }
}

// Gives a callback that may be copied and called later, hence the shared pointers: a responder
// cannot be copied, and all copies must see the same `answered`. The first call writes; later
// ones, and one after the socket is gone, do nothing.
RemoteAnswer RemoteServer::AnswerLater(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The answer may come seconds later, when the socket may be gone.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
    // Read now, as the request does not outlive this call.
    const bool close = WantsClose(request);
    auto answered = std::make_shared<bool>(false);
    return [responder, alive, close, answered](const RemoteReply& reply) {
        if (alive.isNull() || *answered) {
            return;
        }
        *answered = true;
        WriteReply(*responder, reply, close, {});
        if (ConnectionGuard* guard = ConnectionGuard::Of(alive.data())) {
            guard->Answered(close);
        }
    };
}

// Checks in a fixed order, the first failure answering: Host (403), token (401), body size (413),
// then Route. It returns true throughout, since each request has been dealt with here, if only by
// a refusal.
bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A page of another site reaches this port only through a name it chose: its Host is not ours.
    const QList<QByteArray> hosts = HeaderValues(request, "Host");
    const QByteArray port = QByteArray::number(port_);
    // A missing or repeated Host becomes empty and matches none of the three names. The port
    // counts as well: listening at 8080, localhost:8081 is refused.
    const QByteArray host = hosts.size() == 1 ? hosts.front().toLower() : QByteArray();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port) {
        Answer(request, socket,
               RemoteError(403, "the Host header must be 127.0.0.1:PORT, localhost:PORT or [::1]:PORT"));
        return true;
    }
    const QList<QByteArray> authorization = HeaderValues(request, "Authorization");
    // Exactly one header is taken, and 7 is the length of "Bearer " with its space.
    if (authorization.size() != 1 || !authorization.front().startsWith("Bearer ") ||
        !SameSecret(authorization.front().mid(7).trimmed(), token_)) {
        Answer(request, socket, RemoteError(401, "every request needs Authorization: Bearer TOKEN"));
        return true;
    }
    if (request.body().size() > kLargestBodyBytes) {
        Answer(request, socket, RemoteError(413, "the body is larger than 64 KiB"));
        return true;
    }
    Route(request, socket);
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    Answer(request, socket, RemoteError(404, "no such path"));
}

// Starts a reply without an end: the headers go out now without a Content-Length, and each event
// follows as more of the body. Closing the connection is what ends it.
void RemoteServer::OpenStream(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto stream = std::make_unique<Stream>();
    stream->socket = socket;
    stream->responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    stream->responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    stream->responder->writeHeaders(
        {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}, {"Connection", "close"}});
    if (ConnectionGuard* guard = ConnectionGuard::Of(socket)) {
        guard->Streaming();
    }
    // Forgotten out of the signal, which may come while Publish writes.
    connect(socket, &QTcpSocket::disconnected, this,
            [this] { QTimer::singleShot(0, this, [this] { DropClosed(); }); });
    streams_.push_back(std::move(stream));
}

// Also drops sockets that are still closing, so that nothing more is written to them.
void RemoteServer::DropClosed() {
    std::erase_if(streams_, [](const auto& s) {
        return s->socket.isNull() || s->socket->state() != QAbstractSocket::ConnectedState;
    });
}

void RemoteServer::Publish(const std::string& line) {
    // The blank line ends the event. `line` must hold no line break, as what follows one would be
    // read as a new field.
    PublishText("data: " + QByteArray::fromStdString(line) + "\n\n");
}

void RemoteServer::PublishEvent(const std::string& name, const std::string& line) {
    PublishText("event: " + QByteArray::fromStdString(name) + "\ndata: " + QByteArray::fromStdString(line) +
                "\n\n");
}

void RemoteServer::PublishText(const QByteArray& event) {
    // Makes sure that the loop below meets no null socket.
    DropClosed();
    std::vector<QPointer<QTcpSocket>> slow;
    for (const auto& stream : streams_) {
        // This client reads too slowly. It loses its connection instead of single events, so a
        // stream that stays open has no gaps and the memory held for it stays bounded.
        if (stream->socket->bytesToWrite() > kStreamBacklogBytes) {
            slow.push_back(stream->socket);
            continue;
        }
        stream->responder->writeBody(event);
    }
    // Aborted after the loop, because abort signals the disconnection at once and `streams_` must
    // not change while it is walked.
    for (const QPointer<QTcpSocket>& socket : slow) {
        if (!socket.isNull()) {
            socket->abort();
        }
    }
    DropClosed();
}

}  // namespace qm::app
