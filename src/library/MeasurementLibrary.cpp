/*
 * Stores, reads, changes and deletes measurements in SQLite or PostgreSQL through a Qt SQL
 * connection that each library object registers under its own name. The constructor opens the
 * connection and brings the schema up to date before any other method can run; later calls look
 * the connection up by that name. Writes run inside a Transaction, and an exception on the way out
 * rolls them back. A measurement is spread over one row and its impulse response rows: Insert
 * writes both, Find reads both, and List reads the row without its data. Failures surface as
 * LibraryError, with a busy subtype that the retry loop catches.
 */
#include "library/MeasurementLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "library/LibrarySchema.h"

namespace qm::library {

namespace {

// The library's own key for PostgreSQL's advisory lock: one program migrates at a time.
constexpr qint64 kMigrationLock = 0x514d4c4942;  // "QMLIB"
constexpr int kSqliteBusyMs = 60000;             // another program's store is waited for this long

// Numbers the connection names. Qt keeps connections in a registry for the whole process, and
// adding a name twice replaces the first connection, so each library needs its own; atomic because
// libraries may be constructed on different threads.
std::atomic<int> connections{0};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The driver's text of a failed statement, without the statement (it holds no password; the
// connection's does not reach here).
std::string Reason(const QSqlError& error) {
    // The database's own text is preferred; the driver's text stands in when the database gave
    // none, as when the failure arose in the driver itself.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    // The server's first line says what; the lines after it point into the statement.
    return text.section(u'\n', 0, 0).trimmed().toStdString();
}

QSqlQuery Prepared(const QSqlDatabase& db, const char* statement) {
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(statement))) {
        throw LibraryError("the library cannot prepare a statement: " + Reason(query.lastError()));
    }
    return query;
}

// SQLite's answer that another connection holds the lock (SQLITE_BUSY, SQLITE_LOCKED and their
// extended codes) in a way its busy handler does not wait out, as while another program
// makes the same new file.
class BusyError : public LibraryError {
  public:
    using LibraryError::LibraryError;
};

// Turns a failed statement into an exception, and decides by its type whether RetryWhileBusy may
// try again: BusyError is retried, a plain LibraryError passes straight through.
[[noreturn]] void Fail(const QSqlError& error, const char* what) {
    const std::string text = std::string("the library cannot ") + what + ": " + Reason(error);
    // SQLite's codes are small numbers; PostgreSQL's are five-character SQLSTATEs.
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    // The low byte of an extended SQLite code is its primary code: 517 % 256 = 5 is busy, 262 %
    // 256 = 6 is locked. The length test keeps SQLSTATEs out, since "22021" also reads as a number
    // and 22021 % 256 = 5.
    if (number && error.nativeErrorCode().size() <= 4 && (code % 256 == 5 || code % 256 == 6)) {
        throw BusyError(text);
    }
    throw LibraryError(text);
}

void Run(QSqlQuery& query, const char* what) {
    if (!query.exec()) {
        Fail(query.lastError(), what);
    }
}

void RunText(const QSqlDatabase& db, const std::string& statement, const char* what) {
    QSqlQuery query(db);
    if (!query.exec(Q(statement))) {
        Fail(query.lastError(), what);
    }
}

// Runs `step` again while SQLite answers busy without waiting itself, for as long as a store
// is waited for; the last answer stands after that.
template <typename Step>
void RetryWhileBusy(Step step) {
    // The deadline is looked at only after a busy answer, so the step runs at least once, and an
    // attempt already under way is not cut short.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSqliteBusyMs);
    // The step must be repeatable from its start, because each attempt runs it whole. Any
    // exception other than BusyError leaves the loop at once.
    for (int attempt = 0;; ++attempt) {
        try {
            step();
            return;
        } catch (const BusyError&) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
            // The pause grows by 5 ms per attempt: 5, 10, 15 and so on, reaching its limit of 50
            // ms at the tenth attempt.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5 + attempt * 5, 50)));
        }
    }
}

// Writes each sample as four little-endian bytes whatever the machine's own byte order, so that a
// library can be read on another machine: 1.0f has the bits 0x3F800000 and is stored as 00 00 80
// 3F.
QByteArray SamplesBlob(const std::vector<float>& samples) {
    QByteArray bytes(static_cast<qsizetype>(samples.size() * sizeof(float)), Qt::Uninitialized);
    char* out = bytes.data();
    for (const float sample : samples) {
        std::uint32_t bits = 0;
        // Copies the bit pattern rather than converting the value; a cast would turn 0.5 into 0.
        std::memcpy(&bits, &sample, sizeof bits);
        qToLittleEndian(bits, out);
        out += sizeof bits;
    }
    return bytes;
}

