#include "common/SafeFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qm {

namespace {

// --- The fallback's files, removed by the termination signals' handlers -------------------

constexpr std::size_t kSlots = 32;
constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Slot {
    std::atomic<bool> claimed{false};  // taken by a writer
    std::atomic<bool> used{false};     // the path is complete: the handlers remove it
    char path[PATH_MAX]{};
};

Slot slots[kSlots];
struct sigaction previousActions[kSignals.size()];
std::once_flag handlersInstalled;

void RemoveNamedFiles() {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            ::unlink(slot.path);
        }
    }
}

// Runs the handler that was there before; when that was the default action (the process
// ends), the files are removed first and the signal is raised again to end it the same way.
void OnTerminationSignal(int sig, siginfo_t* info, void* context) {
    std::size_t k = 0;
    while (k < kSignals.size() && kSignals[k] != sig) {
        ++k;
    }
    if (k == kSignals.size()) {
        return;
    }
    const struct sigaction& previous = previousActions[k];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) {
        return;
    }
    if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(sig);
        return;
    }
    RemoveNamedFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);  // delivered when this handler returns
}

void InstallHandlers() {
    std::call_once(handlersInstalled, [] {
        for (std::size_t k = 0; k < kSignals.size(); ++k) {
            struct sigaction action {};
            action.sa_sigaction = OnTerminationSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            ::sigaction(kSignals[k], &action, &previousActions[k]);
        }
    });
}

// Registers `path` for removal; -1 when the list is full or the path too long (the file is
// then only removed by Abandon).
int Register(const std::string& path) {
    InstallHandlers();
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        // Claimed first, then the path is filled in and published to the handlers.
        if (slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].used.store(true, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) {
        slots[slot].used.store(false, std::memory_order_release);
        slots[slot].claimed.store(false, std::memory_order_release);
    }
}

// Blocks the termination signals in this thread while a file is being put in place.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) {
            sigaddset(&set, sig);
        }
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// --- Names and checks -----------------------------------------------------------------------

std::string Reason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside `path` with six random letters and digits.
std::string RandomNameBeside(const std::string& folder, const std::string& path) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        for (unsigned char& r : random) {
            r = static_cast<unsigned char>(std::rand());
        }
    }
    std::string name = folder + "/." + BaseOf(path) + ".";
    for (unsigned char r : random) {
        name += kLetters[r % (sizeof kLetters - 1)];
    }
    return name + ".tmp";
}

bool IsTemporaryNameOf(std::string_view name, const std::string& base) {
    constexpr std::size_t kRandom = 6;
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() != 1 + base.size() + 1 + kRandom + kSuffix.size() || name[0] != '.' ||
        name.substr(1, base.size()) != base || name[1 + base.size()] != '.' || !name.ends_with(kSuffix)) {
        return false;
    }
    for (const char c : name.substr(2 + base.size(), kRandom)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// True when `name` in `folder` is a temporary file of this user that no writer holds: a
// writer keeps its file locked from just after its creation until it is renamed or removed,
// and a file is created without permissions, which it gets once it is locked. A file that
// cannot be locked, is still without permissions, or is not the user's is left alone.
bool IsStale(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool stale = false;
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_uid == ::geteuid() && (opened.st_mode & 07777) != 0 &&
        ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
        stale = true;
    }
    ::close(fd);
    return stale;
}

// Removes what writers of `path` that were killed (SIGKILL, a power cut) left beside it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& path) {
    const std::string base = BaseOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int folderFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsTemporaryNameOf(name, base) && IsStale(folderFd, name)) {
            ::unlinkat(folderFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

std::string NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "is a folder, not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "is a FIFO, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a regular file";
    }
    return "is not a regular file";
}

struct Target {
    std::string resolved;
    bool exists = false;
    struct stat status {};
};

Target Inspect(const std::string& path) {
    if (path.empty()) {
        throw SafeFileError(path, "no file name given");
    }
    Target target;
    target.resolved = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) {
            return target;
        }
        throw SafeFileError(path, Reason(errno));
    }
    if (S_ISLNK(link.st_mode)) {
        if (link.st_uid != ::geteuid() && link.st_uid != 0) {
            throw SafeFileError(path, "is a symbolic link of another user; it is not followed");
        }
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            throw SafeFileError(
                path, "is a symbolic link to a file that cannot be reached (" + Reason(errno) + ")");
        }
        target.resolved = real;
        std::free(real);
        if (::stat(target.resolved.c_str(), &link) != 0) {
            throw SafeFileError(path, Reason(errno));
        }
    }
    if (!S_ISREG(link.st_mode)) {
        throw SafeFileError(path, NotRegularReason(link.st_mode));
    }
    target.exists = true;
    target.status = link;
    return target;
}

