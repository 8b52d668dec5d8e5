#include "app/remote/RemoteServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/remote/OpenApi.h"
#include "app/remote/PeerUser.h"
#include "common/JsonWriter.h"
#include "common/StrictJson.h"

namespace qm::app {

namespace {

using Method = QHttpServerRequest::Method;

constexpr const char* kApiPrefix = "/api/v1/";
constexpr const char* kGuard = "qmConnectionGuard";
constexpr std::uint32_t kUnknownUser = 0xffffffffu;

QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Service Unavailable";
    }
}

// An answer written before Qt HttpServer has seen the request; the connection closes after it.
QByteArray ClosingAnswer(int status, const std::string& message) {
    const RemoteReply reply = RemoteError(status, message);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " " + ReasonPhrase(status) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(static_cast<qsizetype>(reply.json.size())) +
                        "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (status == 503) {
        answer += "Retry-After: 1\r\n";
    }
    return answer + "\r\n" + QByteArray::fromStdString(reply.json);
}

// Writes `answer`, ends the sending side once it has gone, and takes (and drops) what the client
// still sends for a second, so that the client reads the answer before the connection closes.
void AnswerAndClose(QTcpSocket* socket, const QByteArray& answer) {
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    // Qt HttpServer deletes its connections once closed, but not one it gave up reading.
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->isTransactionStarted()) {
        socket->commitTransaction();
    }
    socket->readAll();
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
        }
    });
    socket->write(answer);
    QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
}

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
    std::function<bool(QTcpSocket*)> admit;

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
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
    std::map<std::uint32_t, int> perUser;
};

namespace {

// Follows one connection's bytes ahead of Qt HttpServer (its readyRead receiver comes first)
// and keeps its times: a request's bytes within requestMs of its first, an idle connection
// kept idleMs, a request handed on answered within handlingMs.
class ConnectionGuard : public QObject {
  public:
    // `forget` runs when the connection is gone.
    ConnectionGuard(QTcpSocket* socket, const RemoteLimits& limits, std::function<void()> forget)
        : QObject(socket),
          socket_(socket),
          limits_(limits),
          framing_(limits.framing),
          forget_(std::move(forget)) {
        socket->setProperty(kGuard, QVariant::fromValue(static_cast<QObject*>(this)));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Deadline(); });
        connect(socket, &QIODevice::readyRead, this, [this] { Arrived(); });
        Timing();
    }
    ~ConnectionGuard() override { forget_(); }

    static ConnectionGuard* Of(QTcpSocket* socket) {
        return static_cast<ConnectionGuard*>(socket->property(kGuard).value<QObject*>());
    }

    // An answer has been written; `close`: the connection ends after it.
    void Answered(bool close) {
        ++answered_;
        if (close) {
            closing_ = true;
            timer_.stop();
            QObject::disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
            QTimer::singleShot(0, socket_, [socket = socket_] { socket->disconnectFromHost(); });
            return;
        }
        Timing();
    }
    // The connection carries the readings stream from now on: no more times.
    void Streaming() {
        streaming_ = true;
        timer_.stop();
    }
    bool closeAfterLatest() const { return framing_.closeAfterLatest(); }

  private:
    enum class Mode { kNone, kIdle, kRequest, kHandling };

    void Arrived() {
        if (closing_) {
            return;
        }
        const QByteArray bytes = socket_->peek(socket_->bytesAvailable());
        const FramingRefusal refused = framing_.Take(std::string_view(bytes.constData(), bytes.size()));
        if (refused.status != 0) {
            Refuse(refused.status, refused.message);
            return;
        }
        Timing();
    }

    void Refuse(int status, const std::string& message) {
        closing_ = true;
        timer_.stop();
        AnswerAndClose(socket_, ClosingAnswer(status, message));
    }

    void Timing() {
        if (streaming_ || closing_) {
            return;
        }
        const bool handling = framing_.completed() > answered_;
        const Mode mode = handling ? Mode::kHandling : framing_.midRequest() ? Mode::kRequest : Mode::kIdle;
        // A new request starts its own time even when the mode stays.
        if (mode != mode_ || framing_.completed() != timedCompleted_) {
            mode_ = mode;
            timedCompleted_ = framing_.completed();
            timer_.start(mode == Mode::kHandling  ? limits_.handlingMs
                         : mode == Mode::kRequest ? limits_.requestMs
                                                  : limits_.idleMs);
        }
    }

    void Deadline() {
        if (mode_ == Mode::kRequest) {
            Refuse(408, "the request did not arrive whole within " +
                            QString::number(limits_.requestMs / 1000.0).toStdString() + " s");
        } else if (mode_ == Mode::kIdle) {
            closing_ = true;
            connect(socket_, &QAbstractSocket::disconnected, socket_, &QObject::deleteLater);
            socket_->disconnectFromHost();
        } else {
            closing_ = true;
            socket_->abort();
            socket_->deleteLater();
        }
    }

    QTcpSocket* socket_;
    RemoteLimits limits_;
    RequestFraming framing_;
    std::function<void()> forget_;
    QTimer timer_;
    Mode mode_ = Mode::kNone;
    std::int64_t timedCompleted_ = -1;
    std::int64_t answered_ = 0;
    bool streaming_ = false;
    bool closing_ = false;
};