// The inverse of SamplesBlob. The count is rounded down, so the loop never reads past the end: 10
// bytes give two samples and the last two bytes are ignored. An empty blob gives no samples.
std::vector<float> SamplesOf(const QByteArray& bytes) {
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    const char* in = bytes.constData();
    for (float& sample : samples) {
        const std::uint32_t bits = qFromLittleEndian<std::uint32_t>(in);
        std::memcpy(&sample, &bits, sizeof bits);
        in += sizeof bits;
    }
    return samples;
}

QByteArray JsonText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that does not parse, a NULL column (read as empty text) and valid JSON whose top level is
// not an object are all refused, with the measurement's id in the message.
QJsonObject JsonObjectOf(const QVariant& value, const char* what, std::int64_t id) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw LibraryError("measurement " + std::to_string(id) + " has a broken " + what);
    }
    return document.object();
}

// The columns every list and find reads, in this order.
constexpr const char* kListWithKind =
    "SELECT id, kind, created_utc, station, name, notes, dut_serial, operator, passed, parent_id, context "
    "FROM measurements WHERE created_utc >= :since AND kind = :kind ORDER BY id";
// The time filter compares text, which works because stored times have the fixed form of
// UtcNowText; the bound value must have that form too. "2027-01-04T08:40:00.123Z" passes a limit
// of "2027-01-04T00:00:00.000Z".
constexpr const char* kListAll =
    "SELECT id, kind, created_utc, station, name, notes, dut_serial, operator, passed, parent_id, context "
    "FROM measurements WHERE created_utc >= :since ORDER BY id";
// The first eleven columns match the list statements, so MeasurementOf serves them all; data
// follows as column 11, counted from 0, and is read by Find alone.
constexpr const char* kFind =
    "SELECT id, kind, created_utc, station, name, notes, dut_serial, operator, passed, parent_id, context, "
    "data FROM measurements WHERE id = :id";

// Builds a measurement from the query's current row, taking columns by position, so a change to
// the SELECT lists must be made here as well. The data and impulse responses stay empty.
Measurement MeasurementOf(const QSqlQuery& query) {
    Measurement m;
    m.id = query.value(0).toLongLong();
    const std::string kind = query.value(1).toString().toStdString();
    const std::optional<MeasurementKind> parsed = ParseKind(kind);
    if (!parsed) {
        // Throwing here also ends a List that meets such a row, instead of leaving the row out.
        throw LibraryError("measurement " + std::to_string(m.id) + " is of an unknown kind \"" + kind + "\"");
    }
    m.kind = *parsed;
    m.createdUtc = query.value(2).toString().toStdString();
    m.station = query.value(3).toString().toStdString();
    m.name = query.value(4).toString().toStdString();
    m.notes = query.value(5).toString().toStdString();
    m.dutSerial = query.value(6).toString().toStdString();
    m.operatorName = query.value(7).toString().toStdString();
    // NULL is kept apart from 0: it leaves the result unset, meaning no limits applied, while 0
    // means failed.
    if (!query.value(8).isNull()) {
        m.passed = query.value(8).toLongLong() != 0;
    }
    if (!query.value(9).isNull()) {
        m.parentId = query.value(9).toLongLong();
    }
    m.context = JsonObjectOf(query.value(10), "context", m.id);
    return m;
}

}  // namespace

