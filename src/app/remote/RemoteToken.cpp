#include "app/remote/RemoteToken.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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
    if (slash == std::string::npos || slash + 1 == path.size() ||
        !MakePrivateFolder(path.substr(0, slash), error)) {
        if (error.empty()) {
            error = path + ": not a file's path";
        }
        return false;
    }
    const std::string folderPath = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // Everything below goes through the folder's descriptor, opened without following a link
    // and checked again: what the names point to cannot change between the checks and the use.
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        error = folderPath + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](const std::string& what, int code) {
        error = what + ": " + std::strerror(code);
        ::close(folder);
        return false;
    };
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        return fail(folderPath, errno);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        error = folderPath + ": not a folder of this user";
        ::close(folder);
        return false;
    }
    // The file's place holds nothing, or an earlier token file. A link (to any file) or
    // anything else but a regular file is refused, and nothing is written.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            error = path + ": is a link, not the token file; refused";
            ::close(folder);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = path + ": is not a file; refused";
            ::close(folder);
            return false;
        }
    } else if (errno != ENOENT) {
        return fail(path, errno);
    }
    // A new file of a name nobody else may take (the folder is the user's alone), made
    // exclusively, then renamed over the place, so that a reader sees no token or a whole one.
    std::string temporary;
    int file = -1;
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
        file =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST) {
            return fail(folderPath + "/" + temporary, errno);
        }
    }
    if (file < 0) {
        return fail(folderPath + "/" + temporary, EEXIST);
    }
    const std::string text = token + "\n";
    std::size_t written = 0;
    int problem = 0;
    while (written < text.size() && problem == 0) {
        const ssize_t n = ::write(file, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            problem = n < 0 ? errno : EIO;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    if (problem == 0 && (::fchmod(file, 0600) != 0 || ::fsync(file) != 0)) {
        problem = errno;
    }
    if (::close(file) != 0 && problem == 0) {
        problem = errno;
    }
    if (problem == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        problem = errno;
    }
    if (problem != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return fail(path, problem);
    }
    ::fsync(folder);
    ::close(folder);
    return true;
}

}  // namespace qm::app
