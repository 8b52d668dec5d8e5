#pragma once
// The guard on each connection of the remote interface, ahead of Qt HttpServer (its readyRead
// receiver comes first): it follows where the connection's requests begin and end
// (RequestFraming) and refuses one whose framing is unclear or whose head or body is too large,
// answering before Qt HttpServer has read a byte of it and closing the connection; and it
// keeps the connection's times: a request's bytes within requestMs of its first, an idle
// connection kept idleMs, a request handed on answered within handlingMs.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "app/remote/RemoteServer.h"

class QHttpServerRequest;
class QTcpSocket;

namespace qm::app {

// An answer written before Qt HttpServer has seen the request; the connection closes after it.
QByteArray ClosingAnswer(int status, const std::string& message);

// The request asks that its connection close after the answer ("Connection: close").
bool WantsClose(const QHttpServerRequest& request);
// The values of every header of that name (any case), trimmed.
QList<QByteArray> HeaderValues(const QHttpServerRequest& request, const QByteArray& name);

class ConnectionGuard : public QObject {
  public:
    // `forget` runs when the connection is gone.
    ConnectionGuard(QTcpSocket* socket, const RemoteLimits& limits, std::function<void()> forget);
    ~ConnectionGuard() override;

    // The guard of a connection admitted; null for none.
    static ConnectionGuard* Of(QTcpSocket* socket);

    // An answer has been written; `close`: the connection ends after it.
    void Answered(bool close);
    // The connection carries the readings stream from now on: no more times.
    void Streaming();
    bool closeAfterLatest() const { return framing_.closeAfterLatest(); }

  private:
    enum class Mode { kNone, kIdle, kRequest, kHandling };

    void Arrived();
    void Refuse(int status, const std::string& message);
    void Timing();
    void Deadline();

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

}  // namespace qm::app