// One transaction on the connection: a write takes SQLite's write lock at once (BEGIN
// IMMEDIATE), so that two programs storing at once wait for each other instead of one failing
// at its commit; a read and everything on PostgreSQL begin plainly. Rolled back unless committed.
class MeasurementLibrary::Transaction {
  public:
    enum class Mode { kWrite, kRead };
    Transaction(const QSqlDatabase& db, Backend backend, Mode mode = Mode::kWrite) : db_(db) {
        const bool lockNow = backend == Backend::kSqlite && mode == Mode::kWrite;
        // If this throws, the object was never constructed, so its destructor does not run and no
        // ROLLBACK is sent for a transaction that did not begin.
        RunText(db_, lockNow ? "BEGIN IMMEDIATE" : "BEGIN", "begin a transaction");
    }
    // Executes directly instead of through RunText, because an exception thrown while another one
    // unwinds the stack would end the program.
    ~Transaction() {
        if (!done_) {
            QSqlQuery query(db_);
            query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        // The flag is set only after COMMIT succeeded; a failed commit throws first and leaves the
        // rollback to the destructor.
        RunText(db_, "COMMIT", "commit the store");
        done_ = true;
    }

  private:
    // A QSqlDatabase is a handle, so this copy works on the same connection as the caller's.
    QSqlDatabase db_;
    bool done_ = false;
};

MeasurementLibrary::MeasurementLibrary(const LibraryLocation& location)
    : location_(location), connection_("qm_library_" + std::to_string(++connections)) {
    const bool sqlite = location.backend == Backend::kSqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw LibraryError(
            sqlite ? "Qt's SQLite driver is not installed (Debian's package libqt6sql6-sqlite)"
                   : "Qt's PostgreSQL driver is not installed (Debian's package libqt6sql6-psql)");
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, Q(connection_));
        if (sqlite) {
            const QFileInfo file(Q(location.sqlitePath));
            // A folder made here is the user's alone, as the data folder's rules ask.
            const bool made = !QFileInfo::exists(file.absolutePath());
            // An existing folder keeps its permissions; only one that was missing before mkpath
            // has them set.
            if (!QDir().mkpath(file.absolutePath()) ||
                (made && !QFile::setPermissions(file.absolutePath(), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner))) {
                QSqlDatabase::removeDatabase(Q(connection_));
                throw LibraryError("the library's folder " + file.absolutePath().toStdString() +
                                   " cannot be made");
            }
            db.setDatabaseName(Q(location.sqlitePath));
            // With this option SQLite itself waits for a lock before it answers busy;
            // RetryWhileBusy covers the cases it does not wait out.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMs));
        } else {
            if (!location.host.empty()) {
                db.setHostName(Q(location.host));
            }
            if (location.port) {
                db.setPort(*location.port);
            }
            db.setDatabaseName(Q(location.database));
            db.setUserName(Q(location.user));
            if (!location.passwordFile.empty()) {
                try {
                    db.setPassword(Q(ReadPasswordFile(location.passwordFile)));
                } catch (const LibraryError&) {
                    // Lets go of the connection before its name is removed; Qt warns that a
                    // connection is still in use when a handle to it remains.
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(Q(connection_));
                    throw;
                }
            }
            // Only options whose values were checked when the address was read.
            QStringList options;
            if (!location.sslmode.empty()) {
                options << QStringLiteral("sslmode=") + Q(location.sslmode);
            }
            if (location.connectTimeoutSeconds) {
                options << QStringLiteral("connect_timeout=%1").arg(*location.connectTimeoutSeconds);
            }
            // Qt expects semicolons between options, as in "sslmode=require;connect_timeout=5".
            db.setConnectOptions(options.join(u';'));
        }
        if (!db.open()) {
            // The reason is copied out first, because the next line replaces the handle that holds
            // the error.
            const std::string reason = Reason(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(Q(connection_));
            throw LibraryError("the library " + location.Describe() + " cannot be opened: " + reason);
        }
    }
    // A constructor that throws gets no destructor call, so the handler below must close and
    // remove the connection itself. The handle declared inside the try block is already gone by
    // then.
    try {
        // The false argument asks for the connection as it is; by default Qt would open a closed
        // one during the lookup.
        QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
        if (sqlite) {
            // Readers never wait for a writer, and a killed writer's transaction is rolled
            // back by the next opener; the foreign keys are on per connection.
            RetryWhileBusy([&db] { RunText(db, "PRAGMA journal_mode=WAL", "set the journal"); });
            RunText(db, "PRAGMA synchronous=FULL", "set the journal's syncs");
            // Delete relies on this for the rows that go with a measurement. SQLite ignores the
            // setting inside a transaction, so it has to come before Migrate begins one.
            RunText(db, "PRAGMA foreign_keys=ON", "turn the foreign keys on");
            // A refused attempt is rolled back and starts over by reading the version again, so if
            // another program migrated meanwhile, this one finds nothing left to do.
            RetryWhileBusy([this] { Migrate(); });
        } else {
            Migrate();
        }
    } catch (...) {
        QSqlDatabase::database(Q(connection_), false).close();
        QSqlDatabase::removeDatabase(Q(connection_));
        throw;
    }
}

