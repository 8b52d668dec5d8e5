// The measurement library's store, the same tests on each server: on SQLite and, registered a
// second time with QM_LIBRARY_TEST_ADDRESS, on the test script's PostgreSQL server.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <set>

#include "TestLibrary.h"
#include "library/LibrarySchema.h"
#include "library/MeasurementLibrary.h"

namespace qm::library {
namespace {

using test::TestLibraryPlace;

Measurement Sample(MeasurementKind kind, const std::string& name) {
    Measurement m;
    m.kind = kind;
    m.name = name;
    m.station = "bench-3";
    m.notes = "after the new capacitor; quote ' and \"; semicolon; -- not a comment";
    m.dutSerial = "A-0042";
    m.operatorName = "Émilie";
    m.context.insert(QStringLiteral("sample_rate"), 96000);
    m.context.insert(QStringLiteral("program_version"), QStringLiteral("2.3.1"));
    AddTable(m.data, TableFromCsv("sweep",
                                  "frequency_hz,channel,settled,thd_percent\n"
                                  "20,left,true,0.0012345678901234567\n1000,right,false,\n"));
    return m;
}

TEST(MeasurementStore, AMeasurementReadsBackAsItWasStored) {
    TestLibraryPlace place;
    MeasurementLibrary library(place.location);
    EXPECT_EQ(library.schemaVersion(), kLatestSchemaVersion);
    Measurement m = Sample(MeasurementKind::kSweptSine, "left speaker; DROP TABLE measurements");
    m.passed = false;
    m.createdUtc = "2027-01-04T08:40:00.123Z";
    ImpulseResponse ir;
    ir.channel = 1;
    ir.harmonic = 3;
    ir.sampleRate = 96000;
    ir.onsetSamples = 77;
    // Values a lossy path would change: the smallest subnormal, a negative zero, the largest float.
    ir.samples = {1.0F, -0.5F, 1e-45F, -0.0F, 3.4028235e38F, 0.1F};
    m.impulses.push_back(ir);
    const std::int64_t id = library.Store(m);
    const std::optional<Measurement> back = library.Find(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, id);
    EXPECT_EQ(back->kind, m.kind);
    EXPECT_EQ(back->createdUtc, m.createdUtc);
    EXPECT_EQ(back->name, m.name);
    EXPECT_EQ(back->notes, m.notes);
    EXPECT_EQ(back->station, m.station);
    EXPECT_EQ(back->dutSerial, m.dutSerial);
    EXPECT_EQ(back->operatorName, m.operatorName);
    EXPECT_EQ(back->passed, std::optional<bool>(false));
    EXPECT_FALSE(back->parentId.has_value());
    EXPECT_EQ(back->context, m.context);
    EXPECT_EQ(back->data, m.data);
    ASSERT_EQ(back->impulses.size(), 1U);
    EXPECT_EQ(back->impulses[0].channel, 1);
    EXPECT_EQ(back->impulses[0].harmonic, 3);
    EXPECT_EQ(back->impulses[0].sampleRate, 96000);
    EXPECT_EQ(back->impulses[0].onsetSamples, 77);
    ASSERT_EQ(back->impulses[0].samples.size(), ir.samples.size());
    EXPECT_EQ(
        std::memcmp(back->impulses[0].samples.data(), ir.samples.data(), ir.samples.size() * sizeof(float)),
        0);
    EXPECT_EQ(CsvOfTable(*FindTable(back->data, "sweep")), CsvOfTable(*FindTable(m.data, "sweep")));
    EXPECT_FALSE(library.Find(id + 1000).has_value());
    // Another opening of the same library sees it.
    MeasurementLibrary again(place.location);
    EXPECT_EQ(again.Find(id)->name, m.name);
}

TEST(MeasurementStore, TheListFiltersByKindAndTimeAndLeavesTheDataOut) {
    TestLibraryPlace place;
    MeasurementLibrary library(place.location);
    struct Case {
        MeasurementKind kind;
        const char* created;
        std::optional<bool> passed;
    };
    const Case cases[] = {{MeasurementKind::kFrequencySweep, "2026-12-31T23:59:59.999Z", std::nullopt},
                          {MeasurementKind::kPathCheck, "2027-01-01T00:00:00.000Z", true},
                          {MeasurementKind::kFrequencySweep, "2027-01-02T10:00:00.000Z", std::nullopt},
                          {MeasurementKind::kLevelSweep, "2027-01-03T10:00:00.000Z", std::nullopt}};
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        Measurement m = Sample(c.kind, c.created);
        m.createdUtc = c.created;
        m.passed = c.passed;
        ids.push_back(library.Store(m));
    }
    const std::vector<Measurement> all = library.List({});
    ASSERT_EQ(all.size(), 4U);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, ids[i]);
        EXPECT_TRUE(all[i].data.isEmpty());
        EXPECT_EQ(all[i].context, Sample(cases[i].kind, "").context);
        EXPECT_EQ(all[i].passed, cases[i].passed);
    }
    const std::vector<Measurement> sweeps = library.List({MeasurementKind::kFrequencySweep, {}});
    ASSERT_EQ(sweeps.size(), 2U);
    EXPECT_EQ(sweeps[1].id, ids[2]);
    const std::vector<Measurement> since = library.List({std::nullopt, *UtcTextOf("2027-01-01")});
    ASSERT_EQ(since.size(), 3U);
    EXPECT_EQ(since[0].id, ids[1]);
    const std::vector<Measurement> both =
        library.List({MeasurementKind::kFrequencySweep, *UtcTextOf("2027-01-01")});
    ASSERT_EQ(both.size(), 1U);
    EXPECT_EQ(both[0].id, ids[2]);
    EXPECT_TRUE(library.List({MeasurementKind::kPlanRun, {}}).empty());
}

