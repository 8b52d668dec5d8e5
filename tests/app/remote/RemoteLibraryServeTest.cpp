// The measurement library through --serve: measurements stored by the program's own faces
// (a plan run with its steps, a swept sine with its responses), listed as --library-list
// lists them, filtered and followed page by page, one read with its data, and its exports the
// same bytes as --library-export writes, with their content types and file names; what cannot
// be answered gets its 400, 404, 405 or 406, and the token and Host rules hold here as well.

#include "RemoteServeFixture.h"

namespace qm::app::serve_test {
namespace {

// Holds the server's answers against what the program's command line prints and writes for the
// same settings file. A test that needs data first calls StoreMeasurements, which fills the
// library through separate runs of the program and keeps the listing, then Serve, then Send. The
// listing's order gives the indexes used throughout: 0 is the plan's run, 1 and 2 its steps, 3 the
// sweep. Two tests store nothing and serve a library that is absent or out of reach. Answers
// received through Send are also recorded by the fixture and validated in TearDown, so a test can
// fail after its own checks have passed.
class RemoteLibraryServeTest : public RemoteServeTest {
  protected:
    // The program's own run of `args` (its library the user's file, as the server's).
    qm::test::ProgramRun::Result Face(const QStringList& args) {
        const qm::test::ProgramRun::Result result = run.Run(args, 120000);
        // EXPECT and not ASSERT, since a googletest ASSERT can only stand in a function returning
        // void; a failed run is reported and the test goes on with its output.
        EXPECT_EQ(result.exitCode, 0) << args.join(' ').toStdString() << "\n" << result.err.toStdString();
        return result;
    }

    QByteArray Exported(const QString& id, const QStringList& options) {
        const QString out = run.folder.filePath("exported");
        // The same path serves each call, so the former export is removed first: a run that writes
        // nothing then fails at the open below instead of handing back the bytes of the export
        // before it.
        QFile::remove(out);
        Face(QStringList{"--library-export", id} + options + QStringList{"--settings", settingsPath, out});
        QFile file(out);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Measurements stored before the server starts: a plan's run with two steps and a swept sine.
    void StoreMeasurements() {
        const QString plan = run.folder.filePath("plan.json");
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"name": "Line check", "steps": [
          {"name": "Idle", "settle_s": 0, "measure": "readings"},
          {"name": "Tone", "generator": {"tones": [{"start": 1000}], "level": -12, "running": true},
           "settle_s": 0.2, "measure": "readings", "limits": [{"reading": "left.thd_percent", "max": 1}]}]})");
        // Closed before the run, so that the buffered text is on disk when the separate process
        // opens the plan.
        file.close();
        // Stored before the sweep because the listing is oldest first: the run and its steps take
        // indexes 0 to 2, and the tests address them by those numbers.
        Face({"--run-plan", plan, "--settings", settingsPath, "--store", "--name", "run A"});
        Face({"--sweep-frequency", run.folder.filePath("sweep.csv"), "--method", "swept", "--seconds", "2",
              "--response", run.folder.filePath("response.csv"), "--settings", settingsPath, "--store",
              "--name", "amplifier", "--dut", "SN-9"});
        // The listing is one JSON object a line; splitting at line ends leaves an empty piece
        // after a final newline, which is skipped.
        for (const QByteArray& line : Face({"--library-list", "--settings", settingsPath}).out.split('\n')) {
            if (!line.isEmpty()) {
                listed.append(QJsonDocument::fromJson(line).object());
            }
        }
        // One entry for the plan's run, one for each of its two steps and one for the sweep: 1 + 2
        // + 1 = 4. Changing the plan's steps changes this count and the indexes used in the tests.
        ASSERT_EQ(listed.size(), 4);
    }

