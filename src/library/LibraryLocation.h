#pragma once
// Where the measurement library is: the user's SQLite file by default, another SQLite file,
// or a PostgreSQL server that every station of a line writes to. Read from an address:
//   (empty)                       $XDG_DATA_HOME/quillonmeter/measurements.sqlite
//   sqlite:PATH                   that SQLite file
//   postgresql://[USER@][HOST][:PORT][/DATABASE][?PARAM=VALUE&...]  (also postgres://)
// with the parameters host (a host name or the folder of the server's Unix socket), port,
// user, dbname, password_file (a file holding only the password, of mode 0600 and the user's
// own), sslmode and connect_timeout. A password is never part of the address: without
// password_file the server's own ways apply (~/.pgpass, PGPASSFILE, peer authentication).
// Plain values; nothing is opened here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::library {

enum class Backend { kSqlite, kPostgresql };

struct LibraryLocation {
    Backend backend = Backend::kSqlite;
    std::string sqlitePath;  // kSqlite
    // kPostgresql; empty: libpq's default
    std::string host;
    std::optional<std::int32_t> port;
    std::string database;
    std::string user;
    std::string passwordFile;  // empty: ~/.pgpass or peer authentication
    std::string sslmode;
    std::optional<std::int32_t> connectTimeoutSeconds;

    // The address without anything secret, for messages: "sqlite:PATH" or
    // "postgresql://USER@HOST:PORT/DATABASE".
    std::string Describe() const;
};

// $XDG_DATA_HOME/quillonmeter/measurements.sqlite ($HOME/.local/share when XDG_DATA_HOME is
// unset or not absolute).
std::string DefaultSqlitePath();

// Reads an address as above; throws LibraryError saying what is wrong (a password in the
// address among it). Empty: the default SQLite file.
LibraryLocation ParseLibraryAddress(std::string_view address);

// The password in `path`: its first line. Throws LibraryError when the file is not a regular
// file of the user's own, or when group or others may read or write it (mode looser than 0600).
std::string ReadPasswordFile(const std::string& path);

}  // namespace qm::library
