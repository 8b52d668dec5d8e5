// The library's plain parts: its addresses and password files, its tables, its exports read
// back (the CSV as the program writes it, FRD as a text reader reads it, WAV through
// libsndfile).
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <chrono>
#include <thread>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <sstream>

#include "library/DataTable.h"
#include "library/LibraryExport.h"
#include "library/LibraryLocation.h"
#include "measure/SweepCsv.h"

namespace qm::library {
namespace {

TEST(LibraryAddress, AddressesReadAsTheyAreMeant) {
    const LibraryLocation socket =
        ParseLibraryAddress("postgresql://qm@/line?host=%2Fvar%2Frun%2Fpostgresql&password_file=/etc/qm/pw");
    EXPECT_EQ(socket.backend, Backend::kPostgresql);
    EXPECT_EQ(socket.user, "qm");
    EXPECT_EQ(socket.host, "/var/run/postgresql");
    EXPECT_EQ(socket.database, "line");
    EXPECT_EQ(socket.passwordFile, "/etc/qm/pw");
    EXPECT_EQ(socket.Describe(), "postgresql://qm@/line?host=/var/run/postgresql");
    const LibraryLocation tcp =
        ParseLibraryAddress("postgres://station@[::1]:5433/measurements?sslmode=require&connect_timeout=5");
    EXPECT_EQ(tcp.host, "::1");
    EXPECT_EQ(tcp.port, std::optional<std::int32_t>(5433));
    EXPECT_EQ(tcp.sslmode, "require");
    EXPECT_EQ(tcp.connectTimeoutSeconds, std::optional<std::int32_t>(5));
    EXPECT_EQ(tcp.Describe(), "postgresql://station@[::1]:5433/measurements");
    const LibraryLocation plain = ParseLibraryAddress("postgresql://db.line.example/qm");
    EXPECT_EQ(plain.host, "db.line.example");
    EXPECT_TRUE(plain.user.empty());
    const LibraryLocation file = ParseLibraryAddress("sqlite:/tmp/x.sqlite");
    EXPECT_EQ(file.backend, Backend::kSqlite);
    EXPECT_EQ(file.sqlitePath, "/tmp/x.sqlite");
}

TEST(LibraryAddress, TheDefaultIsTheUsersDataFolder) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/home/u/data");
    EXPECT_EQ(ParseLibraryAddress("").sqlitePath, "/home/u/data/quillonmeter/measurements.sqlite");
    qputenv("XDG_DATA_HOME", "relative/data");  // not absolute: the XDG default
    qputenv("HOME", qgetenv("HOME"));
    EXPECT_EQ(DefaultSqlitePath(),
              qgetenv("HOME").toStdString() + "/.local/share/quillonmeter/measurements.sqlite");
    qputenv("XDG_DATA_HOME", saved);
}

TEST(LibraryAddress, WrongAndUnsafeAddressesAreRefusedWithTheirReason) {
    struct Case {
        const char* address;
        const char* reason;
    };
    const Case cases[] = {
        {"postgresql://qm:secret@host/db", "password does not belong"},
        {"postgresql://host/db?password=secret", "password does not belong"},
        {"postgresql://host/db?options=-c%20x", "unknown parameter"},
        {"postgresql://host:99999/db", "port"},
        {"postgresql://host/db?sslmode=maybe", "sslmode"},
        {"postgresql://host/db?connect_timeout=0", "connect_timeout"},
        {"postgresql://host/db%20host%3Devil", "blank"},
        {"postgresql://ho'st/db", "quote"},
        {"postgresql://host/db?user=a%5Cb", "backslash"},
        {"postgresql://host/db%2", "escape"},
        {"postgresql://host/db?dbname", "without a value"},
        {"mysql://host/db", "must start with"},
        {"sqlite:", "path"},
    };
    for (const Case& c : cases) {
        try {
            ParseLibraryAddress(c.address);
            ADD_FAILURE() << c.address << " was taken";
        } catch (const LibraryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.address << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(LibraryAddress, APasswordFileIsReadOnlyWhenNobodyElseMayReadIt) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("pw").toStdString();
    std::ofstream(path) << "s3cret\nsecond line\n";
    struct Case {
        mode_t mode;
        bool taken;
    };
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false},
                         Case{0660, false}, Case{0602, false}}) {
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.taken) {
            EXPECT_EQ(ReadPasswordFile(path), "s3cret") << std::oct << c.mode;
        } else {
            try {
                ReadPasswordFile(path);
                ADD_FAILURE() << "mode " << std::oct << c.mode << " was taken";
            } catch (const LibraryError& e) {
                EXPECT_NE(std::string(e.what()).find("mode 0600"), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
            }
        }
    }
    const std::string link = folder.filePath("link").toStdString();
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_THROW(ReadPasswordFile(link), LibraryError);
    EXPECT_THROW(ReadPasswordFile(folder.path().toStdString()), LibraryError);
    EXPECT_THROW(ReadPasswordFile(folder.filePath("none").toStdString()), LibraryError);
}

