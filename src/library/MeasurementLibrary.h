#pragma once
// The measurement library over Qt SQL: opened at a LibraryLocation, its schema created or
// migrated to the latest version in one transaction (a program that is stopped while it does
// leaves the schema as it was), and every measurement stored in one transaction with all its
// rows, so that a killed run leaves the library whole and each measurement in it either all
// there or absent. Several programs may store at once into one SQLite file (each waits for
// the other's transaction) or one PostgreSQL server. Every statement is constant text; every
// value goes in as a bound parameter. One thread per object; needs a QCoreApplication only
// for nothing (Qt's SQL drivers load without one).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/LibraryLocation.h"
#include "library/Measurement.h"

namespace qm::library {

struct ListFilter {
    std::optional<MeasurementKind> kind;
    std::string sinceUtc;  // as UtcTextOf writes it; empty: from the first
};

class MeasurementLibrary {
  public:
    // Opens (a SQLite file and its folder are made when missing) and brings the schema to the
    // latest version. Throws LibraryError: the driver is missing, the server refuses, the
    // password file is refused, or the schema is newer than this program's.
    explicit MeasurementLibrary(const LibraryLocation& location);
    ~MeasurementLibrary();
    MeasurementLibrary(const MeasurementLibrary&) = delete;
    MeasurementLibrary& operator=(const MeasurementLibrary&) = delete;

    // Stores `measurement` (its id ignored; an empty createdUtc is now) with its impulse
    // responses; returns its id. Throws LibraryError, nothing stored.
    std::int64_t Store(const Measurement& measurement);
    // A plan run with its steps in one transaction: each step's parentId is the run's id.
    // Returns the run's id.
    std::int64_t StoreWithSteps(const Measurement& run, const std::vector<Measurement>& steps);

    // The measurements that pass `filter`, oldest first, without data and impulse responses.
    std::vector<Measurement> List(const ListFilter& filter) const;
    // One measurement whole; nothing when there is none of that id.
    std::optional<Measurement> Find(std::int64_t id) const;

    // The steps stored under a plan's run, whole, in the order stored.
    std::vector<Measurement> Steps(std::int64_t runId) const;

    // A person's changes to a stored measurement. Each throws LibraryError when there is no
    // measurement of that id.
    void Rename(std::int64_t id, const std::string& name);
    void SetNotes(std::int64_t id, const std::string& notes);
    // Removes the measurement with its impulse responses and, for a plan's run, its steps.
    void Delete(std::int64_t id);
    // Puts back a deleted measurement (found whole before) with the steps it had, under their
    // own ids, in one transaction: a delete undone.
    void Restore(const Measurement& measurement, const std::vector<Measurement>& steps);

    int schemaVersion() const { return schemaVersion_; }
    const LibraryLocation& location() const { return location_; }

  private:
    class Transaction;
    // Inserts `measurement` under the id the server gives it, or under its own id when
    // `keepId`; returns the id.
    std::int64_t Insert(const Measurement& measurement, std::optional<std::int64_t> parentId,
                        bool keepId = false);
    // Runs an UPDATE or DELETE of one measurement by id; throws when it touched none.
    void ChangeOne(const char* statement, std::int64_t id, const char* field, const std::string& value,
                   const char* what);
    void Migrate();

    LibraryLocation location_;
    std::string connection_;  // the name of the Qt SQL connection
    int schemaVersion_ = 0;
};

}  // namespace qm::library