// The inner block ends the handle before the name is removed from Qt's registry, which expects no
// handle to be left.
MeasurementLibrary::~MeasurementLibrary() {
    {
        QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(Q(connection_));
}

// Everything from creating the version table to writing the new version is one transaction, so a
// failure at any statement leaves the schema as it was.
void MeasurementLibrary::Migrate() {
    const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    Transaction transaction(db, location_.backend);
    if (location_.backend == Backend::kPostgresql) {
        // The lock must be held before the version is read; otherwise two programs could read the
        // same old version and both migrate. It belongs to the transaction, so commit or rollback
        // releases it. On SQLite, BEGIN IMMEDIATE has the same effect.
        QSqlQuery lock = Prepared(db, "SELECT pg_advisory_xact_lock(:key)");
        lock.bindValue(QStringLiteral(":key"), kMigrationLock);
        Run(lock, "lock the schema");
    }
    RunText(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
            "make the schema's version");
    QSqlQuery read = Prepared(db, "SELECT version FROM schema_version");
    Run(read, "read the schema's version");
    // No row means a new library, which stays at 0 and runs the statements of versions 1 and 2; a
    // library at version 1 runs only those of version 2.
    int version = 0;
    if (read.next()) {
        version = read.value(0).toInt();
    }
    // Ends the SELECT before the schema changes, since an open read on the same connection can
    // stand in their way.
    read.finish();
    // Checked before any migration, so a newer library is left as it is; the exception rolls the
    // transaction back.
    if (version > kLatestSchemaVersion) {
        throw LibraryError("the library " + location_.Describe() + " has schema version " +
                           std::to_string(version) + ", made by a newer program (this one knows up to " +
                           std::to_string(kLatestSchemaVersion) + ")");
    }
    if (version < kLatestSchemaVersion) {
        for (int next = version + 1; next <= kLatestSchemaVersion; ++next) {
            for (const std::string& statement : SchemaStatements(next, location_.backend)) {
                RunText(db, statement, "migrate the schema");
            }
        }
        // Deleting and inserting leaves exactly one row whether or not there was one; an UPDATE
        // would change nothing in a new, empty table.
        QSqlQuery clear = Prepared(db, "DELETE FROM schema_version");
        Run(clear, "write the schema's version");
        QSqlQuery write = Prepared(db, "INSERT INTO schema_version (version) VALUES (:version)");
        write.bindValue(QStringLiteral(":version"), kLatestSchemaVersion);
        Run(write, "write the schema's version");
        transaction.Commit();
    } else {
        transaction.Commit();
    }
    schemaVersion_ = kLatestSchemaVersion;
}

// Writes the row and its impulse responses in the caller's transaction; without one, a failure
// partway could leave a measurement with some responses missing. The parent is the argument, not
// m.parentId, because a step's run gets its id only when it is stored. With keepId the
// measurement's own id is written instead of a new one.
std::int64_t MeasurementLibrary::Insert(const Measurement& m, std::optional<std::int64_t> parentId,
                                        bool keepId) {
    const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    QSqlQuery insert = Prepared(
        db,
        keepId
            ? "INSERT INTO measurements (id, kind, created_utc, station, name, notes, dut_serial, operator, "
              "passed, parent_id, context, data) VALUES (:id, :kind, :created, :station, :name, :notes, "
              ":dut, "
              ":operator, :passed, :parent, :context, :data) RETURNING id"
            : "INSERT INTO measurements (kind, created_utc, station, name, notes, dut_serial, operator, "
              "passed, "
              "parent_id, context, data) VALUES (:kind, :created, :station, :name, :notes, :dut, :operator, "
              ":passed, :parent, :context, :data) RETURNING id");
    if (keepId) {
        insert.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(m.id));
    }
    insert.bindValue(
        QStringLiteral(":kind"),
        QString::fromLatin1(KindName(m.kind).data(), static_cast<qsizetype>(KindName(m.kind).size())));
    // A measurement without a time gets the time of storing.
    insert.bindValue(QStringLiteral(":created"), Q(m.createdUtc.empty() ? UtcNowText() : m.createdUtc));
    insert.bindValue(QStringLiteral(":station"), Q(m.station));
    insert.bindValue(QStringLiteral(":name"), Q(m.name));
    insert.bindValue(QStringLiteral(":notes"), Q(m.notes));
    insert.bindValue(QStringLiteral(":dut"), Q(m.dutSerial));
    insert.bindValue(QStringLiteral(":operator"), Q(m.operatorName));
    // An unset result is bound as a typed NULL, which MeasurementOf reads back as unset.
    insert.bindValue(QStringLiteral(":passed"),
                     m.passed ? QVariant(*m.passed ? 1 : 0) : QVariant(QMetaType(QMetaType::Int)));
    insert.bindValue(QStringLiteral(":parent"), parentId ? QVariant(static_cast<qlonglong>(*parentId))
                                                         : QVariant(QMetaType(QMetaType::LongLong)));
    insert.bindValue(QStringLiteral(":context"), QString::fromUtf8(JsonText(m.context)));
    insert.bindValue(QStringLiteral(":data"), QString::fromUtf8(JsonText(m.data)));
    Run(insert, "store the measurement");
    // RETURNING makes the INSERT answer with a row, so the id is read the same way on both
    // servers.
    if (!insert.next()) {
        throw LibraryError("the library gave the stored measurement no id");
    }
    const std::int64_t id = insert.value(0).toLongLong();
    // Ends the INSERT, which would otherwise stay active on the connection while the responses are
    // written and the transaction commits.
    insert.finish();
    for (const ImpulseResponse& ir : m.impulses) {
        QSqlQuery blob =
            Prepared(db,
                     "INSERT INTO impulse_responses (measurement_id, channel, harmonic, sample_rate, "
                     "onset_samples, samples) VALUES (:id, :channel, :harmonic, :rate, :onset, :samples)");
        blob.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
        blob.bindValue(QStringLiteral(":channel"), ir.channel);
        blob.bindValue(QStringLiteral(":harmonic"), ir.harmonic);
        blob.bindValue(QStringLiteral(":rate"), ir.sampleRate);
        blob.bindValue(QStringLiteral(":onset"), static_cast<qlonglong>(ir.onsetSamples));
        // The Binary flag has the bytes bound as a blob and not as text, which zero bytes and
        // other non-text values would not survive.
        blob.bindValue(QStringLiteral(":samples"), SamplesBlob(ir.samples), QSql::In | QSql::Binary);
        Run(blob, "store an impulse response");
    }
    return id;
}