bool WantsClose(const QHttpServerRequest& request) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare("Connection", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& item : value.split(',')) {
                if (item.trimmed().compare("close", Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const QByteArray& given, const std::string& secret) {
    if (static_cast<std::size_t>(given.size()) != secret.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(given[static_cast<qsizetype>(i)] ^ secret[i]);
    }
    return difference == 0;
}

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
        const nlohmann::json value = ParseStrictJson(std::string_view(body.constData(), body.size()));
        JsonObjectReader(value, "").Finish();
        return true;
    } catch (const JsonFieldError& e) {
        error = e.what();
        return false;
    }
}

nlohmann::json ParseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) {
        throw JsonFieldError("", "the body must be a JSON object");
    }
    return ParseStrictJson(std::string_view(body.constData(), body.size()));
}

}  // namespace

RemoteReply RemoteError(int status, const std::string& message) {
    return {status, JsonObject().String("error", message).Text()};
}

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
        if (!both && why == QAbstractSocket::AddressInUseError && port == 0) {
            continue;
        }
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
    const std::optional<std::uint32_t> user = LocalPeerUser(
        EndOf(socket->peerAddress(), socket->peerPort()), EndOf(socket->localAddress(), socket->localPort()));
    const std::uint32_t key = user.value_or(kUnknownUser);
    const bool own = user && *user == ::geteuid();
    Counts& counts = *counts_;
    if (counts.open >= limits_.connections || (!own && counts.perUser[key] >= limits_.connectionsPerUser)) {
        // Answered and closed at once: a flood of connections holds no descriptors here.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(ClosingAnswer(503, counts.open >= limits_.connections
                                             ? "too many connections are open"
                                             : "this user has too many connections open"));
        socket->disconnectFromHost();
        if (counts.perUser[key] == 0) {
            counts.perUser.erase(key);
        }
        return false;
    }
    ++counts.open;
    ++counts.perUser[key];
    new ConnectionGuard(socket, limits_, [counts = counts_, key] {
        --counts->open;
        if (--counts->perUser[key] == 0) {
            counts->perUser.erase(key);
        }
    });
    return true;
}

namespace {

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
        responder.writeHeader("Location", QByteArray(kApiPrefix) + QByteArray::fromStdString(reply.location));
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
    const bool close = WantsClose(request) || (guard != nullptr && guard->closeAfterLatest());
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        WriteReply(responder, reply, close, allow);
    }
    if (guard != nullptr) {
        guard->Answered(close);
    }
}

RemoteAnswer RemoteServer::AnswerLater(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The answer may come seconds later, when the socket may be gone.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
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

bool RemoteServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A page of another site reaches this port only through a name it chose: its Host is not ours.
    const QList<QByteArray> hosts = HeaderValues(request, "Host");
    const QByteArray port = QByteArray::number(port_);
    const QByteArray host = hosts.size() == 1 ? hosts.front().toLower() : QByteArray();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port) {
        Answer(request, socket,
               RemoteError(403, "the Host header must be 127.0.0.1:PORT, localhost:PORT or [::1]:PORT"));
        return true;
    }
    const QList<QByteArray> authorization = HeaderValues(request, "Authorization");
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

