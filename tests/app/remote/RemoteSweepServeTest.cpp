// --serve's measurements that run: sweeps listed and read since a point or as CSV, run to
// their end or stopped, 409 for a second measurement, converter figures, ten clients of the
// stream during a sweep, quit through the normal shutdown, and a port in use.

#include "RemoteServeFixture.h"

namespace qm::app::serve_test {
namespace {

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

}  // namespace
}  // namespace qm::app::serve_test
