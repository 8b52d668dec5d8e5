// --serve as a separate process on the built-in card, driven by a real HTTP client
// (QNetworkAccessManager; a plain socket where a request must break the client's own rules):
// the token and Host rules, the error table, a generator change seen in the next readings, a
// level sweep run to its end and one stopped, 409 for a second measurement, ten clients of the
// stream during a sweep, quit through the normal shutdown, and only loopback addresses
// listening.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "TestSupport.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

constexpr int kCycleBlocks = 19;

struct Answer {
    int status = 0;
    QByteArray contentType;
    QJsonObject json;
    QByteArray body;
    QList<QByteArray> headers;
};

class RemoteServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        run.ChooseBuiltInCard();
        settings::QtSettingsStore(settingsPath.toStdString())
            .SaveSetting("SoundCard", "LoopbackModel", "0,-400,-400,-400,0,0,0");
    }

    void TearDown() override {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(10000);
        }
    }

    // Starts the program and waits for its address line; the token from its file.
    void Serve(const QStringList& extra = {}) {
        program =
            run.Start(QStringList{"--headless", "0", "--serve", "0", "--settings", settingsPath} + extra);
        ASSERT_TRUE(program->waitForStarted());
        const QRegularExpression address("serving http://127\\.0\\.0\\.1:(\\d+)/api/v1/");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            program->waitForReadyRead(200);
            errors += program->readAllStandardError();
            const auto match = address.match(QString::fromUtf8(errors));
            if (match.hasMatch()) {
                port = match.captured(1).toUShort();
                break;
            }
        }
        ASSERT_NE(port, 0) << errors.toStdString();
        QFile tokenFile(runtime.filePath("quillonmeter/api-token"));
        ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
        token = tokenFile.readAll().trimmed();
        ASSERT_EQ(token.size(), 32);
    }

    QUrl Url(const QString& path, const QString& host = "127.0.0.1") const {
        return QUrl(QString("http://%1:%2/api/v1/%3").arg(host).arg(port).arg(path));
    }

    Answer Send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QByteArray& authorization = "", const QString& host = "127.0.0.1") {
        QNetworkRequest request(Url(path, host));
        request.setRawHeader("Authorization", authorization.isEmpty() ? "Bearer " + token : authorization);
        if (!body.isEmpty()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        }
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.body = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.body).object();
        if (answer.contentType.startsWith("application/json") && !answer.body.isEmpty()) {
            // Strictly, with every channel's readings held to their invariants.
            EXPECT_NO_THROW(qm::test::ParseStrictJson(answer.body.toStdString()))
                << answer.body.toStdString();
        }
        answer.headers = reply->rawHeaderList();
        reply->deleteLater();
        return answer;
    }

    // The request as written, on a plain socket; the status of the answer (0: none).
    int SendRaw(const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", port);
        if (!socket.waitForConnected(5000)) {
            return 0;
        }
        socket.write(request);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (!answer.contains("\r\n") && clock.elapsed() < 5000 && socket.waitForReadyRead(5000)) {
            answer += socket.readAll();
        }
        const QList<QByteArray> parts = answer.split(' ');
        return parts.size() > 1 ? parts[1].toInt() : 0;
    }

    // The block of the readings, once one is published.
    qint64 LatestBlock() {
        for (int i = 0; i < 100; ++i) {
            const Answer readings = Send("GET", "readings");
            if (readings.status == 200) {
                return readings.json["block"].toInteger();
            }
            QThread::msleep(100);
        }
        return -1;
    }

    QJsonObject WaitForSweep(const QString& id, const QString& state) {
        QJsonObject sweep;
        for (int i = 0; i < 300; ++i) {
            sweep = Send("GET", "sweeps/" + id).json;
            if (sweep["state"].toString() == state) {
                break;
            }
            QThread::msleep(100);
        }
        return sweep;
    }

    qm::test::ProgramRun run;
    QTemporaryDir& runtime = run.runtime;
    const QString& settingsPath = run.settingsPath;
    std::unique_ptr<QProcess> program;
    QByteArray errors;
    quint16 port = 0;
    QByteArray token;
    QNetworkAccessManager network;
};

