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
#include <cstring>
#include <memory>
#include <numbers>

#include "TestSupport.h"
#include "generator/SignalMemory.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingValues.h"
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

// The gain of the card's first-order filters at `rate` (high-pass 10 Hz, low-pass 30 kHz or
// 0.45 x the rate, corners pre-warped by the bilinear transform), and its THD for a 1 kHz
// tone: its 2nd and 3rd harmonics at -80 and -90 dBc before those filters.
double CardGain(double hz, double rate) {
    const double t = std::tan(std::numbers::pi * hz / rate);
    const double tl = t / std::tan(std::numbers::pi * std::min(30000.0, 0.45 * rate) / rate);
    const double th = std::tan(std::numbers::pi * 10.0 / rate) / t;
    return 1.0 / std::sqrt((1.0 + tl * tl) * (1.0 + th * th));
}

double CardThdPercent(double rate) {
    const auto gain = [rate](double hz) { return CardGain(hz, rate); };
    const double h2 = 1e-4 * gain(2000) / gain(1000);
    const double h3 = std::pow(10.0, -4.5) * gain(3000) / gain(1000);
    return 100.0 * std::sqrt(h2 * h2 + h3 * h3);
}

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
        if (answers.isEmpty()) {
            return;
        }
        // Every answer received, held to the OpenAPI description by a real validator.
        const QString log = run.folder.filePath("answers.jsonl");
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(answers);
        file.close();
        QProcess checker;
        checker.start("python3", {QM_ANSWER_CHECKER, QM_OPENAPI_PATH, log});
        ASSERT_TRUE(checker.waitForFinished(60000));
        EXPECT_EQ(checker.exitCode(), 0)
            << checker.readAllStandardOutput().toStdString() << checker.readAllStandardError().toStdString();
    }

    QByteArray answers;  // one JSON line per answer received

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
                const QByteArray& authorization = "", const QString& host = "127.0.0.1",
                const QByteArray& accept = {}) {
        QNetworkRequest request(Url(path, host));
        request.setRawHeader("Authorization", authorization.isEmpty() ? "Bearer " + token : authorization);
        if (!accept.isEmpty()) {
            request.setRawHeader("Accept", accept);
        }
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
        // (The description is no face of readings: the linter and the validator read it.)
        if (answer.contentType.startsWith("application/json") && !answer.body.isEmpty() &&
            path != "openapi.json") {
            // Strictly, with every channel's readings held to their invariants.
            EXPECT_NO_THROW(qm::test::ParseStrictJson(answer.body.toStdString()))
                << answer.body.toStdString();
        }
        answer.headers = reply->rawHeaderList();
        reply->deleteLater();
        if (answer.status != 0) {  // held to the OpenAPI description at the test's end
            QJsonObject seen;
            seen["method"] = QString::fromLatin1(method);
            seen["path"] =
                Url(path, host).path(QUrl::FullyEncoded) +
                (Url(path, host).hasQuery() ? "?" + Url(path, host).query(QUrl::FullyEncoded) : QString());
            seen["status"] = answer.status;
            seen["content_type"] = QString::fromLatin1(answer.contentType);
            seen["body"] = QString::fromUtf8(answer.body);
            answers += QJsonDocument(seen).toJson(QJsonDocument::Compact) + "\n";
        }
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
    // The discovery file beside it names the port --serve 0 chose, privately too.
    ASSERT_EQ(stat(runtime.filePath("quillonmeter/api-server.json").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile discovery(runtime.filePath("quillonmeter/api-server.json"));
    ASSERT_TRUE(discovery.open(QIODevice::ReadOnly));
    const QByteArray found = discovery.readAll();
    EXPECT_NO_THROW(qm::test::ParseStrictJson(found.toStdString()));
    const QJsonObject server = QJsonDocument::fromJson(found).object();
    EXPECT_EQ(server["port"].toInt(), port);
    EXPECT_EQ(server["url"].toString(), QString("http://127.0.0.1:%1/api/v1/").arg(port));
    EXPECT_EQ(server["pid"].toInteger(), program->processId());
    EXPECT_EQ(server["instance"].toString(), Send("GET", "status").json["instance"].toString());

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
        {"PUT", "sweeps", {}, {}, 405, "use GET, POST"},
        {"GET", "measure", {}, {}, 405, "use POST"},
        {"GET", "readings?after=-1", {}, {}, 400, "after must be a whole number"},
        {"GET", "readings?after=5&wait=61", {}, {}, 400, "wait must be a number from 0 to 60"},
        {"GET", "readings?after=1&after=2", {}, {}, 400, "names after twice"},
        {"GET", "readings?wait=1", {}, {}, 400, "wait goes with after"},
        {"GET", "status?verbose=1", {}, {}, 400, "unknown query parameter verbose"},
        {"GET", "sweeps/1?since=x", {}, {}, 400, "since must be a whole number"},
        {"POST", "measure", "{}", {}, 400, "generator: is required"},
        {"POST",
         "measure",
         "{\"generator\": {}, \"settle_s\": -1}",
         {},
         400,
         "settle_s: must lie from 0 to 30"},
        {"POST", "measure", "{\"generator\": {\"level\": 9}}", {}, 400, "generator.level: must lie"},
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
         "tones[0].start: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
        // Below the page's lowest: refused, not answered 200 with "running": false.
        {"PUT",
         "generator",
         "{\"tones\": [{\"start\": 10}], \"running\": true}",
         {},
         400,
         "tones[0].start: must lie from 20 to below 24000 Hz (half the rate of 48000 Hz)"},
        {"PUT", "generator", "{\"memory\": [1]}", {}, 400, "memory[0]: the signal memory holds 0 entries"},
        {"PUT", "generator/memory", {}, {}, 405, "use GET, DELETE"},
        {"PUT", "generator", "{\"volume\": 1}", {}, 400, "volume: is not a field here"},
        {"POST", "sweeps", "{\"kind\": \"pink\"}", {}, 400, "kind: must be one of"},
        {"POST", "sweeps", "{\"kind\": \"level\", \"step\": 0}", {}, 400, "step other than 0"},
        {"POST", "sweeps", "{\"kind\": \"frequency\", \"from\": 5}", {}, 400, "outside the sweep's range"},
        {"POST", "check-path", "{\"now\": true}", {}, 400, "now: is not a field here"},
        {"POST", "figures", "{}", {}, 400, "figure: must be given"},
        {"POST", "figures", "{\"figure\": \"snr\"}", {}, 400, "figure: must be one of"},
        {"POST", "figures", "{\"figure\": \"crosstalk\", \"span\": 2}", {}, 400, "span: is not a field here"},
        {"GET", "figures", {}, {}, 405, "use POST"},
        {"GET", "figures/999", {}, {}, 404, "no figure 999"},
        {"PUT", "figures/1", {}, {}, 405, "use GET, DELETE"},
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
    EXPECT_FALSE(set.json["meter_bins"].toBool());          // off until asked for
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

// A pair plays as asked, as often as asked, and the signal memory stays as it was.
TEST_F(RemoteServeTest, TonesBeyondOnePlayWithoutFillingTheSignalMemory) {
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
    // Pairs and more, again and again: none of them is stored.
    for (int i = 0; i < 4; ++i) {
        const Answer more = Send("PUT", "generator",
                                 R"({"tones": [{"start": 100}, {"start": 200}, {"start": 300}, {"start": 400},
                                               {"start": 500}, {"start": 600}, {"start": 700}]})");
        ASSERT_EQ(more.status, 200) << more.body.toStdString();
        EXPECT_EQ(more.json["tones"].toArray().size(), 7);
    }
    const Answer memory = Send("GET", "generator/memory");
    ASSERT_EQ(memory.status, 200);
    EXPECT_EQ(memory.json["capacity"].toInt(), 8);
    EXPECT_TRUE(memory.json["entries"].toArray().isEmpty()) << memory.body.toStdString();
    // One tone again: the current signal.
    const Answer one = Send("PUT", "generator", R"({"tones": [{"start": 1000}]})");
    EXPECT_EQ(one.json["tones"].toArray().size(), 1);
    EXPECT_TRUE(one.json["running"].toBool());
}

// The stored signals are read, played and cleared from outside; the store follows.
TEST_F(RemoteServeTest, TheSignalMemoryIsReadPlayedAndClearedRemotely) {
    {
        settings::QtSettingsStore store(settingsPath.toStdString());
        generator::ToneRecord fixed;
        fixed.startFrequency = 500.0;
        generator::WriteMemoryEntry(store, 1, fixed, false);
        generator::ToneRecord sweep;
        sweep.waveType = generator::kTriangle;
        sweep.startFrequency = 2500.0;
        sweep.endFrequency = 5000.0;
        sweep.sweepTimeMs = 2000;
        sweep.sweeping = true;
        sweep.looping = true;
        generator::WriteMemoryEntry(store, 2, sweep, true);
        settings::WriteNumberText(store, settings::kNumberOfTones, 2);
    }
    Serve();
    const Answer memory = Send("GET", "generator/memory");
    ASSERT_EQ(memory.status, 200) << memory.body.toStdString();
    const QJsonArray entries = memory.json["entries"].toArray();
    ASSERT_EQ(entries.size(), 2) << memory.body.toStdString();
    EXPECT_EQ(entries[0].toObject()["entry"].toInt(), 1);
    EXPECT_EQ(entries[0].toObject()["start"].toDouble(), 500.0);
    EXPECT_FALSE(entries[0].toObject()["selected"].toBool());
    EXPECT_EQ(entries[1].toObject()["type"].toString(), "triangle");
    EXPECT_EQ(entries[1].toObject()["end"].toDouble(), 5000.0);
    EXPECT_EQ(entries[1].toObject()["sweep_ms"].toInt(), 2000);
    EXPECT_TRUE(entries[1].toObject()["loop"].toBool());
    EXPECT_TRUE(entries[1].toObject()["selected"].toBool());

    const Answer played = Send("PUT", "generator", R"({"memory": [2, 1], "running": true})");
    ASSERT_EQ(played.status, 200) << played.body.toStdString();
    const QJsonArray tones = played.json["tones"].toArray();
    ASSERT_EQ(tones.size(), 2);
    EXPECT_EQ(tones[0].toObject()["start"].toDouble(), 2500.0);
    EXPECT_EQ(tones[1].toObject()["start"].toDouble(), 500.0);
    EXPECT_EQ(Send("PUT", "generator", R"({"memory": [3]})").json["error"].toString(),
              "memory[0]: the signal memory holds 2 entries");
    const Answer busy = Send("DELETE", "generator/memory");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.json["error"].toString(), "the signal memory plays now: stop it first");

    ASSERT_EQ(Send("PUT", "generator", R"({"running": false})").status, 200);
    const Answer cleared = Send("DELETE", "generator/memory");
    ASSERT_EQ(cleared.status, 200) << cleared.body.toStdString();
    EXPECT_TRUE(cleared.json["entries"].toArray().isEmpty());
    EXPECT_TRUE(Send("GET", "generator/memory").json["entries"].toArray().isEmpty());
    {
        settings::QtSettingsStore store(settingsPath.toStdString());
        EXPECT_EQ(QString::fromStdString(store.GetSetting("Signal Generator", "NumberOfTones", "")).trimmed(),
                  "0");
    }
}

