// --serve's rules and its readings and generator: the token and Host rules, the error table,
// only loopback addresses listening, a generator change seen in the next readings, tone pairs
// and the signal memory, exact frequencies, the devices' range, and settled readings that hold
// nothing from before a change.

#include "RemoteServeFixture.h"

namespace qm::app::serve_test {
namespace {

// A file check, a table of refusals and hand-written Host headers all run against one program. The
// table comes after the file checks because its requests need the fixture's token and port, and it
// changes nothing: every row expects a 4xx answer, so each row meets the same generator and the
// same empty signal memory.
TEST_F(RemoteServeTest, TheTokenTheHostAndTheErrorTable) {
    Serve();
    struct stat info {};
    ASSERT_EQ(stat(runtime.filePath("quillonmeter").toLocal8Bit().constData(), &info), 0);
    // The mask strips the file type bits from st_mode, so only the permission bits are compared:
    // 0700 lets the owner alone enter the directory that holds the token.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(runtime.filePath("quillonmeter/api-token").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The discovery file beside it names the port --serve 0 chose, privately too.
    ASSERT_EQ(stat(runtime.filePath("quillonmeter/api-server.json").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile discovery(runtime.filePath("quillonmeter/api-server.json"));
    ASSERT_TRUE(discovery.open(QIODevice::ReadOnly));
    // The bytes are read once and parsed twice: the strict parser judges the form, and Qt's
    // parser, which reports no failure here, only fetches the values.
    const QByteArray found = discovery.readAll();
    EXPECT_NO_THROW(qm::test::ParseStrictJson(found.toStdString()));
    const QJsonObject server = QJsonDocument::fromJson(found).object();
    EXPECT_EQ(server["port"].toInt(), port);
    EXPECT_EQ(server["url"].toString(), QString("http://127.0.0.1:%1/api/v1/").arg(port));
    // The process id ties the file to the very process this test started, and the instance below
    // ties it to the one that answers on the port. A file left by an earlier run would fail both.
    EXPECT_EQ(server["pid"].toInteger(), program->processId());
    EXPECT_EQ(server["instance"].toString(), Send("GET", "status").json["instance"].toString());

    // One request and the refusal it must get. The error is matched as a substring, so a row can
    // pin the field and the limit without the whole sentence.
    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray authorization;  // empty: the right token
        int status;
        const char* error;  // a part of the error's text
    };
    // 70 KiB is 71680 bytes against the limit of 65536. The body is also no JSON, so the expected
    // 413 instead of 400 shows that the size is judged before the content.
    const QByteArray big(70 * 1024, ' ');
    // Several rows lean on the fresh start: "holds 0 entries" needs an empty signal memory, "no
    // sweep 999" and "no figure 999" need ids never given out, and "below 24000 Hz" needs the rate
    // of 48000 Hz. A row that succeeded could spoil those after it.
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
        // Refusals keep the API's form too: a client can read "error" from JSON whatever the
        // status, the 401 and the 413 included.
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_TRUE(answer.json["error"].toString().contains(c.error))
            << c.path.toStdString() << ": " << answer.body.toStdString();
        // Browsers let a page of another origin read an answer only if it carries Access-Control
        // headers, so not one may appear, on refusals either.
        for (const QByteArray& header : answer.headers) {
            EXPECT_FALSE(header.toLower().startsWith("access-control-")) << header.toStdString();
        }
    }
    // Every name of the loopback interface works; any other Host is refused, also without a token.
    EXPECT_EQ(Send("GET", "status", {}, {}, "[::1]").status, 200);
    EXPECT_EQ(Send("GET", "status", {}, {}, "localhost").status, 200);
    // The request is left open, without Host and without the blank line that ends the headers, so
    // each case below can add one Host, none or two. That is why these go through SendRaw.
    const QByteArray request = "GET /api/v1/status HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n";
    const QByteArray ours = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    EXPECT_EQ(SendRaw(request + ours + "\r\n"), 200);
    EXPECT_EQ(SendRaw(request + "Host: attacker.example:" + QByteArray::number(port) + "\r\n\r\n"), 403);
    // The address is right and the port is wrong: the Host must match in both parts.
    EXPECT_EQ(SendRaw(request + "Host: 127.0.0.1:1\r\n\r\n"), 403);
    EXPECT_EQ(SendRaw(request + "\r\n"), 403);
    // Two Host lines are refused although each alone is accepted, as the first raw request shows.
    EXPECT_EQ(SendRaw(request + ours + ours + "\r\n"), 403);
    // With no token and a foreign Host the answer is 403, not 401: the Host is judged before the
    // token.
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
    // IPv4 and IPv6 sockets stand in separate tables, so both must be read to find every listener.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address and port, field 3 the state, where 0A means listening.
            // The port is in four upper-case hex digits, so 8080 is looked for as ":1F90". The
            // size test passes over the empty piece after the last newline, and the heading row
            // drops out because its field 3 is "st".
            if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWith(":" + portHex)) {
                listening.push_back(QString::fromLatin1(fields[1].left(fields[1].indexOf(':'))));
            }
        }
    }
    // Without this an empty list would skip the loop below and the test would pass having checked
    // no socket.
    ASSERT_FALSE(listening.isEmpty());
    for (const QString& address : listening) {
        EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000")
            << address.toStdString();
    }
}