TEST(MeasurementStore, APlanRunKeepsEveryStepUnderIt) {
    TestLibraryPlace place;
    MeasurementLibrary library(place.location);
    Measurement run = Sample(MeasurementKind::kPlanRun, "amplifier plan");
    run.passed = false;
    std::vector<Measurement> steps{Sample(MeasurementKind::kReadings, "step 1"),
                                   Sample(MeasurementKind::kFrequencySweep, "step 2")};
    steps[0].passed = true;
    steps[1].passed = false;
    const std::int64_t id = library.StoreWithSteps(run, steps);
    const std::vector<Measurement> all = library.List({});
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].id, id);
    EXPECT_FALSE(all[0].parentId.has_value());
    EXPECT_EQ(all[1].parentId, std::optional<std::int64_t>(id));
    EXPECT_EQ(all[2].parentId, std::optional<std::int64_t>(id));
    EXPECT_EQ(all[1].name, "step 1");
    EXPECT_EQ(all[2].passed, std::optional<bool>(false));
}

std::int64_t CountOf(const LibraryLocation& location, const char* statement) {
    std::int64_t count = -1;
    {
        QSqlDatabase db = test::RawConnection(location, QStringLiteral("qm_test_count"));
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QString::fromLatin1(statement))) << query.lastError().text().toStdString();
        if (query.next()) {
            count = query.value(0).toLongLong();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("qm_test_count"));
    return count;
}

TEST(MeasurementStore, APersonsRenameNotesDeleteAndUndoLast) {
    TestLibraryPlace place;
    MeasurementLibrary library(place.location);
    const Measurement run = Sample(MeasurementKind::kPlanRun, "run");
    const Measurement sweep = test::LoopMeasurement("swept", 3);  // with two impulse responses
    const std::int64_t id = library.StoreWithSteps(run, {Sample(MeasurementKind::kReadings, "step"), sweep});
    const std::int64_t other = library.Store(Sample(MeasurementKind::kPathCheck, "kept"));
    library.Rename(id, "run, renamed; 'quoted'");
    library.SetNotes(id, "line 1\nline 2");
    EXPECT_EQ(library.Find(id)->name, "run, renamed; 'quoted'");
    EXPECT_EQ(library.Find(id)->notes, "line 1\nline 2");
    EXPECT_THROW(library.Rename(other + 100, "x"), LibraryError);
    EXPECT_THROW(library.Delete(other + 100), LibraryError);

    // Found whole before the delete, as a window keeps it for its undo.
    const Measurement before = *library.Find(id);
    const std::vector<Measurement> steps = library.Steps(id);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[1].impulses.size(), 2U);
    library.Delete(id);
    EXPECT_FALSE(library.Find(id).has_value());
    const std::vector<Measurement> left = library.List({});
    ASSERT_EQ(left.size(), 1U);  // the steps went with their run
    EXPECT_EQ(left[0].id, other);
    EXPECT_EQ(CountOf(place.location, "SELECT COUNT(*) FROM impulse_responses"), 0);

    library.Restore(before, steps);
    const std::optional<Measurement> back = library.Find(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, before.name);
    EXPECT_EQ(back->data, before.data);
    const std::vector<Measurement> stepsBack = library.Steps(id);
    ASSERT_EQ(stepsBack.size(), 2U);
    EXPECT_EQ(stepsBack[0].id, steps[0].id);
    EXPECT_EQ(test::LoopMeasurementFault(stepsBack[1]), "");
    // New measurements still get ids of their own.
    const std::int64_t next = library.Store(Sample(MeasurementKind::kReadings, "after"));
    EXPECT_GT(next, std::max(other, steps[1].id));
}