// What plays is what was asked, to the fraction of a hertz; and a reading of the spectrum leaves
// the settings as they were.
TEST_F(RemoteServeTest, AFractionalFrequencyPlaysExactlyAndReadingsChangeNoSetting) {
    Serve();
    ASSERT_GT(LatestBlock(), 0);
    const Answer set =
        Send("PUT", "generator", R"({"tones": [{"start": 1000.4}], "level": -6, "running": true})");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    EXPECT_EQ(set.json["tones"].toArray()[0].toObject()["start"].toDouble(), 1000.4);
    const qint64 after = LatestBlock() + 2 * kCycleBlocks;
    QJsonObject readings;
    for (int i = 0; i < 100; ++i) {
        readings = Send("GET", "readings").json;
        if (readings["block"].toInteger() >= after) {
            break;
        }
        QThread::msleep(100);
    }
    const double hz = readings["left"].toObject()["fundamental_hz"].toDouble();
    EXPECT_NEAR(hz, 1000.4, 0.05) << "1000 Hz would read " << hz;
    Answer spectrum = Send("GET", "spectrum");
    for (int i = 0; i < 50 && spectrum.status != 200; ++i) {
        QThread::msleep(200);
        spectrum = Send("GET", "spectrum");
    }
    ASSERT_EQ(spectrum.status, 200);
    ASSERT_EQ(Send("POST", "quit").status, 202);
    ASSERT_TRUE(program->waitForFinished(20000));
    settings::QtSettingsStore store(settingsPath.toStdString());
    EXPECT_EQ(store.GetSetting("Windows", "frmSpectrum Open", "never written"), "never written");
}