// A single measurement is a run without steps, so it gets the same transaction and busy retry.
std::int64_t MeasurementLibrary::Store(const Measurement& measurement) {
    return StoreWithSteps(measurement, {});
}

// Stores the run and its steps together or not at all. The run goes first because the steps need
// its id; a parentId already set in a step is ignored.
std::int64_t MeasurementLibrary::StoreWithSteps(const Measurement& run,
                                                const std::vector<Measurement>& steps) {
    std::int64_t id = 0;
    // A transaction that SQLite refused before it began holds nothing yet: it is begun again.
    RetryWhileBusy([&] {
        Transaction transaction(QSqlDatabase::database(Q(connection_), false), location_.backend);
        // Each attempt overwrites the id, so the one returned belongs to the attempt that was
        // committed.
        id = Insert(run, run.parentId);
        for (const Measurement& step : steps) {
            Insert(step, id);
        }
        transaction.Commit();
    });
    return id;
}

// Returns the direct steps only, in order of id, each complete with its data and impulse
// responses.
std::vector<Measurement> MeasurementLibrary::Steps(std::int64_t runId) const {
    // The ids are collected first and the query ends with its block, because Find begins a
    // transaction of its own on the same connection.
    std::vector<std::int64_t> ids;
    {
        const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
        QSqlQuery query = Prepared(db, "SELECT id FROM measurements WHERE parent_id = :id ORDER BY id");
        query.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(runId));
        Run(query, "list the steps");
        while (query.next()) {
            ids.push_back(query.value(0).toLongLong());
        }
    }
    std::vector<Measurement> steps;
    for (const std::int64_t id : ids) {
        // A step deleted since the ids were read is left out rather than reported as an error.
        if (std::optional<Measurement> step = Find(id)) {
            steps.push_back(std::move(*step));
        }
    }
    return steps;
}

// Runs a statement that must touch exactly one measurement. It needs an :id placeholder and,
// unless field is null, the placeholder that field names with its colon.
void MeasurementLibrary::ChangeOne(const char* statement, std::int64_t id, const char* field,
                                   const std::string& value, const char* what) {
    const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    Transaction transaction(db, location_.backend);
    QSqlQuery query = Prepared(db, statement);
    query.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
    if (field != nullptr) {
        query.bindValue(QString::fromLatin1(field), Q(value));
    }
    Run(query, what);
    // An unknown id affects 0 rows and throws, which rolls back. Rows removed by a cascade are not
    // counted, so deleting a run with five steps still gives 1.
    if (query.numRowsAffected() != 1) {
        throw LibraryError("the library " + location_.Describe() + " has no measurement " +
                           std::to_string(id));
    }
    transaction.Commit();
}