TEST(MeasurementStore, AStoreThatFailsLeavesNothingOfIt) {
    TestLibraryPlace place;
    MeasurementLibrary library(place.location);
    Measurement m = Sample(MeasurementKind::kSweptSine, "two of one channel and harmonic");
    ImpulseResponse ir;
    ir.sampleRate = 48000;
    ir.samples = {1.0F};
    m.impulses = {ir, ir};  // the second breaks the impulse responses' key after the first went in
    EXPECT_THROW(library.Store(m), LibraryError);
    EXPECT_TRUE(library.List({}).empty());
    // The library goes on storing.
    m.impulses.pop_back();
    const std::int64_t id = library.Store(m);
    EXPECT_EQ(library.Find(id)->impulses.size(), 1U);
}

TEST(MeasurementStore, ASchemaOfANewerProgramIsRefusedAsItIs) {
    TestLibraryPlace place;
    { MeasurementLibrary library(place.location); }
    test::Execute(place.location, {"UPDATE schema_version SET version = 99"});
    try {
        MeasurementLibrary library(place.location);
        FAIL() << "opened";
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
    }
}

// The first version's schema from its own statements (as that version's program made it),
// with a measurement in it; the program of today migrates it and keeps the measurement.
TEST(MeasurementStore, ALibraryOfTheFirstVersionIsMigratedWithItsMeasurements) {
    TestLibraryPlace place;
    const bool sqlite = place.location.backend == Backend::kSqlite;
    if (sqlite) {
        QDir().mkpath(place.folder.filePath("lib"));
    }
    const char* measurements =
        sqlite ? "CREATE TABLE measurements (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                 "created_utc "
                 "TEXT NOT NULL, station TEXT NOT NULL, name TEXT NOT NULL, notes TEXT NOT NULL, dut_serial "
                 "TEXT NOT "
                 "NULL, operator TEXT NOT NULL, passed INTEGER, context TEXT NOT NULL, data TEXT NOT NULL)"
               : "CREATE TABLE measurements (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, kind "
                 "TEXT NOT "
                 "NULL, created_utc TEXT NOT NULL, station TEXT NOT NULL, name TEXT NOT NULL, notes TEXT NOT "
                 "NULL, "
                 "dut_serial TEXT NOT NULL, operator TEXT NOT NULL, passed INTEGER, context TEXT NOT NULL, "
                 "data TEXT "
                 "NOT NULL)";
    const char* impulses =
        sqlite
            ? "CREATE TABLE impulse_responses (measurement_id BIGINT NOT NULL REFERENCES measurements (id) "
              "ON "
              "DELETE CASCADE, channel INTEGER NOT NULL, harmonic INTEGER NOT NULL, sample_rate INTEGER NOT "
              "NULL, "
              "onset_samples BIGINT NOT NULL, samples BLOB NOT NULL, PRIMARY KEY (measurement_id, channel, "
              "harmonic))"
            : "CREATE TABLE impulse_responses (measurement_id BIGINT NOT NULL REFERENCES measurements (id) "
              "ON "
              "DELETE CASCADE, channel INTEGER NOT NULL, harmonic INTEGER NOT NULL, sample_rate INTEGER NOT "
              "NULL, "
              "onset_samples BIGINT NOT NULL, samples BYTEA NOT NULL, PRIMARY KEY (measurement_id, channel, "
              "harmonic))";
    const char* blob =
        sqlite ? "INSERT INTO impulse_responses VALUES (1, 0, 1, 48000, 0, X'0000803F000000BF')"
               : "INSERT INTO impulse_responses VALUES (1, 0, 1, 48000, 0, '\\x0000803f000000bf')";
    test::Execute(
        place.location,
        {"CREATE TABLE schema_version (version INTEGER NOT NULL)", "INSERT INTO schema_version VALUES (1)",
         measurements, impulses,
         "INSERT INTO measurements (kind, created_utc, station, name, notes, dut_serial, operator, passed, "
         "context, data) VALUES ('swept-sine', '2026-06-01T12:00:00.000Z', 'old', 'before', '', 'X1', '', "
         "1, '{\"sample_rate\":48000}', '{\"tables\":[]}')",
         blob});
    MeasurementLibrary library(place.location);
    EXPECT_EQ(library.schemaVersion(), 2);
    const std::optional<Measurement> old = library.Find(1);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->name, "before");
    EXPECT_EQ(old->passed, std::optional<bool>(true));
    EXPECT_FALSE(old->parentId.has_value());
    EXPECT_EQ(old->context.value(QStringLiteral("sample_rate")).toInt(), 48000);
    ASSERT_EQ(old->impulses.size(), 1U);
    EXPECT_EQ(old->impulses[0].samples, (std::vector<float>{1.0F, -0.5F}));
    // What the second version added works on the migrated library, and new ids follow the old.
    const std::int64_t run = library.StoreWithSteps(Sample(MeasurementKind::kPlanRun, "run"),
                                                    {Sample(MeasurementKind::kReadings, "step")});
    EXPECT_GT(run, 1);
    EXPECT_EQ(library.List({MeasurementKind::kReadings, {}}).at(0).parentId,
              std::optional<std::int64_t>(run));
    // And a second opening finds nothing more to do.
    MeasurementLibrary again(place.location);
    EXPECT_EQ(again.List({}).size(), 3U);
}

