// The program run headless with --print-pdf, as a separate process on the built-in loopback
// card: the PDF written at the end of the run shows what the last JSON line shows; a path
// that cannot be written ends with code 2 after the normal shutdown and leaves no file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "PdfText.h"
#include "common/DeviceGuid.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::report {
namespace {

class PrintPdfRunTest : public ::testing::Test, public qm::test::ProgramRun {
  protected:
    void SetUp() override { ChooseBuiltInCard(); }

    // Runs the program to its end; its exit code, standard output and standard error.
    int Run(const QStringList& args, QByteArray& out, QString& err) {
        const Result run = ProgramRun::Run(args);
        if (!run.finished) {
            return -1;
        }
        out = run.out;
        err = QString::fromUtf8(run.err);
        return run.exitCode;
    }
};

QString Joined(const QJsonArray& captions, const QString& first) {
    QStringList words{first};
    for (const QJsonValue& caption : captions) {
        if (!caption.toString().isEmpty()) {
            words << caption.toString();
        }
    }
    return words.join(' ');
}

TEST_F(PrintPdfRunTest, ThePdfShowsTheLastReadings) {
    const QString pdf = folder.filePath("report.pdf");
    QByteArray out;
    QString err;
    ASSERT_EQ(
        Run({"--headless", "5", "--settings", settingsPath, "--start-current", "--print-pdf", pdf}, out, err),
        0)
        << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    for (const QByteArray& line : lines) {
        qm::test::ParseFaceJson(line.toStdString(),
                                "readings-line");  // throws, failing the test, where it refuses
    }
    const QJsonObject last = QJsonDocument::fromJson(lines.back()).object();
    ASSERT_TRUE(last.value("locked").toBool()) << lines.back().toStdString();

    const std::vector<std::string> text = test::TextLines(pdf);
    ASSERT_EQ(text.size(), 9u) << err.toStdString();
    EXPECT_EQ(text[0], "Tarvi Software Audio Quillon Meter");
    EXPECT_EQ(text[2], ("Frequency : " + last.value("frequency").toString() + " Hz").toStdString());
    EXPECT_EQ(text[3], ("ADC/DAC Level: " + last.value("input").toString()).toStdString());
    QJsonArray thd = last.value("thd").toArray();
    thd.append(last.value("total"));
    EXPECT_EQ(text[6], Joined(thd, "Thd").toStdString());
    EXPECT_EQ(text[7], Joined(last.value("db").toArray(), "dB").toStdString());
    std::printf("last reading: %s\n", lines.back().constData());
}

// A report in a folder that is missing is refused before the run: nothing is measured and
// the settings are not touched.
TEST_F(PrintPdfRunTest, APathThatCannotBeWrittenIsRefusedBeforeTheRun) {
    const QString pdf = folder.filePath("missing/report.pdf");
    QByteArray out;
    QString err;
    EXPECT_EQ(Run({"--headless", "1", "--settings", settingsPath, "--print-pdf", pdf}, out, err), 2);
    EXPECT_TRUE(err.contains("cannot write the report: " + pdf)) << err.toStdString();
    EXPECT_FALSE(out.contains("{\"block\"")) << "nothing measured";
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(QDir(folder.filePath("missing")).exists());
    EXPECT_FALSE(QSettings(settingsPath, QSettings::IniFormat).contains("Windows/LastTab")) << "no run";
}

TEST_F(PrintPdfRunTest, BelongsToTheHeadlessRun) {
    QByteArray out;
    QString err;
    EXPECT_EQ(Run({"--print-pdf", folder.filePath("r.pdf")}, out, err), 2);
    EXPECT_TRUE(err.contains("--print-pdf goes with --headless")) << err.toStdString();
    EXPECT_EQ(Run({"--headless", "1", "--print-pdf"}, out, err), 2);
    EXPECT_TRUE(err.contains("--print-pdf needs the path of a PDF file")) << err.toStdString();
}

}  // namespace
}  // namespace qm::report
