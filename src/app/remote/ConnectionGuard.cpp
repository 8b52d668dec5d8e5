/*
 * Follows one connection through peeked bytes: each arrival feeds the framing, which either lets
 * the request go on to Qt HttpServer or leads to a refusal written straight to the socket. One
 * single-shot timer serves the idle, request and handling modes, chosen by comparing the requests
 * the framing has completed with those answered. The code that answers must therefore report
 * through Answered, or the handling time runs out and the connection is aborted. Once closing_ is
 * set, arrivals are ignored and the timer is not started again.
 */
#include "app/remote/ConnectionGuard.h"

#include <sys/socket.h>

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QVariant>

namespace qm::app {

namespace {

// The socket's dynamic property that holds its guard; the constructor writes it and Of reads it.
constexpr const char* kGuard = "qmConnectionGuard";

// A status without its own case reads "Service Unavailable", so a refusal with a new status needs
// a case here.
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

// Writes `answer`, ends the sending side once it has gone, and takes (and drops) what the client
// still sends for a second, so that the client reads the answer before the connection closes.
void AnswerAndClose(QTcpSocket* socket, const QByteArray& answer) {
    // Cuts off every receiver, Qt HttpServer's and the guard's, so that no one else reads or
    // answers the refused bytes.
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    // Qt HttpServer deletes its connections once closed, but not one it gave up reading.
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // An open read transaction keeps what is read for a rollback; committing it lets the bytes
    // really be dropped.
    if (socket->isTransactionStarted()) {
        socket->commitTransaction();
    }
    // What is already buffered brings no further readyRead, so it is dropped here.
    socket->readAll();
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    // Ending the sending side before the buffer is empty would cut the answer short. Only the
    // sending side ends, because closing a socket with unread input can make TCP reset the
    // connection and lose the answer at the client.
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
        }
    });
    socket->write(answer);
    // With the socket as context the call lapses if the client closes first and the socket is
    // deleted.
    QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
}

}  // namespace

// Content-Length counts the JSON's bytes, not its characters. A 408 starts "HTTP/1.1 408 Request
// Timeout" and has no Retry-After.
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

bool WantsClose(const QHttpServerRequest& request) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare("Connection", Qt::CaseInsensitive) == 0) {
            // The value is a list: "keep-alive, Close" gives "keep-alive" and " Close", and the
            // second matches once trimmed.
            for (const QByteArray& item : value.split(',')) {
                if (item.trimmed().compare("close", Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Gives one element for each header line in the request's order; a value with commas stays whole.
QList<QByteArray> HeaderValues(const QHttpServerRequest& request, const QByteArray& name) {
    QList<QByteArray> values;
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            values.push_back(value.trimmed());
        }
    }
    return values;
}

// The socket owns the guard as its child, so the guard is destroyed with it. `forget` must not be
// empty, since the destructor calls it unchecked.
ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const RemoteLimits& limits, std::function<void()> forget)
    : QObject(socket),
      socket_(socket),
      limits_(limits),
      framing_(limits.framing),
      forget_(std::move(forget)) {
    socket->setProperty(kGuard, QVariant::fromValue(static_cast<QObject*>(this)));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Deadline(); });
    connect(socket, &QIODevice::readyRead, this, [this] { Arrived(); });
    // Starts the idle time at once, so a client that connects and sends nothing is closed too.
    Timing();
}

ConnectionGuard::~ConnectionGuard() {
    forget_();
}

ConnectionGuard* ConnectionGuard::Of(QTcpSocket* socket) {
    // A socket without the property gives an invalid QVariant, hence null. The cast is unchecked:
    // only a guard may be stored under this name.
    return static_cast<ConnectionGuard*>(socket->property(kGuard).value<QObject*>());
}

void ConnectionGuard::Answered(bool close) {
    ++answered_;
    if (close) {
        closing_ = true;
        timer_.stop();
        QObject::disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
        // Waits for the event loop, so the caller's work on this answer ends before the socket
        // starts to close.
        QTimer::singleShot(0, socket_, [socket = socket_] { socket->disconnectFromHost(); });
        return;
    }
    Timing();
}

void ConnectionGuard::Streaming() {
    streaming_ = true;
    timer_.stop();
}

void ConnectionGuard::Arrived() {
    if (closing_) {
        return;
    }
    // Peeking leaves the bytes in place for Qt HttpServer to read.
    const QByteArray bytes = socket_->peek(socket_->bytesAvailable());
    const FramingRefusal refused = framing_.Take(std::string_view(bytes.constData(), bytes.size()));
    if (refused.status != 0) {
        Refuse(refused.status, refused.message);
        return;
    }
    Timing();
}

void ConnectionGuard::Refuse(int status, const std::string& message) {
    closing_ = true;
    timer_.stop();
    AnswerAndClose(socket_, ClosingAnswer(status, message));
}

// More bytes of the same request change neither the mode nor the completed count, so they don't
// extend its time: a body sent in drips still has requestMs in all.
void ConnectionGuard::Timing() {
    if (streaming_ || closing_) {
        return;
    }
    // With one request completed and none answered, 1 > 0 means handling; after Answered, 1 > 1 is
    // false and the mode falls back to request or idle.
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

void ConnectionGuard::Deadline() {
    if (mode_ == Mode::kRequest) {
        // 2500 ms reads "2.5 s" and 15000 ms "15 s".
        Refuse(408, "the request did not arrive whole within " +
                        QString::number(limits_.requestMs / 1000.0).toStdString() + " s");
    } else if (mode_ == Mode::kIdle) {
        // No request is under way, so the connection ends without an answer.
        closing_ = true;
        connect(socket_, &QAbstractSocket::disconnected, socket_, &QObject::deleteLater);
        socket_->disconnectFromHost();
    } else {
        // This is the handling mode: the answer is overdue, and abort drops whatever is still
        // unsent.
        closing_ = true;
        socket_->abort();
        socket_->deleteLater();
    }
}

}  // namespace qm::app