// The storing child killed outright at many moments, its first opening among them: every
// measurement it had said was stored is there, and every measurement there is whole.
TEST(MeasurementStore, AStoreKilledAtAnyMomentLeavesTheLibraryWhole) {
    TestLibraryPlace place;
    std::set<std::string> reported;
    int next = 0;
    QRandomGenerator random(40);
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.start(QStringLiteral(QM_STORE_LOOP),
                    {QString::fromStdString(place.address), QStringLiteral("loop"), QString::number(next),
                     QStringLiteral("0")});
        ASSERT_TRUE(child.waitForStarted());
        // The first rounds are killed while the library is being made or opened, the others
        // after some stores, a random time into the next.
        const int stores = round < 3 ? 0 : 1 + round % 4;
        QByteArray out;
        while (out.count('\n') < stores && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            out += child.readAllStandardOutput();
        }
        QThread::usleep(round < 3 ? 2000U * static_cast<unsigned>(round) : random.bounded(30000U));
        child.kill();
        child.waitForFinished();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3) {
                reported.insert("loop " + words[1].toStdString());
                next = std::max(next, words[1].toInt() + 1);
            }
        }
        next += 1;  // a number the child may have been storing when killed is not used again
        MeasurementLibrary library(place.location);
        std::set<std::string> found;
        for (const Measurement& listed : library.List({})) {
            const std::optional<Measurement> m = library.Find(listed.id);
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(test::LoopMeasurementFault(*m), "") << "round " << round;
            found.insert(m->name);
        }
        for (const std::string& name : reported) {
            EXPECT_TRUE(found.contains(name)) << name << " was stored and is gone (round " << round << ")";
        }
    }
    EXPECT_GE(reported.size(), 9U);
}

// Two programs storing at once into one library: nothing lost, nothing mixed.
TEST(MeasurementStore, TwoProgramsStoringAtOnceLoseNothing) {
    TestLibraryPlace place;
    constexpr int kEach = 25;
    QProcess first;
    QProcess second;
    for (QProcess* child : {&first, &second}) {
        child->start(QStringLiteral(QM_STORE_LOOP),
                     {QString::fromStdString(place.address),
                      child == &first ? QStringLiteral("first") : QStringLiteral("second"),
                      QStringLiteral("0"), QString::number(kEach)});
    }
    for (QProcess* child : {&first, &second}) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
        EXPECT_EQ(child->readAllStandardOutput().count('\n'), kEach);
    }
    MeasurementLibrary library(place.location);
    const std::vector<Measurement> all = library.List({});
    ASSERT_EQ(all.size(), 2U * kEach);
    std::set<std::string> names;
    for (const Measurement& listed : all) {
        const std::optional<Measurement> m = library.Find(listed.id);
        EXPECT_EQ(test::LoopMeasurementFault(*m), "");
        names.insert(m->name);
    }
    EXPECT_EQ(names.size(), 2U * kEach);
}

}  // namespace
}  // namespace qm::library
