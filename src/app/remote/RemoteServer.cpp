/*
 * Accepts loopback connections and turns each accepted HTTP request into a handler call or an
 * event stream. A new socket first passes GuardedTcpServer, where GuardSocket starts counting its
 * bytes; once Qt has parsed a whole request, handleRequest checks host, token and body size in
 * that order, and Route picks the handler call by path and method. Route's plain replies go out
 * through Answer; the path check may reply later through a responder it keeps, and event streams
 * stay in `streams_` until their sockets close. Listen has to come before any request, since the
 * Host check compares with the port it stored.
 */
#include "app/remote/RemoteServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/JsonWriter.h"
#include "measure/StrictJson.h"

namespace qm::app {

namespace {

using Method = QHttpServerRequest::Method;

// What a client may send before its request is complete: the largest body and room for the
// request line and headers. Counted as the bytes arrive, before Qt buffers them, so that a
// client cannot make the program hold more.
constexpr qint64 kLargestRequestBytes = kLargestBodyBytes + 32 * 1024;
// Name of the dynamic property that holds a socket's byte count. Keeping the count on the socket
// lets it go away with the socket, with no table to clean up.
constexpr const char* kUnansweredBytes = "qmUnansweredBytes";
constexpr const char* kApiPrefix = "/api/v1/";

// A TCP server that shows each new connection to `onSocket` before the HTTP server reads it.
class GuardedTcpServer : public QTcpServer {
  public:
    // Must be set before listening: incomingConnection calls it without a test, and an empty
    // std::function would throw.
    std::function<void(QTcpSocket*)> onSocket;

  protected:
    // Replaces Qt's own version, so it has to do that version's work as well: make the socket,
    // adopt the descriptor and queue the connection.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The order matters. Slots run in the order they were connected, so the guard has to
        // connect to readyRead before the socket is queued and the HTTP server connects its own
        // reader.
        onSocket(socket);
        addPendingConnection(socket);
    }
};

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const QByteArray& given, const std::string& secret) {
    // Only the length can end the comparison early. It tells nothing new, since NewRemoteToken
    // gives 32 digits each time.
    if (static_cast<std::size_t>(given.size()) != secret.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        // Equal bytes give 0 and any differing bit stays set to the end: 'a' against 'b' leaves 3,
        // whatever follows. Leaving the loop at the first difference would make the time depend on
        // its place.
        difference |= static_cast<unsigned char>(given[static_cast<qsizetype>(i)] ^ secret[i]);
    }
    return difference == 0;
}

// Collects every value of a header instead of the first, so that the caller can refuse a request
// that sends the same header twice. Names match in any case, as HTTP requires.
QList<QByteArray> HeaderValues(const QHttpServerRequest& request, const QByteArray& name) {
    QList<QByteArray> values;
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            values.push_back(value.trimmed());
        }
    }
    return values;
}

// An empty body, or an object without fields.
bool NoFields(const QByteArray& body, std::string& error) {
    if (body.trimmed().isEmpty()) {
        return true;
    }
    try {
        // The view points into `body` without copying, so `body` must outlive the parse.
        const nlohmann::json value =
            measure::ParseStrictJson(std::string_view(body.constData(), body.size()));
        // No field is read before Finish, so any field in the object counts as unknown and ends up
        // in `error`.
        measure::JsonObjectReader(value, "").Finish();
        return true;
    } catch (const measure::JsonFieldError& e) {
        error = e.what();
        return false;
    }
}

// Throws JsonFieldError for an empty body as well as for bad JSON, so that Route's withBody turns
// both into a 400.
nlohmann::json ParseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) {
        throw measure::JsonFieldError("", "the body must be a JSON object");
    }
    return measure::ParseStrictJson(std::string_view(body.constData(), body.size()));
}

}  // namespace

RemoteReply RemoteError(int status, const std::string& message) {
    return {status, JsonObject().String("error", message).Text()};
}

// One client of the readings stream. The socket is only watched, and its pointer turns null when
// the socket is deleted; the responder is owned, and writes to that socket.
struct RemoteServer::Stream {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;
};

RemoteServer::RemoteServer(RemoteHandler& handler, std::string token, QObject* parent)
    : QAbstractHttpServer(parent), handler_(handler), token_(std::move(token)) {}

// Defined here because Stream is complete only in this file, and the vector of unique_ptr needs
// the full type to delete its elements.
RemoteServer::~RemoteServer() = default;