    // googletest builds a new fixture for each test, so this starts empty. StoreMeasurements
    // appends to it, so a second call in one test would fail its size check.
    QJsonArray listed;  // --library-list's lines, oldest first
};

TEST_F(RemoteLibraryServeTest, TheListIsTheLibraryListsFilteredAndPaged) {
    StoreMeasurements();
    Serve();
    const Answer all = Send("GET", "measurements");
    ASSERT_EQ(all.status, 200) << all.body.toStdString();
    // Comparing the arrays whole covers the order as well as each entry's fields and values.
    EXPECT_EQ(all.json["measurements"].toArray(), listed);
    EXPECT_EQ(all.json["total"].toInt(), 4);
    // A missing key reads as undefined, for which isNull is false, so "next" has to be present and
    // null on the last page.
    EXPECT_TRUE(all.json["next"].isNull());

    // Pages of three, followed by their "next" to the end: the whole list, each once.
    QJsonArray paged;
    QString next = "measurements?limit=3";
    int pages = 0;
    // The bound of 5 ends the loop should "next" never become null. As expected, the first page
    // gives entries 0 to 2, the second entry 3 with a null "next", and pages stops at 2.
    while (!next.isEmpty() && pages < 5) {
        const Answer page = Send("GET", next);
        ASSERT_EQ(page.status, 200) << page.body.toStdString();
        for (const QJsonValue& entry : page.json["measurements"].toArray()) {
            paged.append(entry);
        }
        // The total counts what matches in the whole library, so it stays 4 on the second page,
        // which holds a single entry.
        EXPECT_EQ(page.json["total"].toInt(), 4);
        // "/api/v1/" is 8 characters long, and Url puts it before each path again, so it has to
        // come off here.
        next = page.json["next"].isNull() ? QString() : page.json["next"].toString().mid(8);  // past /api/v1/
        ++pages;
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(paged, listed);

    struct Filter {
        const char* query;
        QList<int> entries;  // of `listed`
        const char* next;    // the first page's next, or nullptr
    };
    // Offset counts matching entries: kind=readings matches 1 and 2, so limit=1 gives entry 1, and
    // its "next" keeps the filter with offset=1. The 2020 date matches all four, and offset=2
    // leaves 2 and 3. An offset past the end is an empty page with status 200, not an error. The
    // zone's plus is written %2B because a bare plus in a query can be read as a space.
    const Filter filters[] = {
        {"kind=swept-sine", {3}, nullptr},
        {"kind=plan-run", {0}, nullptr},
        {"kind=readings&limit=1", {1}, "/api/v1/measurements?kind=readings&offset=1&limit=1"},
        {"since=2999-01-01", {}, nullptr},
        {"since=2020-01-01T00:00:00%2B02:00&offset=2", {2, 3}, nullptr},
        {"offset=9", {}, nullptr},
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.query);
        const Answer page = Send("GET", QString("measurements?") + f.query);
        ASSERT_EQ(page.status, 200) << page.body.toStdString();
        QJsonArray wanted;
        for (const int i : f.entries) {
            wanted.append(listed[i]);
        }
        EXPECT_EQ(page.json["measurements"].toArray(), wanted);
        if (f.next == nullptr) {
            EXPECT_TRUE(page.json["next"].isNull());
        } else {
            EXPECT_EQ(page.json["next"].toString(), f.next);
        }
    }
}

TEST_F(RemoteLibraryServeTest, AMeasurementAndItsExportsAreTheLibrarysOwn) {
    StoreMeasurements();
    Serve();
    // The sweep, as it is the entry with responses to export.
    const QJsonObject entry = listed[3].toObject();
    const QString id = QString::number(entry["id"].toInteger());
    const Answer one = Send("GET", "measurements/" + id);
    ASSERT_EQ(one.status, 200) << one.body.toStdString();
    // Only the listing's keys are compared; the single measurement carries more beside them, such
    // as its data, exports and impulse responses.
    for (const QString& key : entry.keys()) {
        EXPECT_EQ(one.json[key], entry[key]) << key.toStdString();
    }
    QStringList tables;
    for (const QJsonValue& table : one.json["data"]["tables"].toArray()) {
        tables << table["name"].toString();
    }
    EXPECT_TRUE(tables.contains("sweep") && tables.contains("response")) << tables.join(' ').toStdString();
    // Compared whole and in order. The svg and png plots requested further down are served without
    // being named here.
    EXPECT_EQ(one.json["exports"].toArray(), (QJsonArray{"csv", "frd", "wav"}));
    // Harmonic 1 is the linear response; entries of other harmonics may stand beside it and are
    // checked for a length only.
    int linear = 0;
    for (const QJsonValue& ir : one.json["impulse_responses"].toArray()) {
        linear += ir["harmonic"].toInt() == 1 ? 1 : 0;
        EXPECT_GT(ir["length"].toInt(), 0);
    }
    EXPECT_EQ(linear, 2);  // left and right
    // A plan's step: its table of readings, no response, no impulse response.
    const Answer step =
        Send("GET", "measurements/" + QString::number(listed[1].toObject()["id"].toInteger()));
    ASSERT_EQ(step.status, 200);
    EXPECT_EQ(step.json["parent_id"], listed[0].toObject()["id"]);

    struct Export {
        QString query;
        QStringList options;  // --library-export's for the same
        QByteArray type;
        // The name is built from the id and the option chosen: for an id of 7, "measurement-7.csv"
        // for the default table, "measurement-7-response.csv" for a named one, "-right" for a
        // channel and "-h2" for harmonic 2.
        QByteArray file;
    };
    const Export exports[] = {
        {"format=csv", {"--format", "csv"}, "text/csv; charset=utf-8", "measurement-" + id.toUtf8() + ".csv"},
        {"format=csv&table=response",
         {"--format", "csv", "--table", "response"},
         "text/csv; charset=utf-8",
         "measurement-" + id.toUtf8() + "-response.csv"},
        {"format=frd&channel=right",
         {"--format", "frd", "--channel", "right"},
         "text/plain; charset=utf-8",
         "measurement-" + id.toUtf8() + "-right.frd"},
        {"format=wav&harmonic=2",
         {"--format", "wav", "--harmonic", "2"},
         "audio/wav",
         "measurement-" + id.toUtf8() + "-h2.wav"},
        // The plot as the command line draws it, off screen both.
        {"format=svg", {"--format", "svg"}, "image/svg+xml", "measurement-" + id.toUtf8() + ".svg"},
        {"format=png", {"--format", "png"}, "image/png", "measurement-" + id.toUtf8() + ".png"},
    };
    for (const Export& e : exports) {
        SCOPED_TRACE(e.query.toStdString());
        const Answer got = Send("GET", "measurements/" + id + "/export?" + e.query);
        ASSERT_EQ(got.status, 200) << got.body.toStdString();
        EXPECT_EQ(got.contentType, e.type);
        // The command line makes its export while the server is still running on the same library.
        // Equal bytes also mean that an export may hold nothing that differs between two runs,
        // such as the time of writing.
        EXPECT_EQ(got.body, Exported(id, e.options));
        EXPECT_EQ(got.disposition, "attachment; filename=\"" + e.file + "\"");
    }
    const Answer wav = Send("GET", "measurements/" + id + "/export?format=wav");
    ASSERT_EQ(wav.status, 200);
    // A RIFF WAVE file of 32-bit float samples (format 3), two channels.
    EXPECT_TRUE(wav.body.startsWith("RIFF") && wav.body.mid(8, 4) == "WAVE");
    // The fmt chunk follows the 12-byte RIFF header, which puts the format code at byte 20 and the
    // channel count at byte 22, low byte first. The cast keeps a signed char from comparing as
    // negative.
    EXPECT_EQ(static_cast<unsigned char>(wav.body[20]), 3);
    EXPECT_EQ(static_cast<unsigned char>(wav.body[22]), 2);
    // Accept is heard: a range of the form's type, its type's or any admits it; q=0 refuses.
    for (const auto& [accept, status] : {std::pair{"text/*", 200},
                                         {"*/*;q=0.1", 200},
                                         {"application/json", 406},
                                         {"text/csv;q=0, application/json", 406}}) {
        // The empty authorization makes Send use the fixture's token; it and the host are spelled
        // out only to reach the accept argument. In the last case csv is refused by q=0 and the
        // other type does not match, hence 406.
        EXPECT_EQ(
            Send("GET", "measurements/" + id + "/export?format=csv", {}, "", "127.0.0.1", accept).status,
            status)
            << accept;
    }
}

// What cannot be answered, and the rules of every path.
TEST_F(RemoteLibraryServeTest, WhatCannotBeAnsweredGetsItsStatus) {
    StoreMeasurements();
    Serve();
    const QString step = QString::number(listed[1].toObject()["id"].toInteger());
    const QString swept = QString::number(listed[3].toObject()["id"].toInteger());
    // This id hides the fixture's member of the same name for the rest of the test.
    const QString run = QString::number(listed[0].toObject()["id"].toInteger());
    struct Case {
        QByteArray method;
        QString path;
        int status;
        const char* says;  // a part of the error
    };
    // A path or table that names nothing stored gets 404, as does a form the measurement has no
    // data for; a parameter that is missing, unknown, repeated, misplaced or out of range gets
    // 400. The limits 0 and 1001 lie just outside the accepted 1 to 1000.
    const Case cases[] = {
        {"GET", "measurements/999", 404, "no measurement 999"},
        {"GET", "measurements/abc", 404, "ids are whole numbers"},
        {"GET", "measurements/0/export?format=csv", 404, "no measurement 0"},
        {"GET", "measurements/" + swept + "/export/more", 404, "no such path"},
        {"GET", "measurements/" + step + "/export?format=frd", 404, "has no response"},
        {"GET", "measurements/" + step + "/export?format=wav", 404, "no impulse response"},
        {"GET", "measurements/" + swept + "/export?format=csv&table=nope", 404, "no table named nope"},
        {"GET", "measurements/" + swept + "/export", 400, "format must be given"},
        {"GET", "measurements/" + swept + "/export?format=pdf", 400, "format must be given"},
        {"GET", "measurements/" + swept + "/export?format=svg&channel=left", 400, "it takes no table"},
        {"GET", "measurements/" + run + "/export?format=svg", 404, "no curve to plot"},
        {"GET", "measurements/" + swept + "/export?format=csv&channel=left", 400, "channel with format=frd"},
        {"GET", "measurements/" + swept + "/export?format=frd&channel=middle", 400, "left or right"},
        {"GET", "measurements/" + swept + "/export?format=wav&harmonic=6", 400, "harmonic must be"},
        {"GET", "measurements/" + swept + "?format=csv", 400, "unknown query parameter format"},
        {"GET", "measurements?kind=sweep", 400, "kind must be one of"},
        {"GET", "measurements?since=yesterday", 400, "since must be a date"},
        {"GET", "measurements?limit=0", 400, "limit must be a whole number from 1 to 1000"},
        {"GET", "measurements?limit=1001", 400, "limit must be"},
        {"GET", "measurements?offset=-1", 400, "offset must be"},
        {"GET", "measurements?limit=2&limit=3", 400, "twice"},
        {"POST", "measurements", 405, "use GET"},
        {"DELETE", "measurements/" + swept, 405, "use GET"},
        {"PUT", "measurements/" + swept + "/export?format=csv", 405, "use GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        const Answer answer = Send(c.method, c.path);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        EXPECT_TRUE(answer.json["error"].toString().contains(c.says)) << answer.body.toStdString();
        // HTTP has a 405 name the methods the path does take in Allow.
        if (c.status == 405) {
            EXPECT_TRUE(answer.headers.contains("Allow"));
        }
    }
    // Send puts in the fixture's token only when authorization is empty, so the value given here
    // goes out in its place.
    EXPECT_EQ(Send("GET", "measurements", {}, "Bearer 00000000000000000000000000000000").status, 401);
    // The token and port are right, so the Host name alone accounts for the 403. A plain socket
    // lets that name differ from the address connected to; SendRaw returns 0 when no answer comes,
    // which fails here too.
    EXPECT_EQ(SendRaw("GET /api/v1/measurements HTTP/1.1\r\nHost: example.com:" + QByteArray::number(port) +
                      "\r\nAuthorization: Bearer " + token + "\r\n\r\n"),
              403);
}

// A library that was never made holds nothing, and reading it makes none.
TEST_F(RemoteLibraryServeTest, ALibraryNeverMadeIsEmptyAndStaysUnmade) {
    Serve();
    const Answer all = Send("GET", "measurements");
    ASSERT_EQ(all.status, 200);
    EXPECT_TRUE(all.json["measurements"].toArray().isEmpty());
    EXPECT_EQ(all.json["total"].toInt(), 0);
    EXPECT_EQ(Send("GET", "measurements/1").status, 404);
    EXPECT_EQ(Send("GET", "measurements/1/export?format=csv").status, 404);
    // Looked for after the list, the single read and the export, so that a file made by one of
    // them would be found. The path has to be kept in step with where the program puts its
    // library.
    EXPECT_FALSE(QFile::exists(run.folder.filePath(".local/share/quillonmeter/measurements.sqlite")));
}

// A library of the settings whose server does not answer: 503 with Retry-After, every path.
TEST_F(RemoteLibraryServeTest, ALibraryThatCannotBeReadIs503) {
    // Saved before Serve, so that the program finds the address from its start. A host that is a
    // directory path means a Unix socket in that directory; the test never makes this one, so the
    // connection fails without any network.
    settings::QtSettingsStore(settingsPath.toStdString())
        .SaveSetting("Library", "Address",
                     "postgresql://qm@/postgres?host=" + run.folder.filePath("no-server").toStdString());
    // Serve's own checks pass here: the program announces its address and writes its token even
    // though the library is out of reach.
    Serve();
    // The list, one measurement and an export. With no library to look in, id 1 gets 503 and not
    // the 404 of a missing measurement.
    for (const char* path : {"measurements", "measurements/1", "measurements/1/export?format=csv"}) {
        const Answer answer = Send("GET", path);
        EXPECT_EQ(answer.status, 503) << path << " " << answer.body.toStdString();
        EXPECT_TRUE(answer.json["error"].toString().startsWith("the measurement library cannot be read"))
            << answer.body.toStdString();
        EXPECT_TRUE(answer.headers.contains("Retry-After")) << path;
    }
}

}  // namespace
}  // namespace qm::app::serve_test