// At 32000 Hz a tone at half the rate is refused as --generate refuses it.
TEST_F(RemoteServeTest, ATonesRangeIsTheDevicesRates) {
    settings::QtSettingsStore(settingsPath.toStdString()).SaveSetting("SoundCard", "SampleRate", "2");
    Serve();
    ASSERT_EQ(Send("GET", "status").json["rate"].toInt(), 32000);
    const Answer refused = Send("PUT", "generator", R"({"tones": [{"start": 16000}], "running": true})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json["error"].toString(),
              "tones[0].start: must lie from 20 to below 16000 Hz (half the rate of 32000 Hz)");
    EXPECT_FALSE(Send("GET", "status").json["generator"].toObject()["running"].toBool());
    EXPECT_EQ(Send("PUT", "generator", R"({"tones": [{"start": 15999}], "running": true})").status, 200);
}

// 3 kHz 24 dB down, then 1 kHz: the old tone lies on the new one's third harmonic, so a
// reading whose span began before the change came back reads percents of THD. Every reading
// marked settled after the change reads the card's own THD (dithered output; the 16-bit
// capture's rounding adds up to a tenth), and so do the fresh readings asked for after the
// change's block and POST measure's, at three rates.
TEST_F(RemoteServeTest, AReadingMarkedSettledHoldsNothingFromBeforeTheChange) {
    struct RateCase {
        const char* index;  // of the rates the settings keep
        double rate;
    };
    for (const RateCase& c : {RateCase{"5", 8000}, RateCase{"2", 32000}, RateCase{"0", 48000}}) {
        SCOPED_TRACE(c.rate);
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", c.index);
        store.SaveSetting("SoundCard", "LoopbackModel", "0,-80,-90,-100,10,30000,0");
        Serve();
        const double thd = CardThdPercent(c.rate);
        const auto thdOf = [](const QJsonObject& readings) {
            return readings["left"].toObject()["thd_percent"].toDouble();
        };
        ASSERT_GT(LatestBlock(), 0);
        ASSERT_EQ(Send("PUT", "generator",
                       R"({"tones": [{"start": 3000}], "level": -30, "dither": true, "running": true})")
                      .status,
                  200);
        QThread::msleep(1500);
        const qint64 before = Send("GET", "status").json["block"].toInteger();
        ASSERT_EQ(Send("PUT", "generator", R"({"tones": [{"start": 1000}], "level": -6})").status, 200);
        // A cycle takes 19 blocks: 4.9 s at 8000 Hz.
        int settledSeen = 0;
        QElapsedTimer clock;
        clock.start();
        while (settledSeen < 2 && clock.elapsed() < 40000) {
            const QJsonObject readings = Send("GET", "readings").json;
            const QJsonObject span = readings["reading"].toObject();
            if (span["first_block"].toInteger() > 1) {  // the first cycle is a block short
                EXPECT_EQ(span["last_block"].toInteger() - span["first_block"].toInteger() + 1,
                          std::lround(std::max(19.0, 19.0 * c.rate / 48000.0)));
            }
            if (readings["left"].toObject()["settled"].toBool() && span["last_block"].toInteger() > before) {
                EXPECT_TRUE(span["settled"].toBool());
                EXPECT_GT(span["first_block"].toInteger(), before + 8);
                EXPECT_NEAR(thdOf(readings), thd, 0.2 * thd) << "block " << readings["block"].toInteger();
                ++settledSeen;
                QThread::msleep(static_cast<unsigned long>(19 * 2048 * 1000 / c.rate));
            }
            QThread::msleep(100);
        }
        EXPECT_GT(settledSeen, 0);
        // The first settled reading after the change's block: its whole span came after it.
        const Answer fresh = Send("GET", "readings?after=" + QString::number(before) + "&wait=30");
        ASSERT_EQ(fresh.status, 200) << fresh.body.toStdString();
        EXPECT_GT(fresh.json["reading"].toObject()["first_block"].toInteger(), before + 8);
        EXPECT_NEAR(thdOf(fresh.json), thd, 0.2 * thd);
        // None can come from blocks not yet captured within no time.
        const Answer none = Send("GET", "readings?after=" + QString::number(before + 100000) + "&wait=0");
        EXPECT_EQ(none.status, 503);
        EXPECT_TRUE(none.headers.contains("Retry-After"));
        // A measurement of a state: set, then the first settled reading wholly after it.
        const Answer measured = Send(
            "POST", "measure",
            R"({"generator": {"tones": [{"start": 3000}], "level": -30}, "settle_s": 0.2, "wait_s": 30})");
        ASSERT_EQ(measured.status, 200) << measured.body.toStdString();
        const QJsonObject readings = measured.json["readings"].toObject();
        EXPECT_EQ(measured.json["generator"].toObject()["tones"].toArray()[0].toObject()["start"].toDouble(),
                  3000.0);
        EXPECT_GT(readings["reading"].toObject()["first_block"].toInteger(),
                  measured.json["after_block"].toInteger());
        EXPECT_NEAR(readings["left"].toObject()["fundamental_hz"].toDouble(), 3000.0, 0.5);
        EXPECT_NEAR(readings["left"].toObject()["fundamental_dbfs"].toDouble(),
                    -42.04 + 20.0 * std::log10(CardGain(3000, c.rate)), 0.1);
        program->kill();
        program->waitForFinished(10000);
        port = 0;
        errors.clear();
    }
}