void RemoteServer::Route(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    if (!path.startsWith(kApiPrefix)) {
        Answer(request, socket, RemoteError(404, "no such path: the interface lies under /api/v1/"));
        return;
    }
    const QString resource = path.mid(static_cast<qsizetype>(std::char_traits<char>::length(kApiPrefix)));
    const Method method = request.method();
    const auto wrong = [&](const QByteArray& allow) {
        Answer(request, socket, RemoteError(405, "use " + allow.toStdString() + " on " + path.toStdString()),
               allow);
    };
    const auto answer = [&](const RemoteReply& reply) { Answer(request, socket, reply); };
    const auto withBody = [&](const std::function<RemoteReply(const nlohmann::json&)>& take) {
        try {
            answer(take(ParseBody(request.body())));
        } catch (const JsonFieldError& e) {
            answer(RemoteError(400, e.field().empty() ? std::string("body: ") + e.problem() : e.what()));
        }
    };
    std::string error;
    // The query's parameters, each at most once and each known to the resource.
    const QUrlQuery query(request.url());
    std::map<QString, QString> params;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!params.emplace(key, value).second) {
            answer(RemoteError(400, "the query names " + key.toStdString() + " twice"));
            return;
        }
    }
    const auto onlyParams = [&](std::initializer_list<const char*> known) {
        for (const auto& [key, value] : params) {
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
                answer(RemoteError(
                    400, "unknown query parameter " + key.toStdString() + " on " + path.toStdString()));
                return false;
            }
        }
        return true;
    };
    const auto number = [&](const char* key, double min, double max,
                            double fallback) -> std::optional<double> {
        const auto found = params.find(key);
        if (found == params.end()) {
            return fallback;
        }
        bool ok = false;
        const double value = found->second.toDouble(&ok);
        if (!ok || !(value >= min && value <= max)) {
            answer(RemoteError(400, std::string(key) + " must be a number from " +
                                        QString::number(min).toStdString() + " to " +
                                        QString::number(max).toStdString()));
            return std::nullopt;
        }
        return value;
    };
    const auto whole = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = params.find(key);
        if (found == params.end()) {
            return 0;
        }
        bool ok = false;
        const qlonglong value = found->second.toLongLong(&ok);
        if (!ok || value < 0) {
            answer(RemoteError(400, std::string(key) + " must be a whole number, 0 or more"));
            return std::nullopt;
        }
        return value;
    };
    if (resource == "status" || resource == "readings" || resource == "spectrum" ||
        resource == "readings/stream" || resource == "openapi.json") {
        if (method != Method::Get) {
            wrong("GET");
        } else if (resource == "readings") {
            if (!onlyParams({"after", "wait"})) {
                return;
            }
            if (params.count("after") == 0) {
                if (params.count("wait") != 0) {
                    answer(RemoteError(400, "wait goes with after"));
                } else {
                    answer(handler_.Readings());
                }
                return;
            }
            const std::optional<std::int64_t> after = whole("after");
            const std::optional<double> wait =
                after ? number("wait", 0.0, kLongestWaitSeconds, 10.0) : std::nullopt;
            if (after && wait) {
                handler_.FreshReadings(*after, *wait, AnswerLater(request, socket));
            }
        } else if (!onlyParams({})) {
            return;
        } else if (resource == "status") {
            answer(handler_.Status());
        } else if (resource == "spectrum") {
            answer(handler_.Spectrum());
        } else if (resource == "openapi.json") {
            answer({200, OpenApiText()});
        } else {
            OpenStream(request, socket);
        }
    } else if (!onlyParams(resource.startsWith("sweeps/") ? std::initializer_list<const char*>{"since"}
                                                          : std::initializer_list<const char*>{})) {
        return;
    } else if (resource == "generator") {
        if (method != Method::Put) {
            wrong("PUT");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PutGenerator(measure::ReadGeneratorRequest(body, ""));
        });
    } else if (resource == "measure") {
        if (method != Method::Post) {
            wrong("POST");
            return;
        }
        try {
            const nlohmann::json body = ParseBody(request.body());
            JsonObjectReader fields(body, "");
            MeasureRequest measure;
            const nlohmann::json* generator = fields.Object("generator");
            if (generator == nullptr) {
                throw JsonFieldError("generator", "is required");
            }
            measure.generator = measure::ReadGeneratorRequest(*generator, "generator");
            measure.settleSeconds =
                fields.Number("settle_s", 0.0, kLongestMeasureSettleSeconds).value_or(0.0);
            measure.waitSeconds =
                fields.Number("wait_s", 0.0, kLongestWaitSeconds).value_or(measure.waitSeconds);
            fields.Finish();
            handler_.Measure(measure, AnswerLater(request, socket));
        } catch (const JsonFieldError& e) {
            answer(RemoteError(400, e.field().empty() ? std::string("body: ") + e.problem() : e.what()));
        }
    } else if (resource == "generator/memory") {
        if (method == Method::Get) {
            answer(handler_.GetMemory());
        } else if (method == Method::Delete) {
            answer(handler_.DeleteMemory());
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "sweeps") {
        if (method == Method::Get) {
            answer(handler_.ListSweeps());
            return;
        }
        if (method != Method::Post) {
            wrong("GET, POST");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PostSweep(measure::ReadSweepRequest(body, ""));
        });
    } else if (resource.startsWith("sweeps/") && resource.size() > 7 && !resource.mid(7).contains('/')) {
        const std::string id = resource.mid(7).toStdString();
        if (method == Method::Get) {
            const std::optional<std::int64_t> since = whole("since");
            const bool csv = HeaderValues(request, "Accept").join(',').toLower().contains("text/csv");
            if (since) {
                answer(handler_.GetSweep(id, static_cast<std::size_t>(*since), csv));
            }
        } else if (method == Method::Delete) {
            if (params.count("since") != 0) {
                answer(RemoteError(400, "since goes with GET"));
            } else {
                answer(handler_.DeleteSweep(id));
            }
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "figures") {
        if (method != Method::Post) {
            wrong("POST");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            JsonObjectReader fields(body, "");
            const std::optional<std::string> name = fields.Choice(
                "figure", {"dynamic-range", "idle-noise", "crosstalk", "channel-match", "linearity"});
            if (!name) {
                throw JsonFieldError(fields.FieldPath("figure"),
                                     "must be given: \"dynamic-range\", \"idle-noise\", "
                                     "\"crosstalk\", \"channel-match\" or \"linearity\"");
            }
            fields.Finish();
            return handler_.PostFigure(*measure::ParseFigure(*name));
        });
    } else if (resource.startsWith("figures/") && resource.size() > 8 && !resource.mid(8).contains('/')) {
        const std::string id = resource.mid(8).toStdString();
        if (method == Method::Get) {
            answer(handler_.GetFigure(id));
        } else if (method == Method::Delete) {
            answer(handler_.DeleteFigure(id));
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "check-path" || resource == "quit") {
        if (method != Method::Post) {
            wrong("POST");
        } else if (!NoFields(request.body(), error)) {
            answer(RemoteError(400, error));
        } else if (resource == "quit") {
            answer(handler_.Quit());
        } else {
            handler_.CheckPath(AnswerLater(request, socket));
        }
    } else {
        answer(RemoteError(404, "no such path: " + path.toStdString()));
    }
}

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

void RemoteServer::DropClosed() {
    std::erase_if(streams_, [](const auto& s) {
        return s->socket.isNull() || s->socket->state() != QAbstractSocket::ConnectedState;
    });
}

void RemoteServer::Publish(const std::string& line) {
    PublishText("data: " + QByteArray::fromStdString(line) + "\n\n");
}

void RemoteServer::PublishEvent(const std::string& name, const std::string& line) {
    PublishText("event: " + QByteArray::fromStdString(name) + "\ndata: " + QByteArray::fromStdString(line) +
                "\n\n");
}

void RemoteServer::PublishText(const QByteArray& event) {
    DropClosed();
    std::vector<QPointer<QTcpSocket>> slow;
    for (const auto& stream : streams_) {
        if (stream->socket->bytesToWrite() > kStreamBacklogBytes) {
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
