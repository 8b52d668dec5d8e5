// A bounded fuzz pass over the remote interface's request checks: random and mutated requests
// (request lines, paths, headers, bodies) on a plain socket against the server in this process,
// whose handler answers every call that passes the checks. No request may crash it (the
// sanitizer build runs this too) or get an answer outside the interface's codes; after all of
// them it still answers a good request.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <map>
#include <random>
#include <set>

#include "TestSupport.h"
#include "app/remote/RemoteServer.h"

namespace qm::app {
namespace {

// Answers each call that reaches it; the checks before it are what is under test.
class AnsweringHandler : public RemoteHandler {
  public:
    RemoteReply Status() override { return {200, "{}"}; }
    RemoteReply Readings() override { return {503, "{\"error\":\"none yet\"}"}; }
    RemoteReply Spectrum() override { return {200, "{}"}; }
    RemoteReply PutGenerator(const measure::GeneratorRequest&) override { return {200, "{}"}; }
    RemoteReply PostSweep(const measure::SweepRequest&) override { return {202, "{\"id\":\"1\"}"}; }
    RemoteReply GetSweep(const std::string&) override { return {404, "{\"error\":\"no sweep\"}"}; }
    RemoteReply DeleteSweep(const std::string&) override { return {404, "{\"error\":\"no sweep\"}"}; }
    void CheckPath(std::function<void(const RemoteReply&)> answer) override {
        answer({409, "{\"error\":\"busy\"}"});
    }
    RemoteReply Quit() override { return {202, "{}"}; }
};

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The status of the first answer on a fresh connection; 0 when the server closed it or said
// nothing within the time (an incomplete request waits for its end).
int Exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n") && clock.elapsed() < 400 &&
           socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 ")) {
        return 0;
    }
    return answer.mid(9, 3).toInt();
}

TEST(RemoteFuzz, MutatedRequestsGetOnlyTheInterfacesCodes) {
    test::App();
    AnsweringHandler handler;
    RemoteServer server(handler, kToken);
    QString error;
    ASSERT_TRUE(server.Listen(0, error)) << error.toStdString();
    const QByteArray port = QByteArray::number(server.port());
    const QByteArray headers = "Host: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " + kToken + "\r\n";
    const auto withBody = [&](const QByteArray& line, const QByteArray& body) {
        return line + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body;
    };
    const std::vector<QByteArray> seeds = {
        "GET /api/v1/status HTTP/1.1\r\n" + headers + "\r\n",
        "GET /api/v1/sweeps/12 HTTP/1.1\r\n" + headers + "\r\n",
        "DELETE /api/v1/sweeps/3 HTTP/1.1\r\n" + headers + "\r\n",
        withBody("PUT /api/v1/generator HTTP/1.1",
                 R"({"tones": [{"type": "sine", "start": 1000, "end": 1000, "sweep_ms": 0, "loop": false}],
                     "level": -6, "dither": true, "running": true})"),
        withBody("POST /api/v1/sweeps HTTP/1.1", R"({"kind": "frequency", "from": 20, "to": 20000,
                  "points_per_octave": 3, "level_dbfs": -12})"),
        withBody("POST /api/v1/sweeps HTTP/1.1",
                 R"({"kind": "level", "frequency": 1000, "from": -60, "to": -12, "step": 3})"),
        withBody("POST /api/v1/check-path HTTP/1.1", "{}"),
    };
    const std::vector<QByteArray> pieces = {"\r\n",
                                            "\r\n\r\n",
                                            ":",
                                            " ",
                                            "/",
                                            "%00",
                                            "%2F..",
                                            "\"",
                                            "{",
                                            "}",
                                            "[",
                                            "]",
                                            "\\u0000",
                                            "1e999",
                                            "-",
                                            "\xff\xfe",
                                            "Host: evil\r\n",
                                            "Authorization: Bearer x\r\n",
                                            "Transfer-Encoding: chunked\r\n",
                                            "Content-Length: -1\r\n",
                                            QByteArray(300, 'a'),
                                            "\x00"};
    std::mt19937 random(20261218);
    const std::set<int> allowed = {0, 200, 202, 400, 401, 403, 404, 405, 408, 409, 413, 431, 503};
    std::map<int, int> seen;
    for (int round = 0; round < 500; ++round) {
        QByteArray request;
        if (round % 10 == 9) {
            // Noise, then the end of a header block.
            const int length = static_cast<int>(random() % 200);
            for (int i = 0; i < length; ++i) {
                request += static_cast<char>(random() % 256);
            }
            request += "\r\n\r\n";
        } else {
            request = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits && !request.isEmpty(); ++e) {
                const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(request.size()));
                switch (random() % 4) {
                    case 0:
                        request[at] = static_cast<char>(request[at] ^ (1 << (random() % 8)));
                        break;
                    case 1:
                        request.insert(at, pieces[random() % pieces.size()]);
                        break;
                    case 2:
                        request.remove(at, 1 + static_cast<qsizetype>(random() % 8));
                        break;
                    default:
                        request.insert(at, request.mid(at, 1 + static_cast<qsizetype>(random() % 16)));
                }
            }
        }
        const int status = Exchange(server.port(), request);
        EXPECT_TRUE(allowed.contains(status)) << status << " for " << request.toStdString();
        ++seen[status];
    }
    // The mutations reach the checks, not only the parser.
    EXPECT_GT(seen[200] + seen[202], 0);
    EXPECT_GT(seen[400], 0);
    EXPECT_EQ(Exchange(server.port(), seeds[0]), 200);
}

}  // namespace
}  // namespace qm::app
