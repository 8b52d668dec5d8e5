// The interface's clients as users copy them, against --serve: the Python examples and the
// README's shell session.

#include "RemoteServeFixture.h"

namespace qm::app::serve_test {
namespace {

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
}  // namespace qm::app::serve_test