bool RemoteServer::Listen(quint16 port, QString& error) {
    for (const QHostAddress& address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto* server = new GuardedTcpServer;
        server->onSocket = [this](QTcpSocket* socket) { GuardSocket(socket); };
        const bool first = address.protocol() == QAbstractSocket::IPv4Protocol;
        // With port 0 the system picks the IPv4 port, and the IPv6 server then asks for that same
        // number through `port_`: if the first gets 40123, the second tries 40123 too.
        if (!server->listen(address, first ? port : port_)) {
            const QString reason = server->errorString();
            delete server;
            if (first) {
                error = "127.0.0.1:" + QString::number(port) + " cannot listen: " + reason;
                return false;
            }
            continue;  // no IPv6 loopback on this machine
        }
        if (first) {
            port_ = server->serverPort();
        }
        bind(server);  // the HTTP server owns it from now on
    }
    return true;
}

void RemoteServer::GuardSocket(QTcpSocket* socket) {
    socket->setProperty(kUnansweredBytes, qint64{0});
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        // The guard's slot runs first, so the bytes that have just arrived are still unread here.
        // They add up over the signals: 60000 and then 40000 bytes make 100000, over the limit of
        // 98304.
        const qint64 unanswered = socket->property(kUnansweredBytes).toLongLong() + socket->bytesAvailable();
        socket->setProperty(kUnansweredBytes, unanswered);
        // disconnectFromHost below takes the socket out of ConnectedState, so bytes that still
        // arrive do not cause a second 413.
        if (unanswered > kLargestRequestBytes && socket->state() == QAbstractSocket::ConnectedState) {
            const RemoteReply reply = RemoteError(413, "the request is larger than 64 KiB");
            // Written by hand, because a responder is made from a parsed request and there is none
            // yet. disconnectFromHost sends what is waiting before it closes.
            socket->write(
                "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(static_cast<qsizetype>(reply.json.size())) +
                "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(reply.json));
            socket->disconnectFromHost();
        }
    });
}

// `allow` is sent only when given, which is with a 405. The length is that of the UTF-8 bytes, not
// of characters.
void RemoteServer::Answer(const QHttpServerRequest& request, QTcpSocket* socket, const RemoteReply& reply,
                          const QByteArray& allow) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray body = QByteArray::fromStdString(reply.json);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (!allow.isEmpty()) {
        responder.writeHeader("Allow", allow);
    }
    responder.writeBody(body);
}

// Returns true on every path, refusals included: the request has been answered, and Qt must not
// look for another handler.
bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A connection may carry several requests. Without this reset, many small ones would add up to
    // the limit and the connection would be cut.
    socket->setProperty(kUnansweredBytes, qint64{0});
    // A page of another site reaches this port only through a name it chose: its Host is not ours.
    const QList<QByteArray> hosts = HeaderValues(request, "Host");
    const QByteArray port = QByteArray::number(port_);
    // A missing or repeated Host becomes an empty text, which matches none of the three names.
    // Lower case lets LOCALHOST through.
    const QByteArray host = hosts.size() == 1 ? hosts.front().toLower() : QByteArray();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port) {
        Answer(request, socket,
               RemoteError(403, "the Host header must be 127.0.0.1:PORT, localhost:PORT or [::1]:PORT"));
        return true;
    }
    const QList<QByteArray> authorization = HeaderValues(request, "Authorization");
    // Exactly one Authorization header is accepted. mid(7) skips the seven characters of "Bearer
    // ", the space included.
    if (authorization.size() != 1 || !authorization.front().startsWith("Bearer ") ||
        !SameSecret(authorization.front().mid(7).trimmed(), token_)) {
        Answer(request, socket, RemoteError(401, "every request needs Authorization: Bearer TOKEN"));
        return true;
    }
    // Still needed after GuardSocket, whose limit leaves 32 KiB for headers: a 70000-byte body
    // with short headers passes there and is refused here. Exactly 65536 bytes is allowed.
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

