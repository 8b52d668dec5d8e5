/*
 * Makes the interface's token, decides where its file lies and writes it there. The three
 * functions share no state: the caller passes the token and the path on to WriteRemoteToken, which
 * readies the folder before it writes the file.
 */
#include "app/remote/RemoteToken.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/SafeFileWriter.h"

namespace qm::app {

std::string NewRemoteToken() {
    std::array<unsigned char, 16> bits{};
    std::size_t have = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from `have` until all 16 are there.
    while (have < bits.size()) {
        const ssize_t got = getrandom(bits.data() + have, bits.size() - have, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw std::runtime_error(std::string("no random bits: ") + std::strerror(errno));
        }
        have += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bits) {
        // High half first: the byte 0xa7 becomes "a7".
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

std::string RemoteTokenPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value is passed over, as if the variable were unset.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/quillonmeter/api-token";
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return std::string(cache) + "/quillonmeter/api-token";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache/quillonmeter/api-token";
}

namespace {

// `folder` as a folder of this user that only the user may enter.
bool MakePrivateFolder(const std::string& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // The parent (the cache folder) may be missing too.
        const std::size_t slash = folder.rfind('/');
        // Only a missing parent (ENOENT) leads to the recursion, so a parent that already exists
        // keeps its mode. The folder is then tried once more.
        if (errno != ENOENT || slash == 0 || slash == std::string::npos ||
            !MakePrivateFolder(folder.substr(0, slash), error) ||
            (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
            if (error.empty()) {
                error = folder + ": " + std::strerror(errno);
            }
            return false;
        }
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the test below
    // even if it leads to a folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = folder + ": not a folder of this user";
        return false;
    }
    // Any bit for group or others counts: 0755 & 077 is 055, so the mode is set to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool WriteRemoteToken(const std::string& path, const std::string& token, std::string& error) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !MakePrivateFolder(path.substr(0, slash), error)) {
        return false;
    }
    try {
        SafeFileWriter file(path);
        file.Write(token + "\n");
        // Set before Commit, so that the file is finished with its mode already in place.
        file.SetPermissions(0600);
        file.Commit();
    } catch (const SafeFileError& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace qm::app