// The sweeps as a list, one's rows since a point and as CSV, its progress as stream events,
// each answer naming the program's instance.
TEST_F(RemoteServeTest, SweepsListTheirRowsSinceAPointAndAsCsv) {
    Serve();
    // The description the program serves is the one installed beside it.
    QFile description(QM_OPENAPI_PATH);
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    EXPECT_EQ(Send("GET", "openapi.json").body, description.readAll());
    const QString instance = Send("GET", "status").json["instance"].toString();
    EXPECT_EQ(instance.size(), 36);
    // The stream tells of the sweep's progress beside the cycles' readings.
    QNetworkAccessManager streamNetwork;
    QNetworkRequest streamRequest(Url("readings/stream"));
    streamRequest.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* stream = streamNetwork.get(streamRequest);
    QByteArray pending;
    QList<QJsonObject> sweepEvents;
    QObject::connect(stream, &QNetworkReply::readyRead, [&] {
        pending += stream->readAll();
        qsizetype end = 0;
        while ((end = pending.indexOf("\n\n")) >= 0) {
            const QByteArray event = pending.left(end);
            pending.remove(0, end + 2);
            if (event.startsWith("event: sweep\ndata: ")) {
                const QByteArray data =
                    event.mid(static_cast<qsizetype>(std::strlen("event: sweep\ndata: ")));
                EXPECT_NO_THROW(qm::test::ParseStrictJson(data.toStdString()));
                sweepEvents.push_back(QJsonDocument::fromJson(data).object());
            }
        }
    });
    const Answer started =
        Send("POST", "sweeps", R"({"kind": "level", "frequency": 1000, "from": -40, "to": -20, "step": 10})");
    ASSERT_EQ(started.status, 202);
    EXPECT_EQ(started.json["instance"].toString(), instance);
    const QString id = started.json["id"].toString();
    const QJsonObject done = WaitForSweep(id, "done");
    ASSERT_EQ(done["rows"].toArray().size(), 6);
    QElapsedTimer clock;
    clock.start();
    while ((sweepEvents.isEmpty() || sweepEvents.back()["state"].toString() != "done") &&
           clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    stream->abort();
    stream->deleteLater();
    // One after each point, the last at the end: each with the points done so far.
    ASSERT_GE(sweepEvents.size(), 3);
    for (qsizetype i = 0; i < sweepEvents.size(); ++i) {
        EXPECT_EQ(sweepEvents[i]["id"].toString(), id);
        EXPECT_EQ(sweepEvents[i]["instance"].toString(), instance);
        EXPECT_EQ(sweepEvents[i]["points_total"].toInt(), 3);
        EXPECT_EQ(sweepEvents[i]["points_done"].toInt(), std::min<int>(static_cast<int>(i) + 1, 3));
        EXPECT_FALSE(sweepEvents[i].contains("rows"));
    }
    EXPECT_EQ(sweepEvents.back()["state"].toString(), "done");
    const Answer list = Send("GET", "sweeps");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json["instance"].toString(), instance);
    const QJsonArray sweeps = list.json["sweeps"].toArray();
    ASSERT_EQ(sweeps.size(), 1);
    EXPECT_EQ(sweeps[0].toObject()["id"].toString(), id);
    EXPECT_EQ(sweeps[0].toObject()["points_done"].toInt(), 3);
    EXPECT_FALSE(sweeps[0].toObject().contains("rows"));
    const QJsonObject since = Send("GET", "sweeps/" + id + "?since=2").json;
    const QJsonArray rows = since["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);  // the last point, two channels
    EXPECT_EQ(rows[0], done["rows"].toArray()[4]);
    EXPECT_EQ(Send("GET", "sweeps/" + id + "?since=9").json["rows"].toArray().size(), 0);
    const Answer csv = Send("GET", "sweeps/" + id + "?since=1", {}, "", "127.0.0.1", "text/csv");
    ASSERT_EQ(csv.status, 200) << csv.body.toStdString();
    EXPECT_TRUE(csv.contentType.startsWith("text/csv"));
    const QList<QByteArray> lines = csv.body.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);  // the header, two points of two channels
    EXPECT_TRUE(lines[0].startsWith("frequency_hz,level_dbfs,channel,"));
    EXPECT_EQ(lines[1].split(',')[1], "-30");  // points 1 and 2 of 0 to 2
    EXPECT_EQ(lines[1].split(',')[2], "left");
    EXPECT_NEAR(lines[1].split(',')[0].toDouble(), 1000.0, 1.0);
    EXPECT_NEAR(lines[3].split(',')[4].toDouble(), -20.0, 0.1);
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

// A converter figure started by POST runs to its end and answers the --measure line's readings
// (held to its schema); while it runs it is the measurement of the status and excludes another;
// one stopped by DELETE says so and has no result.
TEST_F(RemoteServeTest, FiguresRunToTheirEndOrAreStopped) {
    Serve();
    const Answer started = Send("POST", "figures", R"({"figure": "idle-noise"})");
    ASSERT_EQ(started.status, 202) << started.body.toStdString();
    const QString id = started.json["id"].toString();
    EXPECT_TRUE(started.headers.contains("Location"));
    EXPECT_EQ(Send("POST", "sweeps", R"({"kind": "level"})").status, 409);
    EXPECT_EQ(Send("POST", "figures", R"({"figure": "crosstalk"})").status, 409);
    const QJsonObject shown = Send("GET", "status").json["measurement"].toObject();
    EXPECT_EQ(shown["kind"].toString(), "idle-noise");
    EXPECT_EQ(shown["id"].toString(), id);
    Answer done;
    for (int i = 0; i < 300; ++i) {
        done = Send("GET", "figures/" + id);
        if (done.json["state"].toString() != "running") {
            break;
        }
        QThread::msleep(100);
    }
    ASSERT_EQ(done.json["state"].toString(), "done") << done.body.toStdString();
    EXPECT_EQ(done.json["figure"].toString(), "idle-noise");
    EXPECT_TRUE(done.json["error"].isNull());
    const QByteArray result = QJsonDocument(done.json["result"].toObject()).toJson(QJsonDocument::Compact);
    const nlohmann::json line = qm::test::ParseFaceJson(result.toStdString(), "figure");
    // The perfect card at 48000 Hz and 16 bits: 1/4 LSB^2 over the band.
    const double floor =
        20.0 * std::log10(0.5 / (32768.0 / std::sqrt(2.0))) + 10.0 * std::log10(19980.0 / 24000.0);
    EXPECT_NEAR(line["left"]["noise_dbfs"].get<double>(), floor, 0.2);

    const Answer second = Send("POST", "figures", R"({"figure": "crosstalk"})");
    ASSERT_EQ(second.status, 202);
    QThread::msleep(1500);
    const Answer stopped = Send("DELETE", "figures/" + second.json["id"].toString());
    EXPECT_EQ(stopped.status, 200);
    EXPECT_EQ(stopped.json["state"].toString(), "stopped");
    EXPECT_TRUE(stopped.json["result"].isNull());
    EXPECT_TRUE(Send("GET", "status").json["measurement"].isNull());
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
    EXPECT_FALSE(QFile::exists(runtime.filePath("quillonmeter/api-server.json")));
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
// The Python client of examples/python, of the standard library alone, against the program on
// the built-in card: it finds the server by the token and discovery files, measures THD against
// level (the card's own THD at every level, its level as set) and runs a production check whose
// JUnit file a CI reader reads, passing and then failing a tighter limit.
TEST_F(RemoteServeTest, ThePythonExamplesRunAgainstTheProgram) {
    settings::QtSettingsStore(settingsPath.toStdString())
        .SaveSetting("SoundCard", "LoopbackModel", "0,-80,-90,-100,10,30000,0");
    Serve();
    const auto python = [&](const QStringList& args) {
        QProcess script;
        script.setProcessEnvironment(run.Environment());
        script.setWorkingDirectory(QM_PYTHON_EXAMPLES);
        script.start("python3", args);
        EXPECT_TRUE(script.waitForFinished(120000));
        return std::make_pair(script.exitCode(),
                              script.readAllStandardOutput() + script.readAllStandardError());
    };
    const auto [code, out] = python({"thd_vs_level.py", "--from", "-10", "--to", "0", "--step", "5"});
    ASSERT_EQ(code, 0) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_EQ(lines[0], "level_db,fundamental_dbfs,left_thd_percent,right_thd_percent");
    const double thd = CardThdPercent(48000);
    for (int i = 1; i < 4; ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), 4) << lines[i].toStdString();
        EXPECT_EQ(fields[0].toDouble(), -15.0 + 5 * i);
        EXPECT_NEAR(fields[1].toDouble(), fields[0].toDouble() - 12.04, 0.1);
        EXPECT_NEAR(fields[2].toDouble(), thd, 0.2 * thd) << lines[i].toStdString();
        EXPECT_NEAR(fields[3].toDouble(), thd, 0.2 * thd) << lines[i].toStdString();
    }
    const QString junit = run.folder.filePath("check.xml");
    const auto readJUnit = [&] {
        QProcess reader;
        reader.start("python3", {QM_JUNIT_READER, junit});
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(reader.readAllStandardOutput())
            .object()["suites"]
            .toArray()[0]
            .toObject();
    };
    const auto [passCode, passOut] = python({"production_check.py", "--junit", junit, "--serial", "SN-17"});
    EXPECT_EQ(passCode, 0) << passOut.toStdString();
    QJsonObject suite = readJUnit();
    EXPECT_EQ(suite["tests"].toInt(), 2);
    EXPECT_EQ(suite["failures"].toInt(), 0);
    const auto [failCode, failOut] =
        python({"production_check.py", "--junit", junit, "--max-thd", QString::number(thd / 2)});
    EXPECT_EQ(failCode, 1) << failOut.toStdString();
    suite = readJUnit();
    EXPECT_EQ(suite["failures"].toInt(), 2);
    EXPECT_TRUE(suite["cases"].toArray()[0].toObject()["failure"].toString().contains("THD"));
}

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
