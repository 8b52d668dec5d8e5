#pragma once
// The library's schema, one for SQLite and PostgreSQL, by version. Version 1: the
// measurements with their context and data as JSON text, and the impulse responses as
// float32 blobs. Version 2: a measurement may belong to another (a plan run's steps), and the
// list is found by kind and time through an index. The statements of each version take the
// schema from the one before it; only the key's and the blob's types differ per server.

#include <string>
#include <vector>

#include "library/LibraryLocation.h"

namespace qm::library {

inline constexpr int kLatestSchemaVersion = 2;

// The statements that take a schema of version `version - 1` (0: none yet) to `version`.
std::vector<std::string> SchemaStatements(int version, Backend backend);

}  // namespace qm::library