// Rows of a real sweep with awkward values: no reading (NaN), long fractions, tiny and huge
// numbers, an intermodulation pair's kind.
std::vector<measure::SweepRow> AwkwardRows() {
    std::vector<measure::SweepRow> rows;
    for (int i = 0; i < 6; ++i) {
        measure::SweepRow row;
        row.point.frequencyHz = 20.0 * std::pow(2.0, i / 3.0);
        row.point.levelDbfs = -0.1 * i - 1.0 / 3.0;
        row.channel = i % 2;
        row.settled = i != 3;
        row.readings.fundamentalDbfs = i == 4 ? std::nan("") : -3.0103 + 1e-12 * i;
        row.readings.thdPercent = 1.234e-7 * (i + 1);
        row.readings.thdnPercent = 1e300 / (i + 1);
        row.readings.snrDb = 120.0 + i / 7.0;
        row.readings.harmonicsDbc.fill(std::nan(""));
        row.readings.harmonicsDbc[0] = -140.0 - i;
        row.imdMeasured = i == 5;
        row.imd.kind = generator::ImdKind::kCcif;
        row.imd.f1Hz = 19000.0;
        row.imd.f2Hz = 20000.0;
        rows.push_back(row);
    }
    return rows;
}

TEST(LibraryTable, TheProgramsCsvComesBackByteForByte) {
    const std::string sweep = measure::SweepCsv(AwkwardRows());
    const QJsonObject table = TableFromCsv("sweep", sweep);
    EXPECT_EQ(CsvOfTable(table), sweep);
    const QJsonArray row = table.value(QStringLiteral("rows")).toArray()[3].toArray();
    EXPECT_TRUE(row[0].isDouble());
    EXPECT_EQ(row[2].toString(), QStringLiteral("right"));
    EXPECT_EQ(row[3].toBool(true), false);
    EXPECT_TRUE(row[10].isNull());  // h3: no reading
    const std::string response = measure::ResponseCsv(measure::StepResponseRows(AwkwardRows()));
    EXPECT_EQ(CsvOfTable(TableFromCsv("response", response)), response);
    EXPECT_THROW(TableFromCsv("bad", "a,b\n1,2,3\n"), LibraryError);
    EXPECT_THROW(TableFromCsv("bad", ""), LibraryError);
}

Measurement WithResponse() {
    Measurement m;
    m.id = 7;
    m.kind = MeasurementKind::kSweptSine;
    std::vector<measure::ResponsePoint> points;
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < 5; ++i) {
            measure::ResponsePoint p;
            p.frequencyHz = 100.0 * (i + 1);
            p.channel = channel;
            p.gainDb = i == 2 && channel == 0 ? std::nan("") : -0.25 * i - channel;
            p.phaseDeg = -10.5 * i + channel;
            p.harmonicsDbc.fill(-90.0);
            points.push_back(p);
        }
    }
    AddTable(m.data, TableFromCsv("sweep", "frequency_hz,channel\n100,left\n"));
    AddTable(m.data, TableFromCsv("response", measure::ResponseCsv(points)));
    return m;
}

