#pragma once
// The library that a test of the store runs against: the PostgreSQL server of
// QM_LIBRARY_TEST_ADDRESS (the test script's private server; its tables are dropped before
// each test, which CTest runs one at a time on it), else a SQLite file in a fresh folder.
// And the measurements that the storing child (StoreLoop.cpp) writes, so that a test knows
// what each must hold.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <string>

#include "library/DataTable.h"
#include "library/LibraryLocation.h"
#include "library/Measurement.h"

namespace qm::library::test {

inline std::string ServerAddress() {
    const char* address = std::getenv("QM_LIBRARY_TEST_ADDRESS");
    return address != nullptr ? address : "";
}

inline bool OnPostgresql() {
    return !ServerAddress().empty();
}

// A raw connection to the library's database, for what the library itself never does (the
// tests' own DDL). `name` is the connection's name.
inline QSqlDatabase RawConnection(const LibraryLocation& location, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        location.backend == Backend::kSqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (location.backend == Backend::kSqlite) {
        db.setDatabaseName(QString::fromStdString(location.sqlitePath));
    } else {
        db.setHostName(QString::fromStdString(location.host));
        db.setDatabaseName(QString::fromStdString(location.database));
        db.setUserName(QString::fromStdString(location.user));
        db.setPassword(QString::fromStdString(ReadPasswordFile(location.passwordFile)));
    }
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
}

// Runs constant statements on a raw connection.
inline void Execute(const LibraryLocation& location, std::initializer_list<const char*> statements) {
    {
        QSqlDatabase db = RawConnection(location, QStringLiteral("qm_test_raw"));
        for (const char* statement : statements) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(QString::fromLatin1(statement)))
                << statement << ": " << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("qm_test_raw"));
}

class TestLibraryPlace {
  public:
    TestLibraryPlace() {
        EXPECT_TRUE(folder.isValid());
        address = OnPostgresql() ? ServerAddress()
                                 : "sqlite:" + folder.filePath("lib/measurements.sqlite").toStdString();
        location = ParseLibraryAddress(address);
        if (OnPostgresql()) {
            Execute(location,
                    {"DROP TABLE IF EXISTS impulse_responses, measurements, schema_version CASCADE"});
        }
    }

    QTemporaryDir folder;
    std::string address;
    LibraryLocation location;
};

// The measurement number `n` of a storing loop named `who`: a sweep table whose rows and
// impulse response depend on n, so that a test can tell a measurement whole.
inline std::int32_t LoopRows(std::int32_t n) {
    return 200 + n % 50;
}
inline std::size_t LoopSamples(std::int32_t n) {
    return 48000 + static_cast<std::size_t>(n % 7) * 1000;
}
inline float LoopSample(std::int32_t n, std::size_t k) {
    return static_cast<float>(std::sin(0.001 * static_cast<double>(k) + n));
}

inline Measurement LoopMeasurement(const std::string& who, std::int32_t n) {
    Measurement m;
    m.kind = MeasurementKind::kSweptSine;
    m.name = who + " " + std::to_string(n);
    m.station = "loop";
    m.dutSerial = "SN" + std::to_string(n);
    std::string csv = "frequency_hz,channel,gain_db\n";
    for (std::int32_t r = 0; r < LoopRows(n); ++r) {
        csv += std::to_string(20 + r) + ",left," + std::to_string(n) + "\n";
    }
    AddTable(m.data, TableFromCsv("response", csv));
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        ImpulseResponse ir;
        ir.channel = channel;
        ir.harmonic = 1;
        ir.sampleRate = 48000;
        ir.onsetSamples = 10;
        ir.samples.resize(LoopSamples(n));
        for (std::size_t k = 0; k < ir.samples.size(); ++k) {
            ir.samples[k] = LoopSample(n, k) * (channel == 0 ? 1.0F : -1.0F);
        }
        m.impulses.push_back(std::move(ir));
    }
    return m;
}

// Whether `m` (found whole) holds all of what LoopMeasurement stored for its number; the
// reason when not.
inline std::string LoopMeasurementFault(const Measurement& m) {
    const std::size_t blank = m.name.rfind(' ');
    const std::int32_t n = std::atoi(m.name.c_str() + blank + 1);
    const std::optional<QJsonObject> table = FindTable(m.data, "response");
    if (!table) {
        return m.name + ": no table";
    }
    const QJsonArray rows = table->value(QStringLiteral("rows")).toArray();
    if (rows.size() != LoopRows(n)) {
        return m.name + ": " + std::to_string(rows.size()) + " rows";
    }
    for (const QJsonValue& row : rows) {
        if (row.toArray()[2].toDouble() != n) {
            return m.name + ": a row of another measurement";
        }
    }
    if (m.impulses.size() != 2) {
        return m.name + ": " + std::to_string(m.impulses.size()) + " impulse responses";
    }
    for (const ImpulseResponse& ir : m.impulses) {
        if (ir.samples.size() != LoopSamples(n)) {
            return m.name + ": an impulse response of " + std::to_string(ir.samples.size()) + " samples";
        }
        for (std::size_t k = 0; k < ir.samples.size(); ++k) {
            if (ir.samples[k] != LoopSample(n, k) * (ir.channel == 0 ? 1.0F : -1.0F)) {
                return m.name + ": sample " + std::to_string(k) + " differs";
            }
        }
    }
    return {};
}

}  // namespace qm::library::test