TEST_F(RemoteServeTest, TheTokenTheHostAndTheErrorTable) {
    Serve();
    struct stat info {};
    ASSERT_EQ(stat(runtime.filePath("quillonmeter").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(runtime.filePath("quillonmeter/api-token").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray authorization;  // empty: the right token
        int status;
        const char* error;  // a part of the error's text
    };
    const QByteArray big(70 * 1024, ' ');
    const Case cases[] = {
        {"GET", "status", {}, "Bearer 00000000000000000000000000000000", 401, "Authorization"},
        {"GET", "status", {}, "Basic " + token, 401, "Authorization"},
        {"GET", "status", {}, "Bearer " + token + "x", 401, "Authorization"},
        {"GET", "nothing", {}, {}, 404, "no such path"},
        {"GET", "sweeps/1/rows", {}, {}, 404, "no such path"},
        {"GET", "sweeps/999", {}, {}, 404, "no sweep 999"},
        {"POST", "status", {}, {}, 405, "use GET"},
        {"GET", "generator", {}, {}, 405, "use PUT"},
        {"PUT", "sweeps", {}, {}, 405, "use POST"},
        {"GET", "quit", {}, {}, 405, "use POST"},
        {"PUT", "generator", "{\"level\": 1", {}, 400, "body: not JSON"},
        {"PUT", "generator", "[1]", {}, 400, "must be an object"},
        {"PUT", "generator", "{\"level\": \"loud\"}", {}, 400, "level: must be a number"},
        {"PUT", "generator", "{\"level\": 6}", {}, 400, "level: must lie from -70 to 0"},
        {"PUT", "generator", "{\"level\": -6, \"level\": -7}", {}, 400, "level: given twice"},
        {"PUT",
         "generator",
         "{\"tones\": [{\"type\": \"noise\"}]}",
         {},
         400,
         "tones[0].type: must be one of"},
        {"PUT",
         "generator",
         "{\"tones\": [{\"start\": 30000}]}",
         {},
         400,
         "tones[0].start: must lie from 1 to 24000"},
        {"PUT", "generator", "{\"volume\": 1}", {}, 400, "volume: is not a field here"},
        {"POST", "sweeps", "{\"kind\": \"pink\"}", {}, 400, "kind: must be one of"},
        {"POST", "sweeps", "{\"kind\": \"level\", \"step\": 0}", {}, 400, "step other than 0"},
        {"POST", "sweeps", "{\"kind\": \"frequency\", \"from\": 5}", {}, 400, "outside the sweep's range"},
        {"POST", "check-path", "{\"now\": true}", {}, 400, "now: is not a field here"},
        {"PUT", "generator", big, {}, 413, "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        const Answer answer = Send(c.method, c.path, c.body, c.authorization);
        EXPECT_EQ(answer.status, c.status) << c.method.toStdString() << " " << c.path.toStdString();
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_TRUE(answer.json["error"].toString().contains(c.error))
            << c.path.toStdString() << ": " << answer.body.toStdString();
        for (const QByteArray& header : answer.headers) {
            EXPECT_FALSE(header.toLower().startsWith("access-control-")) << header.toStdString();
        }
    }
    // Every name of the loopback interface works; any other Host is refused, also without a token.
    EXPECT_EQ(Send("GET", "status", {}, {}, "[::1]").status, 200);
    EXPECT_EQ(Send("GET", "status", {}, {}, "localhost").status, 200);
    const QByteArray request = "GET /api/v1/status HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n";
    const QByteArray ours = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    EXPECT_EQ(SendRaw(request + ours + "\r\n"), 200);
    EXPECT_EQ(SendRaw(request + "Host: attacker.example:" + QByteArray::number(port) + "\r\n\r\n"), 403);
    EXPECT_EQ(SendRaw(request + "Host: 127.0.0.1:1\r\n\r\n"), 403);
    EXPECT_EQ(SendRaw(request + "\r\n"), 403);
    EXPECT_EQ(SendRaw(request + ours + ours + "\r\n"), 403);
    EXPECT_EQ(SendRaw("GET /api/v1/status HTTP/1.1\r\nHost: evil:1\r\n\r\n"), 403);
    // A body far beyond the limit is refused as it arrives.
    EXPECT_EQ(SendRaw("PUT /api/v1/generator HTTP/1.1\r\n" + ours + "Authorization: Bearer " + token +
                      "\r\nContent-Length: 10000000\r\n\r\n" + QByteArray(1 << 20, '{')),
              413);
    EXPECT_EQ(Send("GET", "status").status, 200);  // still serving
}

TEST_F(RemoteServeTest, OnlyLoopbackAddressesListen) {
    Serve();
    // The socket table of the kernel: every listening socket of the port is 127.0.0.1 or ::1.
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QStringList listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWith(":" + portHex)) {
                listening.push_back(QString::fromLatin1(fields[1].left(fields[1].indexOf(':'))));
            }
        }
    }
    ASSERT_FALSE(listening.isEmpty());
    for (const QString& address : listening) {
        EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000")
            << address.toStdString();
    }
}

