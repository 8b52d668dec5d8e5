// The remote interface's server as a hostile local client meets it, over loopback sockets
// against the server in this process: requests whose framing could be read two ways or whose
// head is too large are answered, the connection closed and nothing of them done; connections
// beyond the caps (in all, per other user) are turned away while the owner is still served;
// idle and slow connections are closed; Connection: close is honoured; an address another
// program holds on ::1 keeps the server from starting; the answers carry the headers clients
// expect (WWW-Authenticate, Retry-After, Location).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/remote/RemoteServer.h"

namespace qm::app {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Answers as the program would; counts what reached it, so a test can tell that nothing did.
class CountingHandler : public RemoteHandler {
  public:
    int calls = 0;
    RemoteReply Status() override { return {200, (++calls, "{}")}; }
    RemoteReply Readings() override {
        return {503, (++calls, "{\"error\":\"no cycle has been published yet\"}")};
    }
    RemoteReply Spectrum() override { return {200, (++calls, "{}")}; }
    RemoteReply PutGenerator(const measure::GeneratorRequest&) override {
        return {200, (++calls, "{\"running\":true}")};
    }
    RemoteReply PostSweep(const measure::SweepRequest&) override {
        return {202, (++calls, "{\"id\":\"7\"}")};
    }
    RemoteReply GetSweep(const std::string&) override { return {404, (++calls, "{\"error\":\"no sweep\"}")}; }
    RemoteReply DeleteSweep(const std::string&) override {
        return {404, (++calls, "{\"error\":\"no sweep\"}")};
    }
    void CheckPath(std::function<void(const RemoteReply&)> answer) override {
        ++calls;
        answer({409, "{\"error\":\"busy\"}"});
    }
    RemoteReply Quit() override { return {202, (++calls, "{}")}; }
};

void Spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A client connection driven by this thread's event loop.
struct Client {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;

    bool Connect(quint16 port, const QString& host = "127.0.0.1") {
        // The kernel completes the connection; the server takes it in its event loop later.
        socket->connectToHost(host, port);
        return socket->waitForConnected(3000);
    }
    // Reads until `until` is in what came, the server closes, or `ms` pass.
    void Read(const QByteArray& until, int ms = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !received.contains(until) &&
               socket->state() == QAbstractSocket::ConnectedState) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            received += socket->readAll();
        }
        received += socket->readAll();
    }
    // Reads until the server has closed the connection, at most `ms`; whether it did.
    bool ReadToClose(int ms = 3000) {
        Read("\x01never\x01", ms);
        return socket->state() != QAbstractSocket::ConnectedState;
    }
    int Status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
    int Answers() const { return static_cast<int>(received.count("HTTP/1.1 ")); }
};

