#pragma once
// The fixture of the --serve tests: the program as a separate process on the built-in card,
// driven by a real HTTP client (QNetworkAccessManager; a plain socket where a request must
// break the client's own rules), every answer it receives held to the OpenAPI description by
// a real validator at the test's end.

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

namespace qm::app::serve_test {

inline constexpr int kCycleBlocks = 19;

struct Answer {
    int status = 0;
    QByteArray contentType;
    QJsonObject json;
    QByteArray body;
    QList<QByteArray> headers;
    QByteArray disposition;  // Content-Disposition
};

// The gain of the card's first-order filters at `rate` (high-pass 10 Hz, low-pass 30 kHz or
// 0.45 x the rate, corners pre-warped by the bilinear transform), and its THD for a 1 kHz
// tone: its 2nd and 3rd harmonics at -80 and -90 dBc before those filters.
inline double CardGain(double hz, double rate) {
    const double t = std::tan(std::numbers::pi * hz / rate);
    const double tl = t / std::tan(std::numbers::pi * std::min(30000.0, 0.45 * rate) / rate);
    const double th = std::tan(std::numbers::pi * 10.0 / rate) / t;
    return 1.0 / std::sqrt((1.0 + tl * tl) * (1.0 + th * th));
}

inline double CardThdPercent(double rate) {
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
        answer.disposition = reply->rawHeader("Content-Disposition");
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

}  // namespace qm::app::serve_test