TEST_F(RemoteServeTest, AGeneratorChangeShowsInTheNextReadings) {
    Serve();
    ASSERT_GT(LatestBlock(), 0);
    const Answer set =
        Send("PUT", "generator",
             R"({"tones": [{"type": "sine", "start": 440}], "level": -6, "dither": true, "running": true})");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    EXPECT_TRUE(set.json["running"].toBool());
    EXPECT_EQ(set.json["level"].toDouble(), -6.0);
    EXPECT_EQ(set.json["tones"].toArray()[0].toObject()["start"].toDouble(), 440.0);
    ASSERT_TRUE(set.json.contains("meter_bins"));
    EXPECT_FALSE(set.json["meter_bins"].toBool());  // off until asked for
    const qint64 after = LatestBlock() + 2 * kCycleBlocks;  // the tone through the path, then one cycle
    QJsonObject readings;
    for (int i = 0; i < 100; ++i) {
        readings = Send("GET", "readings").json;
        if (readings["block"].toInteger() >= after) {
            break;
        }
        QThread::msleep(100);
    }
    EXPECT_NEAR(readings["left"].toObject()["fundamental_hz"].toDouble(), 440.0, 0.5);
    EXPECT_NEAR(readings["right"].toObject()["fundamental_dbfs"].toDouble(), -18.04, 0.1);
    const QJsonObject status = Send("GET", "status").json;
    EXPECT_EQ(status["rate"].toInt(), 48000);
    EXPECT_TRUE(status["generator"].toObject()["running"].toBool());
    EXPECT_TRUE(status["measurement"].isNull());
    // The spectrum: its window opens with the first request; then the tone's bin stands out.
    Answer spectrum = Send("GET", "spectrum");
    EXPECT_EQ(spectrum.status, 503);
    for (int i = 0; i < 50 && spectrum.status != 200; ++i) {
        QThread::msleep(200);
        spectrum = Send("GET", "spectrum");
    }
    ASSERT_EQ(spectrum.status, 200) << spectrum.body.left(200).toStdString();
    const QJsonArray hz = spectrum.json["frequency_hz"].toArray();
    const QJsonArray left = spectrum.json["left_dbfs"].toArray();
    ASSERT_EQ(hz.size(), left.size());
    ASSERT_EQ(hz.size(), spectrum.json["right_dbfs"].toArray().size());
    qsizetype peak = 0;
    for (qsizetype k = 1; k < left.size(); ++k) {
        if (left[k].toDouble() > left[peak].toDouble()) {
            peak = k;
        }
    }
    EXPECT_NEAR(hz[peak].toDouble(), 440.0, 2.0);
    EXPECT_NEAR(left[peak].toDouble(), -18.04, 1.0);
    // Stopped again, as a person presses Stop Current.
    EXPECT_FALSE(Send("PUT", "generator", R"({"running": false})").json["running"].toBool());
}

