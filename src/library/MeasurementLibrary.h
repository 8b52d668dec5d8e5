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

    int schemaVersion() const { return schemaVersion_; }
    const LibraryLocation& location() const { return location_; }

  private:
    class Transaction;
    std::int64_t Insert(const Measurement& measurement, std::optional<std::int64_t> parentId);
    void Migrate();

    LibraryLocation location_;
    std::string connection_;  // the name of the Qt SQL connection
    int schemaVersion_ = 0;
};

}  // namespace qm::library