class RemoteGuard : public ::testing::Test {
  protected:
    void Start(RemoteLimits limits = {}) {
        test::App();
        server = std::make_unique<RemoteServer>(handler, kToken, nullptr, limits);
        QString error;
        ASSERT_TRUE(server->Listen(0, error)) << error.toStdString();
        port = QByteArray::number(server->port());
        headers = "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + kToken + "\r\n";
    }
    QByteArray Put(const QByteArray& extra = {}, const QByteArray& body = R"({"level": -6})") const {
        return "PUT /api/v1/generator HTTP/1.1\r\n" + headers + extra +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    QByteArray Get(const QByteArray& path, const QByteArray& extra = {}) const {
        return "GET /api/v1/" + path + " HTTP/1.1\r\n" + headers + extra + "\r\n";
    }
    // The status of a request sent on a fresh connection.
    int Exchange(const QByteArray& request) {
        Client client;
        if (!client.Connect(server->port())) {
            return 0;
        }
        client.socket->write(request);
        client.Read("\r\n\r\n");
        return client.Status();
    }

    CountingHandler handler;
    std::unique_ptr<RemoteServer> server;
    QByteArray port;
    QByteArray headers;
};

QByteArray WithNul(QByteArray request, qsizetype at) {
    return request.insert(at, '\0');
}

TEST_F(RemoteGuard, UnclearOrOversizedRequestsAreRefusedClosedAndNothingIsDone) {
    Start();
    const QByteArray body = R"({"level": -6})";
    const QByteArray line = "PUT /api/v1/generator HTTP/1.1\r\n" + headers;
    QByteArray manyHeaders;
    for (int i = 0; i < 101; ++i) {
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": 1\r\n";
    }
    QByteArray bigChunked = line + "Transfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 5; ++i) {
        bigChunked += "4000\r\n" + QByteArray(0x4000, ' ') + "\r\n";
    }
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"a header of 100 KB", Put("X-Filler: " + QByteArray(100 * 1024, 'a') + "\r\n"), 431,
         "larger than 16 KiB"},
        {"101 headers", Put(manyHeaders), 431, "more than 100 headers"},
        {"Content-Length and Transfer-Encoding",
         line + "Content-Length: 18\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n" + body + "\r\n0\r\n\r\n", 400,
         "both Content-Length and Transfer-Encoding"},
        {"two Content-Lengths that differ", line + "Content-Length: 13\r\nContent-Length: 5\r\n\r\n" + body,
         400, "Content-Lengths that differ"},
        {"one header listing two lengths", line + "Content-Length: 13, 14\r\n\r\n" + body, 400,
         "Content-Lengths that differ"},
        {"a NUL in a header", Put(QByteArray("X-Note: a\0b\r\n", 13)), 400, "NUL byte"},
        {"a NUL in the request line", WithNul(Put(), 16), 400, "NUL byte"},
        {"lines ending in LF alone, two lengths",
         "PUT /api/v1/generator HTTP/1.1\nHost: 127.0.0.1:" + port + "\nAuthorization: Bearer " + kToken +
             "\nContent-Length: 13\nContent-Length: 5\n\n" + body,
         400, "Content-Lengths that differ"},
        {"a folded header", line + "X-Note: a\r\n Content-Length: 5\r\nContent-Length: 13\r\n\r\n" + body,
         400, "folded"},
        {"a blank before the colon", line + "Content-Length : 5\r\nContent-Length: 13\r\n\r\n" + body, 400,
         "name may not hold blanks"},
        {"a length beyond 64 KiB", line + "Content-Length: 70000\r\n\r\n" + QByteArray(70000, ' '), 413,
         "larger than 64 KiB"},
        {"chunks beyond 64 KiB", bigChunked, 413, "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        ASSERT_TRUE(client.Connect(server->port()));
        client.socket->write(c.request);
        EXPECT_TRUE(client.ReadToClose()) << "the connection stayed open";
        EXPECT_EQ(client.Status(), c.status) << client.received.left(300).toStdString();
        EXPECT_EQ(client.Answers(), 1) << client.received.left(600).toStdString();
        EXPECT_TRUE(client.received.contains("Connection: close"));
        EXPECT_TRUE(client.received.contains(c.error)) << client.received.left(300).toStdString();
        Spin(20);
        EXPECT_EQ(handler.calls, 0) << "the refused request was handled";
    }
    // A head that frames but is no HTTP: closed by the parser, nothing done.
    Client garbage;
    ASSERT_TRUE(garbage.Connect(server->port()));
    garbage.socket->write("BREW /api/v1/status HTCPCP/1.0\r\n" + headers + "\r\n");
    EXPECT_TRUE(garbage.ReadToClose());
    // None of those connections is left open here.
    Spin(100);
    EXPECT_EQ(server->openConnections(), 0);
    EXPECT_EQ(handler.calls, 0);
    // The same requests without the fault are served: the rules refuse only what they name.
    EXPECT_EQ(Exchange(Put("X-Filler: " + QByteArray(10 * 1024, 'a') + "\r\n")), 200);
    EXPECT_EQ(Exchange(line + "Content-Length: 13\r\nContent-Length: 13\r\n\r\n" + body), 200);
    EXPECT_EQ(Exchange(line + "Transfer-Encoding: chunked\r\n\r\n7\r\n{\"level\r\n6\r\n\": -6}\r\n0\r\n\r\n"),
              200);
    EXPECT_EQ(Exchange("GET /api/v1/status HTTP/1.1\nHost: 127.0.0.1:" + port + "\nAuthorization: Bearer " +
                       kToken + "\n\n"),
              200);
    EXPECT_EQ(handler.calls, 4);
}