TEST_F(RemoteServeTest, AGeneratorChangeShowsInTheNextReadings) {
    Serve();
    // Capture must be under way before the change, because the block to wait for is counted on
    // from the latest one.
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
    // A hundred tries with 100 ms between them give the tone at least ten seconds to come round.
    // If the block is never reached, the loop ends quietly and the last readings face the checks
    // below.
    for (int i = 0; i < 100; ++i) {
        readings = Send("GET", "readings").json;
        if (readings["block"].toInteger() >= after) {
            break;
        }
        QThread::msleep(100);
    }
    EXPECT_NEAR(readings["left"].toObject()["fundamental_hz"].toDouble(), 440.0, 0.5);
    // A level of -6 reads 12.04 dB lower, a quarter of the amplitude: -6 - 12.04 = -18.04. The
    // last test has the same distance, from -30 to -42.04. Frequency is checked on the left and
    // level on the right, so both channels must carry the tone.
    EXPECT_NEAR(readings["right"].toObject()["fundamental_dbfs"].toDouble(), -18.04, 0.1);
    const QJsonObject status = Send("GET", "status").json;
    EXPECT_EQ(status["rate"].toInt(), 48000);
    EXPECT_TRUE(status["generator"].toObject()["running"].toBool());
    // A playing generator does not count as a measurement, so it does not hold the place that
    // sweeps and figures compete for.
    EXPECT_TRUE(status["measurement"].isNull());
    // The spectrum of the latest cycle, at once (no window opens for it): the tone's bin
    // stands out.
    const Answer spectrum = Send("GET", "spectrum");
    ASSERT_EQ(spectrum.status, 200) << spectrum.body.left(200).toStdString();
    const QJsonArray hz = spectrum.json["frequency_hz"].toArray();
    const QJsonArray left = spectrum.json["left_dbfs"].toArray();
    // The arrays are parallel: index k is the same bin in all three, so equal sizes are needed
    // before a peak found in one is looked up in another.
    ASSERT_EQ(hz.size(), left.size());
    ASSERT_EQ(hz.size(), spectrum.json["right_dbfs"].toArray().size());
    qsizetype peak = 0;
    for (qsizetype k = 1; k < left.size(); ++k) {
        if (left[k].toDouble() > left[peak].toDouble()) {
            peak = k;
        }
    }
    // The limits are wider than for the fundamental above, since a bin's centre need not fall on
    // 440 Hz and a tone between two bins shows a little low in both.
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
    // Until a spectrum can be given the answer is some other status, so it is asked for up to 50
    // times, 200 ms apart, about ten seconds in all.
    for (int i = 0; i < 50 && spectrum.status != 200; ++i) {
        QThread::msleep(200);
        spectrum = Send("GET", "spectrum");
    }
    QThread::msleep(1500);  // a spectrum of the two tones alone
    spectrum = Send("GET", "spectrum");
    ASSERT_EQ(spectrum.status, 200);
    const QJsonArray hz = spectrum.json["frequency_hz"].toArray();
    const QJsonArray left = spectrum.json["left_dbfs"].toArray();
    // Gives the highest level among the bins less than 3 Hz from a frequency. If no bin lies there
    // it gives -400, which fails both peak checks below.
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
    // 1700 Hz is the counter-check: it lies between the tones and away from the harmonics of 440
    // Hz at 1320 and 1760, so a spectrum that is high everywhere cannot pass.
    EXPECT_LT(levelNear(1700.0), -80.0);
    // Pairs and more, again and again: none of them is stored.
    for (int i = 0; i < 4; ++i) {
        // Seven tones sent four times make 28, far more than the memory's 8 entries, so storing
        // them even once would show in the list read afterwards. The tones give no type, which is
        // accepted.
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
    // This request and the four before it leave out "running", and the generator still runs: a PUT
    // changes the fields it names and leaves the rest.
    EXPECT_TRUE(one.json["running"].toBool());
}

// The stored signals are read, played and cleared from outside; the store follows.
TEST_F(RemoteServeTest, TheSignalMemoryIsReadPlayedAndClearedRemotely) {
    {
        // The entries are written before Serve, and the block ends the store's life first, so the
        // program starts with them already in its settings.
        settings::QtSettingsStore store(settingsPath.toStdString());
        generator::ToneRecord fixed;
        fixed.startFrequency = 500.0;
        // Entries count from 1. The last argument comes back as "selected": false for this one,
        // true for the sweep.
        generator::WriteMemoryEntry(store, 1, fixed, false);
        generator::ToneRecord sweep;
        sweep.waveType = generator::kTriangle;
        sweep.startFrequency = 2500.0;
        sweep.endFrequency = 5000.0;
        sweep.sweepTimeMs = 2000;
        sweep.sweeping = true;
        sweep.looping = true;
        generator::WriteMemoryEntry(store, 2, sweep, true);
        // The number of entries is a setting of its own beside the entries. It must match what was
        // written, and clearing the memory later brings it to 0.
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

    // The order asked for is the order played: [2, 1] gives 2500 Hz first and 500 Hz second, the
    // reverse of how they are stored.
    const Answer played = Send("PUT", "generator", R"({"memory": [2, 1], "running": true})");
    ASSERT_EQ(played.status, 200) << played.body.toStdString();
    const QJsonArray tones = played.json["tones"].toArray();
    ASSERT_EQ(tones.size(), 2);
    EXPECT_EQ(tones[0].toObject()["start"].toDouble(), 2500.0);
    EXPECT_EQ(tones[1].toObject()["start"].toDouble(), 500.0);
    // The index in "memory[0]" is the place in the request, counted from 0, while the 3 inside it
    // is an entry number, counted from 1. The refused request also leaves the playing signal
    // alone, as the 409 that follows shows.
    EXPECT_EQ(Send("PUT", "generator", R"({"memory": [3]})").json["error"].toString(),
              "memory[0]: the signal memory holds 2 entries");
    const Answer busy = Send("DELETE", "generator/memory");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.json["error"].toString(), "the signal memory plays now: stop it first");

    // Clearing is refused while stored entries play, so the stop has to come first.
    ASSERT_EQ(Send("PUT", "generator", R"({"running": false})").status, 200);
    const Answer cleared = Send("DELETE", "generator/memory");
    ASSERT_EQ(cleared.status, 200) << cleared.body.toStdString();
    EXPECT_TRUE(cleared.json["entries"].toArray().isEmpty());
    EXPECT_TRUE(Send("GET", "generator/memory").json["entries"].toArray().isEmpty());
    {
        // The program is still running here, so the cleared count must have reached the settings
        // with the DELETE itself and not at shutdown. The text is trimmed because only the number
        // matters, not any padding round it.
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
    // A tone rounded to 1000 Hz would miss by 0.4 Hz, eight times the tolerance.
    EXPECT_NEAR(hz, 1000.4, 0.05) << "1000 Hz would read " << hz;
    Answer spectrum = Send("GET", "spectrum");
    for (int i = 0; i < 50 && spectrum.status != 200; ++i) {
        QThread::msleep(200);
        spectrum = Send("GET", "spectrum");
    }
    ASSERT_EQ(spectrum.status, 200);
    // The settings are read only after the process has ended, because the shutdown saves settings
    // as well. Read sooner, a late write of the window's state could be missed.
    ASSERT_EQ(Send("POST", "quit").status, 202);
    ASSERT_TRUE(program->waitForFinished(20000));
    settings::QtSettingsStore store(settingsPath.toStdString());
    // The default doubles as a marker: it comes back only if the key was never stored.
    EXPECT_EQ(store.GetSetting("Windows", "frmSpectrum Open", "never written"), "never written");
}

// At 32000 Hz a tone at half the rate is refused as --generate refuses it.
TEST_F(RemoteServeTest, ATonesRangeIsTheDevicesRates) {
    // Rates are kept as an index, and "2" is 32000 Hz, which the status confirms below. The
    // temporary store is gone at the end of this line, before the program starts.
    settings::QtSettingsStore(settingsPath.toStdString()).SaveSetting("SoundCard", "SampleRate", "2");
    Serve();
    ASSERT_EQ(Send("GET", "status").json["rate"].toInt(), 32000);
    // Half the rate is itself outside the range: 16000 is refused here and 15999 is accepted at
    // the end.
    const Answer refused = Send("PUT", "generator", R"({"tones": [{"start": 16000}], "running": true})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json["error"].toString(),
              "tones[0].start: must lie from 20 to below 16000 Hz (half the rate of 32000 Hz)");
    // The refused request also asked for "running": true. The generator stays off, so a bad field
    // keeps the whole request from taking effect.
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
    // Each rate gets a program of its own, since the rate is put into the settings before Serve. A
    // block is 2048 samples, so it lasts 256 ms at 8000 Hz but about 43 ms at 48000 Hz, and waits
    // that count blocks stretch with it.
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
        // The first tone needs time to reach the capture, or there would be no old signal for a
        // reading to mix in. At 8000 Hz this is nearly 6 blocks, at 48000 Hz about 35.
        QThread::msleep(1500);
        // The block is taken before the change is sent, so everything up to it surely belongs to
        // the old tone.
        const qint64 before = Send("GET", "status").json["block"].toInteger();
        ASSERT_EQ(Send("PUT", "generator", R"({"tones": [{"start": 1000}], "level": -6})").status, 200);
        // A cycle takes 19 blocks: 4.9 s at 8000 Hz.
        int settledSeen = 0;
        QElapsedTimer clock;
        clock.start();
        // Two settled readings are sought within 40 s, but one is enough to pass. Several cycles
        // at 8000 Hz, at nearly 5 s each, fit into that time.
        while (settledSeen < 2 && clock.elapsed() < 40000) {
            const QJsonObject readings = Send("GET", "readings").json;
            const QJsonObject span = readings["reading"].toObject();
            if (span["first_block"].toInteger() > 1) {  // the first cycle is a block short
                // The span is 19 blocks at all three rates: 19 * 8000 / 48000 is about 3.2 and is
                // raised to 19. Only rates above 48000 Hz would lengthen it, to 38 blocks at 96000
                // Hz.
                EXPECT_EQ(span["last_block"].toInteger() - span["first_block"].toInteger() + 1,
                          std::lround(std::max(19.0, 19.0 * c.rate / 48000.0)));
            }
            // The second condition drops readings that settled on the old tone and are still the
            // latest when the loop starts.
            if (readings["left"].toObject()["settled"].toBool() && span["last_block"].toInteger() > before) {
                EXPECT_TRUE(span["settled"].toBool());
                // Coming after the change is not enough: the span must begin at least nine blocks
                // after the one noted, which leaves out the blocks in which the old tone still
                // comes back.
                EXPECT_GT(span["first_block"].toInteger(), before + 8);
                EXPECT_NEAR(thdOf(readings), thd, 0.2 * thd) << "block " << readings["block"].toInteger();
                ++settledSeen;
                // Sleeps for one cycle, 4864 ms at 8000 Hz and 810 ms at 48000 Hz, so that the
                // same reading is not counted twice.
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
        // 100000 blocks last over an hour even at 48000 Hz, so with wait=0 the answer must be a
        // refusal at once, with Retry-After telling the client to come back.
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
        // The answer names the block its change was counted from, so a client can check for itself
        // that the span lies wholly after it.
        EXPECT_GT(readings["reading"].toObject()["first_block"].toInteger(),
                  measured.json["after_block"].toInteger());
        EXPECT_NEAR(readings["left"].toObject()["fundamental_hz"].toDouble(), 3000.0, 0.5);
        // -30 less the 12.04 dB gives -42.04, and the card's gain at 3000 Hz, turned from a ratio
        // into dB, is added because it depends on the rate.
        EXPECT_NEAR(readings["left"].toObject()["fundamental_dbfs"].toDouble(),
                    -42.04 + 20.0 * std::log10(CardGain(3000, c.rate)), 0.1);
        // The program must be gone before the next turn starts another with the same settings
        // file. The port and the collected errors belong to this one, so they are cleared for the
        // next Serve.
        program->kill();
        program->waitForFinished(10000);
        port = 0;
        errors.clear();
    }
}

}  // namespace
}  // namespace qm::app::serve_test