void MeasurementLibrary::Rename(std::int64_t id, const std::string& name) {
    ChangeOne("UPDATE measurements SET name = :name WHERE id = :id", id, ":name", name,
              "rename the measurement");
}

void MeasurementLibrary::SetNotes(std::int64_t id, const std::string& notes) {
    ChangeOne("UPDATE measurements SET notes = :notes WHERE id = :id", id, ":notes", notes,
              "write the measurement's notes");
}

void MeasurementLibrary::Delete(std::int64_t id) {
    // The impulse responses and the steps go with it (ON DELETE CASCADE).
    ChangeOne("DELETE FROM measurements WHERE id = :id", id, nullptr, {}, "delete the measurement");
}

// Puts measurements back under the ids they carry, so references to those ids hold again. The run
// is inserted before its steps, which refer to it, and a failure at any of them undoes the whole
// restore.
void MeasurementLibrary::Restore(const Measurement& measurement, const std::vector<Measurement>& steps) {
    Transaction transaction(QSqlDatabase::database(Q(connection_), false), location_.backend);
    Insert(measurement, measurement.parentId, true);
    for (const Measurement& step : steps) {
        Insert(step, measurement.id, true);
    }
    transaction.Commit();
}

// Gives measurements with their context but without data or impulse responses, which keeps a long
// list light; Find reads the rest for one id.
std::vector<Measurement> MeasurementLibrary::List(const ListFilter& filter) const {
    const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    QSqlQuery query = Prepared(db, filter.kind ? kListWithKind : kListAll);
    query.bindValue(QStringLiteral(":since"), Q(filter.sinceUtc));
    // The :kind placeholder exists only in the statement chosen for a filter with a kind, so it is
    // bound under the same condition.
    if (filter.kind) {
        const std::string_view kind = KindName(*filter.kind);
        query.bindValue(QStringLiteral(":kind"),
                        QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())));
    }
    // Must be set before the query runs. The rows are read once in order, so Qt need not cache
    // them for moving back.
    query.setForwardOnly(true);
    Run(query, "list the measurements");
    std::vector<Measurement> list;
    while (query.next()) {
        list.push_back(MeasurementOf(query));
    }
    return list;
}

std::optional<Measurement> MeasurementLibrary::Find(std::int64_t id) const {
    const QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    // One transaction, so that the row and its impulse responses are read as of one moment.
    Transaction transaction(db, location_.backend, Transaction::Mode::kRead);
    QSqlQuery query = Prepared(db, kFind);
    query.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
    query.setForwardOnly(true);
    Run(query, "read the measurement");
    // An unknown id is an ordinary answer here, not an error as in ChangeOne. On this return the
    // query is destroyed before the transaction, so the read has ended when the rollback runs.
    if (!query.next()) {
        return std::nullopt;
    }
    Measurement m = MeasurementOf(query);
    m.data = JsonObjectOf(query.value(11), "data", id);
    query.finish();
    // Sorted by harmonic, then channel: the linear responses come first, left before right, then
    // the second harmonic's pair, and so on. No rows leaves the list empty.
    QSqlQuery impulses =
        Prepared(db,
                 "SELECT channel, harmonic, sample_rate, onset_samples, samples FROM impulse_responses "
                 "WHERE measurement_id = :id ORDER BY harmonic, channel");
    impulses.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
    impulses.setForwardOnly(true);
    Run(impulses, "read the impulse responses");
    while (impulses.next()) {
        ImpulseResponse ir;
        ir.channel = impulses.value(0).toInt();
        ir.harmonic = impulses.value(1).toInt();
        ir.sampleRate = impulses.value(2).toInt();
        ir.onsetSamples = impulses.value(3).toLongLong();
        ir.samples = SamplesOf(impulses.value(4).toByteArray());
        m.impulses.push_back(std::move(ir));
    }
    impulses.finish();
    // Nothing was written; the commit ends the read transaction, so it does not stay open on the
    // connection.
    transaction.Commit();
    return m;
}

}  // namespace qm::library