TEST_F(RemoteGuard, KeepAliveServesInTurnAndConnectionCloseEndsTheConnection) {
    Start();
    Client client;
    ASSERT_TRUE(client.Connect(server->port()));
    // Two requests on one connection, the second sent once the first is answered.
    client.socket->write(Get("status"));
    client.Read("{}");
    client.socket->write(Put());
    client.Read("running");
    EXPECT_EQ(client.Answers(), 2) << client.received.toStdString();
    EXPECT_EQ(client.socket->state(), QAbstractSocket::ConnectedState);
    // Connection: close: the answer, then the server ends the connection; likewise HTTP/1.0.
    client.socket->write(Get("status", "Connection: close\r\n"));
    EXPECT_TRUE(client.ReadToClose());
    EXPECT_EQ(client.Answers(), 3);
    EXPECT_TRUE(client.received.endsWith("{}")) << client.received.toStdString();
    EXPECT_TRUE(client.received.contains("Connection: close"));
    Client old;
    ASSERT_TRUE(old.Connect(server->port()));
    old.socket->write("GET /api/v1/status HTTP/1.0\r\n" + headers + "\r\n");
    EXPECT_TRUE(old.ReadToClose());
    EXPECT_EQ(old.Status(), 200);
}

TEST_F(RemoteGuard, IdleAndSlowConnectionsAreClosed) {
    RemoteLimits limits;
    limits.idleMs = 300;
    limits.requestMs = 500;
    Start(limits);
    // Nothing sent: closed once idle.
    Client idle;
    ASSERT_TRUE(idle.Connect(server->port()));
    EXPECT_TRUE(idle.ReadToClose(3000));
    EXPECT_TRUE(idle.received.isEmpty());
    // A request sent a byte at a time, each well within the idle time: 408 when its time is up.
    Client slow;
    ASSERT_TRUE(slow.Connect(server->port()));
    const QByteArray request = Get("status");
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < request.size() - 1 && slow.socket->state() == QAbstractSocket::ConnectedState &&
                          clock.elapsed() < 5000;
         ++i) {
        slow.socket->write(request.mid(i, 1));
        Spin(100);
        slow.received += slow.socket->readAll();
    }
    EXPECT_TRUE(slow.ReadToClose(3000));
    EXPECT_EQ(slow.Status(), 408) << slow.received.toStdString();
    // After an answer the connection may idle its time again, and is then closed.
    Client served;
    ASSERT_TRUE(served.Connect(server->port()));
    served.socket->write(Get("status"));
    served.Read("{}");
    EXPECT_EQ(served.Status(), 200);
    EXPECT_TRUE(served.ReadToClose(3000));
    EXPECT_EQ(handler.calls, 1);
    Spin(50);
    EXPECT_EQ(server->openConnections(), 0);
}

// Connections from another user of the computer: made in a child process that takes the uid of
// nobody, connects `count` times and holds what was taken until told to end. It writes how
// many connections were turned away (answered at once with 503) to `report`.
pid_t ConnectAsAnotherUser(quint16 port, int count, const int (&report)[2], const int (&hold)[2]) {
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    ::close(report[0]);
    ::close(hold[1]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(3);
    }
    std::vector<int> sockets;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::_exit(4);
        }
        sockets.push_back(s);
    }
    // Those turned away are answered at once; the others stay silent.
    std::vector<pollfd> waiting;
    for (const int s : sockets) {
        waiting.push_back({s, POLLIN, 0});
    }
    timespec start{};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (now = start; now.tv_sec - start.tv_sec < 2; ::clock_gettime(CLOCK_MONOTONIC, &now)) {
        ::poll(waiting.data(), waiting.size(), 100);
        for (pollfd& one : waiting) {
            char answer[16] = {};
            if (one.fd >= 0 && (one.revents & POLLIN) != 0) {
                if (::recv(one.fd, answer, sizeof answer - 1, 0) > 0 &&
                    std::string(answer).starts_with("HTTP/1.1 503")) {
                    ++refused;
                }
                one.fd = -one.fd - 1;  // seen; poll leaves it out from now on
            }
        }
    }
    if (::write(report[1], &refused, sizeof refused) != sizeof refused) {
        ::_exit(5);
    }
    pollfd end{hold[0], POLLIN, 0};
    ::poll(&end, 1, 10000);
    ::_exit(0);
}