TEST_F(RemoteServeTest, TonesBeyondOnePlayFromTheSignalMemory) {
    Serve();
    ASSERT_GT(LatestBlock(), 0);
    const Answer set = Send("PUT", "generator",
                            R"({"tones": [{"type": "sine", "start": 440}, {"type": "sine", "start": 3000}],
                                "level": -6, "dither": true, "running": true})");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    const QJsonArray tones = set.json["tones"].toArray();
    ASSERT_EQ(tones.size(), 2);
    EXPECT_EQ(tones[0].toObject()["start"].toDouble(), 440.0);
    EXPECT_EQ(tones[1].toObject()["start"].toDouble(), 3000.0);
    EXPECT_TRUE(set.json["running"].toBool());
    // Both come back: the spectrum holds a peak at each.
    Answer spectrum = Send("GET", "spectrum");
    for (int i = 0; i < 50 && spectrum.status != 200; ++i) {
        QThread::msleep(200);
        spectrum = Send("GET", "spectrum");
    }
    QThread::msleep(1500);  // a spectrum of the two tones alone
    spectrum = Send("GET", "spectrum");
    ASSERT_EQ(spectrum.status, 200);
    const QJsonArray hz = spectrum.json["frequency_hz"].toArray();
    const QJsonArray left = spectrum.json["left_dbfs"].toArray();
    const auto levelNear = [&](double frequency) {
        double best = -400.0;
        for (qsizetype k = 0; k < hz.size(); ++k) {
            if (std::abs(hz[k].toDouble() - frequency) < 3.0) {
                best = std::max(best, left[k].toDouble());
            }
        }
        return best;
    };
    EXPECT_GT(levelNear(440.0), -40.0);
    EXPECT_GT(levelNear(3000.0), -40.0);
    EXPECT_LT(levelNear(1700.0), -80.0);
    // The memory holds eight signals: the two added leave room for six.
    const Answer full = Send("PUT", "generator",
                             R"({"tones": [{"start": 100}, {"start": 200}, {"start": 300}, {"start": 400},
                                           {"start": 500}, {"start": 600}, {"start": 700}]})");
    EXPECT_EQ(full.status, 400);
    EXPECT_TRUE(full.json["error"].toString().contains("room for 6 more signals")) << full.body.toStdString();
    // One tone again: the current signal, the memory stopped.
    const Answer one = Send("PUT", "generator", R"({"tones": [{"start": 1000}]})");
    EXPECT_EQ(one.json["tones"].toArray().size(), 1);
    EXPECT_TRUE(one.json["running"].toBool());
}

