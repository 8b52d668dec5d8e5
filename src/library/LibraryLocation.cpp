/*
 * Turns the library's address into a LibraryLocation and reads the password from its own file.
 * ParseLibraryAddress chooses by prefix: an empty address means the default SQLite file, "sqlite:"
 * is followed by a path, and the PostgreSQL schemes go to ParsePostgresql. That function splits
 * the text first and decodes each part afterwards, and passes query parameters through
 * SetParameter, which knows the accepted keys. Describe writes a location back as text, and every
 * error is thrown as a LibraryError.
 */
#include "library/LibraryLocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/NumberText.h"
#include "library/Measurement.h"

namespace qm::library {

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// %XX decoded; throws on a broken escape.
std::string Decoded(std::string_view text, std::string_view what) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the text gives -1 like a wrong digit, so both end in the
        // same error. In "a%2Fb" the digits are 2 and 15, which makes 2 * 16 + 15 = 47, a slash. A
        // plus sign is not an escape here and stays a plus.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            throw LibraryError("the library's address has a broken %-escape in its " + std::string(what));
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The connection's texts go to the driver as they are: no blank, quote, backslash or control
// character, so that no value can be read as another of the connection's settings.
void CheckPlain(const std::string& value, std::string_view what) {
    for (const char c : value) {
        // As a signed char, the bytes of UTF-8 letters would be negative and fall under the
        // control character test; unsigned, they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ' ' || c == '\'' || c == '"' || c == '\\') {
            throw LibraryError("the library's " + std::string(what) +
                               " holds a blank, a quote, a backslash or a control character");
        }
    }
}

// Used for the port after the host and for the "port" parameter, so both follow the same range.
std::int32_t PortOf(std::string_view text) {
    const std::optional<std::int64_t> port = ParseWhole(text, 1, 65535);
    if (!port) {
        throw LibraryError("the library's port must be a whole number from 1 to 65535");
    }
    return static_cast<std::int32_t>(*port);
}

void SetParameter(LibraryLocation& location, std::string_view key, const std::string& value) {
    if (key == "host") {
        location.host = value;
    } else if (key == "port") {
        location.port = PortOf(value);
    } else if (key == "user") {
        location.user = value;
    } else if (key == "dbname") {
        location.database = value;
    } else if (key == "password_file") {
        // An empty path is refused here, while host, user and dbname may be set to an empty text.
        if (value.empty()) {
            throw LibraryError("password_file needs the path of the password file");
        }
        location.passwordFile = value;
    } else if (key == "sslmode") {
        constexpr std::array<std::string_view, 6> kModes{"disable", "allow",     "prefer",
                                                         "require", "verify-ca", "verify-full"};
        bool known = false;
        for (const std::string_view mode : kModes) {
            // The comparison is exact, so "Require" is refused.
            known = known || mode == value;
        }
        if (!known) {
            throw LibraryError("sslmode must be disable, allow, prefer, require, verify-ca or verify-full");
        }
        location.sslmode = value;
    } else if (key == "connect_timeout") {
        const std::optional<std::int64_t> seconds = ParseWhole(value, 1, 3600);
        if (!seconds) {
            throw LibraryError("connect_timeout must be a whole number of seconds from 1 to 3600");
        }
        location.connectTimeoutSeconds = static_cast<std::int32_t>(*seconds);
    } else if (key == "password") {
        // Also reached from ParsePostgresql when the user part holds a colon. The message does not
        // repeat any part of the value.
        throw LibraryError(
            "a password does not belong in the library's address: give password_file=PATH (a file of mode "
            "0600) or use the server's ~/.pgpass");
    } else {
        // A mistyped key stops the parsing instead of being ignored. The list in the message has
        // to grow with the branches above.
        throw LibraryError("the library's address has an unknown parameter \"" + std::string(key) +
                           "\" (known: host, port, user, dbname, password_file, sslmode, connect_timeout)");
    }
}