TEST_F(RemoteGuard, TheCapsTurnAwayConnectionsBeyondThemAndTheOwnerIsStillServed) {
    RemoteLimits limits;
    limits.connections = 30;
    limits.connectionsPerUser = 8;
    Start(limits);
    // The owner's own connections count against the total alone.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(std::make_unique<Client>());
        ASSERT_TRUE(held.back()->Connect(server->port()));
    }
    Spin(100);
    EXPECT_EQ(server->openConnections(), 12);
    if (::geteuid() == 0) {
        // Another user opens 25: 8 are taken, the rest turned away at once.
        int report[2];
        int hold[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t child = ConnectAsAnotherUser(server->port(), 25, report, hold);
        ::close(report[1]);
        ::close(hold[0]);
        int refused = -1;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd ready{report[0], POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) {
                ASSERT_EQ(::read(report[0], &refused, sizeof refused), static_cast<ssize_t>(sizeof refused));
                break;
            }
        }
        EXPECT_EQ(refused, 25 - 8);
        EXPECT_EQ(server->openConnections(), 12 + 8);
        // The owner is served beside them.
        EXPECT_EQ(Exchange(Get("status")), 200);
        ::close(hold[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::close(report[0]);
        Spin(100);
        EXPECT_EQ(server->openConnections(), 12);
    }
    // In all: 30; the next is answered 503 with Retry-After and closed.
    for (int i = 0; i < 18; ++i) {
        held.push_back(std::make_unique<Client>());
        ASSERT_TRUE(held.back()->Connect(server->port()));
    }
    Spin(100);
    EXPECT_EQ(server->openConnections(), 30);
    Client beyond;
    ASSERT_TRUE(beyond.Connect(server->port()));
    EXPECT_TRUE(beyond.ReadToClose());
    EXPECT_EQ(beyond.Status(), 503);
    EXPECT_TRUE(beyond.received.contains("Retry-After: 1"));
    EXPECT_TRUE(beyond.received.contains("too many connections"));
    // Room again once some close.
    held.resize(20);
    Spin(100);
    EXPECT_EQ(server->openConnections(), 20);
    EXPECT_EQ(Exchange(Get("status")), 200);
}

TEST_F(RemoteGuard, AnswersCarryTheHeadersClientsExpect) {
    Start();
    struct Case {
        QByteArray request;
        int status;
        QByteArray header;  // a header line the answer must hold
    };
    const QByteArray noToken = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    const QByteArray sweep = R"({"kind": "level", "frequency": 1000, "from": -40, "to": -20, "step": 10})";
    const Case cases[] = {
        {noToken, 401, "WWW-Authenticate: Bearer realm=\"QuillonMeter\""},
        {Get("readings"), 503, "Retry-After: 1"},
        {"POST /api/v1/sweeps HTTP/1.1\r\n" + headers +
             "Content-Length: " + QByteArray::number(sweep.size()) + "\r\n\r\n" + sweep,
         202, "Location: /api/v1/sweeps/7"},
    };
    for (const Case& c : cases) {
        Client client;
        ASSERT_TRUE(client.Connect(server->port()));
        client.socket->write(c.request);
        client.Read("}");
        EXPECT_EQ(client.Status(), c.status) << client.received.toStdString();
        EXPECT_TRUE(client.received.contains("\r\n" + c.header + "\r\n")) << client.received.toStdString();
    }
}

TEST(RemoteListen, AnAddressAnotherProgramHoldsOnEitherLoopbackKeepsTheServerFromStarting) {
    test::App();
    CountingHandler handler;
    struct Case {
        QHostAddress taken;
        QString named;
    };
    const Case cases[] = {{QHostAddress(QHostAddress::LocalHostIPv6), "[::1]:"},
                          {QHostAddress(QHostAddress::LocalHost), "127.0.0.1:"}};
    for (const Case& c : cases) {
        QTcpServer other;
        if (!other.listen(c.taken, 0)) {
            GTEST_SKIP() << "no " << c.named.toStdString() << " on this machine";
        }
        const quint16 port = other.serverPort();
        RemoteServer server(handler, kToken);
        QString error;
        EXPECT_FALSE(server.Listen(port, error)) << c.named.toStdString();
        EXPECT_TRUE(error.contains(c.named + QString::number(port))) << error.toStdString();
        // Nothing of ours is left listening on the other address.
        QTcpServer v4;
        QTcpServer v6;
        EXPECT_TRUE(c.taken == QHostAddress(QHostAddress::LocalHost) ||
                    v4.listen(QHostAddress(QHostAddress::LocalHost), port));
        EXPECT_TRUE(c.taken == QHostAddress(QHostAddress::LocalHostIPv6) ||
                    v6.listen(QHostAddress(QHostAddress::LocalHostIPv6), port));
    }
    // A free port serves both, and says so.
    RemoteServer server(handler, kToken);
    QString error;
    ASSERT_TRUE(server.Listen(0, error)) << error.toStdString();
    EXPECT_TRUE(server.ipv6());
    EXPECT_EQ(server.Addresses(),
              QString("http://127.0.0.1:%1/api/v1/ and http://[::1]:%1/api/v1/").arg(server.port()));
}

}  // namespace
}  // namespace qm::app