TEST_F(RemoteServeTest, SweepsRunToTheirEndOrAreStoppedAndExcludeASecondMeasurement) {
    Serve();
    const Answer started =
        Send("POST", "sweeps", R"({"kind": "level", "frequency": 1000, "from": -40, "to": -20, "step": 10})");
    ASSERT_EQ(started.status, 202) << started.body.toStdString();
    const QString id = started.json["id"].toString();
    EXPECT_EQ(Send("POST", "sweeps", R"({"kind": "level"})").status, 409);
    EXPECT_EQ(Send("POST", "check-path").status, 409);
    EXPECT_EQ(Send("PUT", "generator", R"({"running": true})").status, 409);
    EXPECT_EQ(Send("GET", "status").json["measurement"].toObject()["kind"].toString(), "sweep-level");
    const QJsonObject done = WaitForSweep(id, "done");
    EXPECT_EQ(done["state"].toString(), "done");
    EXPECT_EQ(done["points_total"].toInt(), 3);
    EXPECT_EQ(done["points_done"].toInt(), 3);
    const QJsonArray rows = done["rows"].toArray();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_NEAR(rows[4].toObject()["fundamental_dbfs"].toDouble(), -20.0, 0.1);
    EXPECT_EQ(rows[5].toObject()["channel"].toString(), "right");

    const Answer second = Send("POST", "sweeps", R"({"kind": "level", "from": -60, "step": 1})");
    ASSERT_EQ(second.status, 202);
    const QString secondId = second.json["id"].toString();
    EXPECT_NE(secondId, id);
    QThread::msleep(1500);
    const Answer stopped = Send("DELETE", "sweeps/" + secondId);
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.json["state"].toString(), "stopped");
    EXPECT_LT(stopped.json["points_done"].toInt(), stopped.json["points_total"].toInt());
    EXPECT_TRUE(Send("GET", "status").json["measurement"].isNull());
    // The path check runs now and answers its findings: the perfect card is bit-exact.
    const Answer check = Send("POST", "check-path");
    EXPECT_EQ(check.status, 200) << check.body.toStdString();
    EXPECT_TRUE(check.json["bit_exact"].toBool());
}

TEST_F(RemoteServeTest, TenStreamClientsSeeEveryCycleWhileASweepRuns) {
    Serve();
    ASSERT_GT(LatestBlock(), 0);
    // One connection each: a manager opens at most six to one server.
    struct Client {
        std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();
        QNetworkReply* reply = nullptr;
        QByteArray pending;
        QList<qint64> blocks;
    };
    std::vector<Client> clients(10);
    for (Client& client : clients) {
        QNetworkRequest request(Url("readings/stream"));
        request.setRawHeader("Authorization", "Bearer " + token);
        client.reply = client.network->get(request);
        QObject::connect(client.reply, &QNetworkReply::readyRead, [&client] {
            client.pending += client.reply->readAll();
            qsizetype end = 0;
            while ((end = client.pending.indexOf("\n\n")) >= 0) {
                const QByteArray event = client.pending.left(end);
                client.pending.remove(0, end + 2);
                if (event.startsWith("data: ")) {
                    EXPECT_NO_THROW(qm::test::ParseStrictJson(event.mid(6).toStdString()));
                    client.blocks.push_back(
                        QJsonDocument::fromJson(event.mid(6)).object()["block"].toInteger());
                }
            }
        });
    }
    const Answer sweep =
        Send("POST", "sweeps", R"({"kind": "level", "frequency": 1000, "from": -40, "to": -16, "step": 6})");
    ASSERT_EQ(sweep.status, 202);
    QEventLoop loop;
    QTimer::singleShot(4000, &loop, &QEventLoop::quit);
    loop.exec();
    for (Client& client : clients) {
        EXPECT_EQ(client.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_EQ(client.reply->rawHeader("Content-Type"), "text/event-stream");
        ASSERT_GE(client.blocks.size(), 3);
        for (qsizetype i = 1; i < client.blocks.size(); ++i) {
            EXPECT_EQ(client.blocks[i] - client.blocks[i - 1], kCycleBlocks)
                << "client lost or repeated a cycle";
        }
        client.reply->abort();
        client.reply->deleteLater();
    }
    EXPECT_EQ(WaitForSweep(sweep.json["id"].toString(), "done")["state"].toString(), "done");
}

TEST_F(RemoteServeTest, QuitClosesTheProgramThroughItsShutdown) {
    Serve();
    ASSERT_EQ(Send("PUT", "generator", R"({"level": -9.5})").status, 200);
    const Answer quit = Send("POST", "quit");
    EXPECT_EQ(quit.status, 202);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(runtime.filePath("quillonmeter/api-token")));
    // The shutdown saved what the request set.
    settings::QtSettingsStore store(settingsPath.toStdString());
    EXPECT_EQ(store.GetSetting("Signal Generator", "Level", ""), "-950");
}