void RemoteServer::Route(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    if (!path.startsWith(kApiPrefix)) {
        Answer(request, socket, RemoteError(404, "no such path: the interface lies under /api/v1/"));
        return;
    }
    const QString resource = path.mid(static_cast<qsizetype>(std::char_traits<char>::length(kApiPrefix)));
    const Method method = request.method();
    // Names the permitted methods both in the message and in the Allow header, which HTTP asks for
    // with a 405.
    const auto wrong = [&](const QByteArray& allow) {
        Answer(request, socket, RemoteError(405, "use " + allow.toStdString() + " on " + path.toStdString()),
               allow);
    };
    const auto answer = [&](const RemoteReply& reply) { Answer(request, socket, reply); };
    // Runs parsing, field reading and the handler call in one try, so a JsonFieldError from any of
    // them becomes a 400. An error without a field name concerns the whole body and is marked
    // "body:".
    const auto withBody = [&](const std::function<RemoteReply(const nlohmann::json&)>& take) {
        try {
            answer(take(ParseBody(request.body())));
        } catch (const measure::JsonFieldError& e) {
            answer(RemoteError(400, e.field().empty() ? std::string("body: ") + e.problem() : e.what()));
        }
    };
    std::string error;
    if (resource == "status" || resource == "readings" || resource == "spectrum" ||
        resource == "readings/stream") {
        if (method != Method::Get) {
            wrong("GET");
        } else if (resource == "status") {
            answer(handler_.Status());
        } else if (resource == "readings") {
            answer(handler_.Readings());
        } else if (resource == "spectrum") {
            answer(handler_.Spectrum());
        } else {
            OpenStream(request, socket);
        }
    } else if (resource == "generator") {
        if (method != Method::Put) {
            wrong("PUT");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PutGenerator(measure::ReadGeneratorRequest(body, ""));
        });
    } else if (resource == "sweeps") {
        if (method != Method::Post) {
            wrong("POST");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PostSweep(measure::ReadSweepRequest(body, ""));
        });
    } else if (resource.startsWith("sweeps/") && resource.size() > 7 && !resource.mid(7).contains('/')) {
        // "sweeps/" has seven characters, so "sweeps/12" gives the id "12". An empty id or a
        // further slash fails the test above and ends in the 404 at the bottom.
        const std::string id = resource.mid(7).toStdString();
        if (method == Method::Get) {
            answer(handler_.GetSweep(id));
        } else if (method == Method::Delete) {
            answer(handler_.DeleteSweep(id));
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "check-path" || resource == "quit") {
        // Both take a POST without arguments. A body with fields is refused before the handler is
        // called, so a mistaken request neither starts a check nor quits.
        if (method != Method::Post) {
            wrong("POST");
        } else if (!NoFields(request.body(), error)) {
            answer(RemoteError(400, error));
        } else if (resource == "quit") {
            answer(handler_.Quit());
        } else {
            // The answer may come seconds later, when the socket may be gone.
            auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
            QPointer<QTcpSocket> alive(socket);
            // The callback may outlive `request`, so the responder is made beforehand and shared:
            // std::function needs a copyable capture, and a responder can only be moved. That is
            // also why the reply is written here and not through Answer.
            handler_.CheckPath([responder, alive](const RemoteReply& reply) {
                if (alive.isNull()) {
                    return;
                }
                const QByteArray body = QByteArray::fromStdString(reply.json);
                responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
                responder->writeHeader("Content-Type", "application/json");
                responder->writeHeader("Content-Length", QByteArray::number(body.size()));
                responder->writeHeader("Cache-Control", "no-store");
                responder->writeBody(body);
            });
        }
    } else {
        answer(RemoteError(404, "no such path: " + path.toStdString()));
    }
}

// Sends the status and headers and keeps the responder for Publish. There is no Content-Length, so
// the stream lasts until the connection closes.
void RemoteServer::OpenStream(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto stream = std::make_unique<Stream>();
    stream->socket = socket;
    stream->responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    stream->responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    stream->responder->writeHeaders(
        {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}, {"Connection", "close"}});
    // Forgotten out of the signal, which may come while Publish writes.
    connect(socket, &QTcpSocket::disconnected, this,
            [this] { QTimer::singleShot(0, this, [this] { DropClosed(); }); });
    streams_.push_back(std::move(stream));
}

// Erases in place and must not run while Publish loops over `streams_`; hence the zero timer in
// OpenStream.
void RemoteServer::DropClosed() {
    std::erase_if(streams_, [](const auto& s) {
        return s->socket.isNull() || s->socket->state() != QAbstractSocket::ConnectedState;
    });
}

void RemoteServer::Publish(const std::string& line) {
    // The blank line ends the event. `line` must hold no line break, or the client would see the
    // rest as a separate field.
    const QByteArray event = "data: " + QByteArray::fromStdString(line) + "\n\n";
    // After this each stream has a live socket, which the loop below relies on when it uses the
    // pointer unchecked.
    DropClosed();
    std::vector<QPointer<QTcpSocket>> slow;
    for (const auto& stream : streams_) {
        if (stream->socket->bytesToWrite() > kStreamBacklogBytes) {
            // Only noted here and aborted after the loop, since abort emits `disconnected` at
            // once. A slow client does not get this event.
            slow.push_back(stream->socket);
            continue;
        }
        stream->responder->writeBody(event);
    }
    for (const QPointer<QTcpSocket>& socket : slow) {
        if (!socket.isNull()) {
            socket->abort();
        }
    }
    DropClosed();
}

}  // namespace qm::app