LibraryLocation ParsePostgresql(std::string_view rest) {
    LibraryLocation location;
    location.backend = Backend::kPostgresql;
    std::string_view query;
    // The query is cut off first, so that a slash or an @ in a parameter, as in
    // host=/run/postgresql, is not taken for a part of the address before it.
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        location.database = Decoded(rest.substr(slash + 1), "database name");
    }
    // The last @ separates the user from the host, as a host cannot contain one.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        // The test looks at the text before decoding, so a colon that belongs to the user name can
        // be written as %3A. The call is made only for its exception and does not return.
        if (userInfo.find(':') != std::string_view::npos) {
            SetParameter(location, "password", {});
        }
        location.user = Decoded(userInfo, "user name");
        authority = authority.substr(at + 1);
    }
    std::string_view hostPart = authority;
    std::string_view portPart;
    // The brackets keep the colons of an IPv6 address apart from the one before the port. For
    // "[::1]:5433" the closing bracket is at 4, the host is the 3 characters "::1", and what
    // follows the colon is the port.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            throw LibraryError("the library's address has an IPv6 host without its closing ]");
        }
        hostPart = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            throw LibraryError("the library's address has text after its IPv6 host");
        }
        portPart = after.empty() ? std::string_view() : after.substr(1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
    }
    location.host = Decoded(hostPart, "host");
    // A colon with nothing after it counts as no port given.
    if (!portPart.empty()) {
        location.port = PortOf(portPart);
    }
    // Parameters apply in order, so a later one replaces an earlier one and also whatever stood
    // before the question mark. The pairs are cut at & and at their first = before decoding, so
    // %26 stays inside a value. A closing & is accepted, but an empty pair between two of them is
    // an error.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            throw LibraryError("the library's address has a parameter without a value: \"" +
                               Decoded(pair, "parameters") + "\"");
        }
        SetParameter(location, Decoded(pair.substr(0, eq), "parameters"),
                     Decoded(pair.substr(eq + 1), "parameters"));
    }
    // The check comes last because it must see the decoded and final texts: a host written as
    // a%20b passes the splitting and is refused here for its blank.
    CheckPlain(location.host, "host");
    CheckPlain(location.user, "user name");
    CheckPlain(location.database, "database name");
    return location;
}

}  // namespace

std::string LibraryLocation::Describe() const {
    if (backend == Backend::kSqlite) {
        return "sqlite:" + sqlitePath;
    }
    std::string text = "postgresql://";
    if (!user.empty()) {
        text += user + "@";
    }
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host.starts_with('/') ? "" : host;
    if (port) {
        text += ":" + std::to_string(*port);
    }
    text += "/" + database;
    if (host.starts_with('/')) {
        text += "?host=" + host;
    }
    return text;
}

std::string DefaultSqlitePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // A relative XDG_DATA_HOME is ignored as if it were not set, as the XDG base directory rules
    // ask.
    if (data != nullptr && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        // The null test is needed because a std::string cannot be built from a null pointer.
        folder = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return folder + "/quillonmeter/measurements.sqlite";
}

LibraryLocation ParseLibraryAddress(std::string_view address) {
    if (address.empty()) {
        // Neither this branch nor the "sqlite:" one sets the backend; both rely on the one a new
        // LibraryLocation starts with.
        LibraryLocation location;
        location.sqlitePath = DefaultSqlitePath();
        return location;
    }
    if (address.starts_with("sqlite:")) {
        LibraryLocation location;
        // 7 is the length of "sqlite:". The path is taken as it stands, without decoding, so %20
        // in it remains three characters.
        location.sqlitePath = std::string(address.substr(7));
        if (location.sqlitePath.empty()) {
            throw LibraryError("sqlite: needs the path of the library's file");
        }
        return location;
    }
    for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (address.starts_with(scheme)) {
            return ParsePostgresql(address.substr(scheme.size()));
        }
    }
    throw LibraryError("the library's address must start with postgresql:// or sqlite:");
}

std::string ReadPasswordFile(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a pipe that has no writer. O_CLOEXEC closes the descriptor in programs
    // started by this one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw LibraryError("the password file " + path + " cannot be read: " + std::strerror(errno));
    }
    struct stat info {};
    // The checks ask the open descriptor and not the path, so they hold for the very file that is
    // read below, even if the path is given to another file meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw LibraryError("the password file " + path + " is not a regular file");
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        throw LibraryError("the password file " + path + " belongs to another user");
    }
    // Any permission for group or others is refused: 0640 & 077 leaves 040, while 0600 and 0400
    // leave 0.
    if ((info.st_mode & 077) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw LibraryError("the password file " + path + " may be read or written by others (mode " + mode +
                           "); make it mode 0600 (chmod 600 " + path + ")");
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has not failed and is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Only the first line matters, so reading stops once more than 4096 bytes are held; with
        // blocks of 512 the text never exceeds 4608.
        if (text.size() > 4096) {
            break;
        }
    }
    ::close(fd);
    // Cutting at either character also removes the carriage return of a file with Windows line
    // ends. Blanks are kept as part of the password.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        text.resize(end);
    }
    // Tested after the cut, so a file that begins with an empty line is refused as well as an
    // empty one.
    if (text.empty()) {
        throw LibraryError("the password file " + path + " holds no password on its first line");
    }
    return text;
}

}  // namespace qm::library