unsigned NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666U & ~static_cast<unsigned>(mask);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

SafeFileError::SafeFileError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}

void SafeFileWriter::CheckTarget(const std::string& targetPath) {
    Inspect(targetPath);
}

void SafeFileWriter::CheckWritable(const std::string& targetPath) {
    SafeFileWriter probe(targetPath);
    probe.Abandon();
}

SafeFileWriter::SafeFileWriter(std::string targetPath, Method preferred) : target_(std::move(targetPath)) {
    const Target target = Inspect(target_);
    resolved_ = target.resolved;
    folder_ = FolderOf(resolved_);
    mode_ = target.exists ? static_cast<unsigned>(target.status.st_mode & 07777) : NewFileMode();
    RemoveStaleTemporaries(folder_, resolved_);
    if (preferred == Method::kUnnamed) {
        OpenUnnamed();
    }
    if (fd_ < 0) {
        OpenNamed();
    }
    if (target.exists && ::geteuid() == 0) {
        // Root rewriting a user's file leaves it the user's.
        [[maybe_unused]] const int owned = ::fchown(fd_, target.status.st_uid, target.status.st_gid);
    }
}

SafeFileWriter::~SafeFileWriter() {
    Abandon();
}

void SafeFileWriter::OpenUnnamed() {
    // Linking the file into place goes through /proc; without it the named form is used.
    if (::access("/proc/self/fd", X_OK) != 0) {
        return;
    }
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // Commit may link it under a temporary name first: locked, as a named file is.
        ::flock(fd_, LOCK_EX | LOCK_NB);
        method_ = Method::kUnnamed;
        return;
    }
    const int error = errno;
    // File systems (and kernels) without unnamed files answer one of these.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
        return;
    }
    throw SafeFileError(target_, Reason(error));
}

void SafeFileWriter::OpenNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomNameBeside(folder_, resolved_);
        // Registered first, so that a signal between the creation and the registration
        // cannot leave the file.
        const int slot = Register(name);
        // Without permissions until it is locked, so that a cleaner never takes it for stale.
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            ::fchmod(fd, 0600);
            fd_ = fd;
            slot_ = slot;
            namedPath_ = name;
            method_ = Method::kNamed;
            return;
        }
        const int error = errno;
        Unregister(slot);
        if (error != EEXIST) {
            throw SafeFileError(target_, Reason(error));
        }
    }
    throw SafeFileError(target_, "no free temporary name in its folder");
}

std::string SafeFileWriter::procPath() const {
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

void SafeFileWriter::Fail(const std::string& reason) {
    Abandon();
    throw SafeFileError(target_, reason);
}

void SafeFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0) {
        throw SafeFileError(target_, "the file is no longer open for writing");
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(Reason(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void SafeFileWriter::Commit() {
    if (fd_ < 0) {
        throw SafeFileError(target_, "the file is no longer open for writing");
    }
    if (::fsync(fd_) != 0) {
        Fail(Reason(errno));
    }
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) {
        Fail(Reason(errno));
    }
    {
        const SignalsHeld held;
        if (method_ == Method::kNamed) {
            if (::rename(namedPath_.c_str(), resolved_.c_str()) != 0) {
                Fail(Reason(errno));
            }
            Unregister(slot_);
            slot_ = -1;
            namedPath_.clear();
        } else {
            const std::string self = procPath();
            // A target that does not exist yet is created by the link itself; otherwise the
            // file gets a name of its own and is renamed over the target.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, resolved_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno != EEXIST) {
                    Fail(Reason(errno));
                }
                std::string name;
                int slot = -1;
                int result = -1;
                for (int attempt = 0; attempt < 100 && result != 0; ++attempt) {
                    name = RandomNameBeside(folder_, resolved_);
                    slot = Register(name);
                    result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
                    if (result != 0) {
                        const int error = errno;
                        Unregister(slot);
                        if (error != EEXIST) {
                            Fail(Reason(error));
                        }
                    }
                }
                if (result != 0) {
                    Fail("no free temporary name in its folder");
                }
                if (::rename(name.c_str(), resolved_.c_str()) != 0) {
                    const int error = errno;
                    ::unlink(name.c_str());
                    Unregister(slot);
                    Fail(Reason(error));
                }
                Unregister(slot);
            }
        }
    }
    ::close(fd_);
    fd_ = -1;
    SyncFolder(folder_);
}

void SafeFileWriter::Abandon() {
    if (!namedPath_.empty()) {
        ::unlink(namedPath_.c_str());
        namedPath_.clear();
    }
    Unregister(slot_);
    slot_ = -1;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace qm