TEST(LibraryExport, FrdHoldsOneChannelsFrequencyMagnitudeAndPhase) {
    const Measurement m = WithResponse();
    for (const std::int32_t channel : {0, 1}) {
        ExportRequest request;
        request.format = ExportFormat::kFrd;
        request.channel = channel;
        std::istringstream text(FrdText(m, request));
        std::string line;
        std::vector<std::array<double, 3>> read;
        while (std::getline(text, line)) {
            if (line.starts_with('*')) {
                continue;  // FRD's comment lines
            }
            std::istringstream fields(line);
            std::array<double, 3> values{};
            ASSERT_TRUE(fields >> values[0] >> values[1] >> values[2]) << line;
            std::string more;
            EXPECT_FALSE(fields >> more) << line;
            read.push_back(values);
        }
        // The left channel has no reading at 300 Hz: that line is left out.
        ASSERT_EQ(read.size(), channel == 0 ? 4U : 5U);
        for (const auto& values : read) {
            const int i = static_cast<int>(std::lround(values[0] / 100.0)) - 1;
            EXPECT_DOUBLE_EQ(values[1], -0.25 * i - channel);
            EXPECT_DOUBLE_EQ(values[2], -10.5 * i + channel);
        }
    }
    // A stepped sweep's response has no phase.
    Measurement stepped;
    AddTable(stepped.data,
             TableFromCsv("response", measure::ResponseCsv(measure::StepResponseRows(AwkwardRows()))));
    ExportRequest frd;
    frd.format = ExportFormat::kFrd;
    try {
        FrdText(stepped, frd);
        ADD_FAILURE() << "a response without phase made an FRD";
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("no phase"), std::string::npos) << e.what();
    }
    ExportRequest csv;
    EXPECT_EQ(CsvText(m, csv), "frequency_hz,channel\n100,left\n");
    csv.table = "response";
    EXPECT_EQ(CsvText(m, csv).substr(0, 30), std::string(measure::kResponseCsvHeader).substr(0, 30));
    csv.table = "nothing";
    EXPECT_THROW(CsvText(m, csv), LibraryError);
}

TEST(LibraryExport, TheListsCsvQuotesTextsThatWouldBreakItsCells) {
    Measurement m;
    m.id = 3;
    m.kind = MeasurementKind::kPathCheck;
    m.createdUtc = "2027-01-04T08:40:00.123Z";
    m.name = "left, then right";
    m.notes = "he said \"fine\"\nthen left";
    m.passed = true;
    m.parentId = 1;
    m.context.insert(QStringLiteral("sample_rate"), 96000);
    Measurement plain;
    plain.id = 4;
    EXPECT_EQ(
        ListCsv({m, plain}),
        "id,kind,created_utc,station,name,notes,dut_serial,operator,passed,parent_id,sample_rate,format,"
        "program_version,output,input\n"
        "3,path-check,2027-01-04T08:40:00.123Z,,\"left, then right\",\"he said \"\"fine\"\"\nthen "
        "left\",,,true,1,96000,"
        ",,,\n"
        "4,frequency-sweep,,,,,,,,,,,,,\n");
}

TEST(LibraryExport, AWavHoldsTheImpulseResponsesAsFloat32) {
    QTemporaryDir folder;
    Measurement m = WithResponse();
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        for (std::int32_t harmonic : {1, 2}) {
            ImpulseResponse ir;
            ir.channel = channel;
            ir.harmonic = harmonic;
            ir.sampleRate = 44100;
            for (int k = 0; k < 1000; ++k) {
                // Above full scale too: a float file keeps what a gain above 1 gives.
                ir.samples.push_back(
                    static_cast<float>((channel + 1) * harmonic * std::exp(-k / 50.0) * 1.5));
            }
            m.impulses.push_back(ir);
        }
    }
    const std::string path = folder.filePath("h2.wav").toStdString();
    ExportRequest request;
    request.format = ExportFormat::kWav;
    request.harmonic = 2;
    ExportMeasurement(m, request, path);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, 1000);
    std::vector<float> samples(2000);
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    ASSERT_EQ(sf_readf_float(file, samples.data(), 1000), 1000);
    sf_close(file);
    for (int k = 0; k < 1000; ++k) {
        EXPECT_EQ(samples[2 * k], m.impulses[1].samples[k]);
        EXPECT_EQ(samples[2 * k + 1], m.impulses[3].samples[k]);
    }
    // The same measurement exports the same bytes at another time: the file holds no time of
    // writing (libsndfile's PEAK chunk would).
    request.harmonic = 2;
    const std::string first = WavBytes(m, request);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(WavBytes(m, request), first);
    request.harmonic = 4;
    EXPECT_THROW(ExportMeasurement(m, request, path), LibraryError);
}

}  // namespace
}  // namespace qm::library