// Another program holds the port on either loopback address: nothing is served (on ::1 a
// client that takes localhost for ::1 would give that program the token).
TEST_F(RemoteServeTest, APortInUseOnEitherAddressIsAClearErrorWithCode2) {
    const QHostAddress addresses[] = {QHostAddress(QHostAddress::LocalHost),
                                      QHostAddress(QHostAddress::LocalHostIPv6)};
    for (const QHostAddress& address : addresses) {
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(address));
        const QString port = QString::number(taken.serverPort());
        const QString named =
            (address.protocol() == QAbstractSocket::IPv6Protocol ? "[::1]:" : "127.0.0.1:") + port;
        const qm::test::ProgramRun::Result r =
            run.Run({"--headless", "0", "--serve", port, "--settings", settingsPath});
        EXPECT_EQ(r.exitCode, 2) << named.toStdString();
        EXPECT_TRUE(r.err.contains(("cannot listen")) && r.err.contains(named.toUtf8()))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("serving")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(runtime.filePath("quillonmeter/api-token")));
    }
}

// The README's session, pasted into a shell as it stands (at a free port of this test's): the
// program started in the background, the token read, the generator set, the readings, a level
// sweep started and read, and the quit; each answer is the JSON the session expects.
TEST_F(RemoteServeTest, TheReadmesSessionRunsAsWritten) {
    QFile readme(QM_README_PATH);
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf("```sh\n", text.indexOf("A session, the program started"));
    ASSERT_GE(start, 0);
    QString session = text.mid(start + 6, text.indexOf("```", start + 6) - start - 6);
    ASSERT_TRUE(session.startsWith("QuillonMeter --headless 0 --serve 8765")) << session.toStdString();
    QTcpServer free;
    ASSERT_TRUE(free.listen(QHostAddress::LocalHost));
    const QString freePort = QString::number(free.serverPort());
    free.close();
    session.replace("8765", freePort);
    // The program by its name, as a user's shell finds it.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(QM_PROGRAM_PATH, bin.filePath("QuillonMeter")));
    QTemporaryDir work;
    QProcess shell;
    QProcessEnvironment env = run.Environment();
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(work.path());
    shell.start("/bin/sh", {"-c", session});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    // One JSON object per curl, in order, each ending where its braces close.
    const QByteArray out = shell.readAllStandardOutput();
    QList<QJsonObject> answers;
    int depth = 0;
    bool quoted = false;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' && depth++ == 0) {
            begin = i;
        } else if (c == '}' && --depth == 0) {
            answers.push_back(QJsonDocument::fromJson(out.mid(begin, i + 1 - begin)).object());
        }
    }
    ASSERT_EQ(answers.size(), 5) << out.toStdString();
    EXPECT_TRUE(answers[0]["running"].toBool()) << out.toStdString();
    EXPECT_NEAR(answers[1]["left"].toObject()["fundamental_hz"].toDouble(), 1000.0, 1.0) << out.toStdString();
    EXPECT_EQ(answers[2]["id"].toString(), "1");
    EXPECT_EQ(answers[3]["id"].toString(), "1");
    EXPECT_EQ(answers[3]["kind"].toString(), "level");
    EXPECT_TRUE(answers[4]["quitting"].toBool());
    // The program ends through its shutdown; its per-cycle lines went to the file, not the terminal.
    QElapsedTimer clock;
    clock.start();
    while (QFile::exists(runtime.filePath("quillonmeter/api-token")) && clock.elapsed() < 20000) {
        QThread::msleep(100);
    }
    EXPECT_FALSE(QFile::exists(runtime.filePath("quillonmeter/api-token")));
    QFile lines(work.filePath("readings.jsonl"));
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    const QList<QByteArray> cycles = lines.readAll().trimmed().split('\n');
    ASSERT_FALSE(cycles.isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(cycles.front()).object().contains("block"));
}

}  // namespace
}  // namespace qm::app
