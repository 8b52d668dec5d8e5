#pragma once
// Plain POSIX helpers for tests that attack the program's files: a private folder, the
// paths that are not regular files (a folder, a FIFO, a socket, a device node in a private
// mount namespace), a listing to find stray files, and a runner that starts a program with
// a file-size limit, another user's identity or a signal at a chosen moment.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// A new folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class FaultFolder {
  public:
    FaultFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qm-faults-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~FaultFolder() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
        RemoveTree(path_);
    }
    FaultFolder(const FaultFolder&) = delete;
    FaultFolder& operator=(const FaultFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // The names in the folder, sorted ("." and ".." left out).
    std::set<std::string> Names() const { return NamesIn(path_); }

    static std::set<std::string> NamesIn(const std::string& folder) {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.insert(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }

    // Puts the folder on a tmpfs of its own in a private mount namespace of this process,
    // where device nodes can be made without touching the system; false when this process
    // may not (not root, or no namespaces). Call before any thread starts.
    bool MakePrivateMount() {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qm-faults", path_.c_str(), "tmpfs", 0, "mode=0777") != 0) {
            return false;
        }
        mounted_ = true;
        return true;
    }
    bool privateMount() const { return mounted_; }

  private:
    static void RemoveTree(const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            ::chmod(path.c_str(), 0700);
            for (const std::string& name : NamesIn(path)) {
                RemoveTree(path + "/" + name);
            }
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }

    std::string path_;
    bool mounted_ = false;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The contents of a regular file (a link is followed); nothing for anything else, which is
// never opened (a FIFO would block).
inline std::optional<std::string> ReadFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a path is now, to tell whether it was left untouched.
struct Identity {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    off_t size = 0;
    bool operator==(const Identity&) const = default;
};

inline Identity IdentityOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {};
    }
    return {true, status.st_mode, status.st_ino, status.st_rdev,
            S_ISREG(status.st_mode) ? status.st_size : 0};
}

inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

// A listening Unix socket left in place (its descriptor stays open for the process's life).
inline bool MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A character device like /dev/null (1, 3).
inline bool MakeDeviceNode(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

struct RunOptions {
    std::vector<std::string> env;         // NAME=VALUE added to (or replacing in) the environment
    std::vector<std::string> unset;       // names removed from the environment
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
    std::optional<uid_t> user;            // run as this user (and the group of the same number)
    std::string workingDir;               // empty: the test's own
    int signal = 0;                       // sent after `signalAfterMs`, or once standard output
    int signalAfterMs = 0;                // shows `signalWhenStdoutHas`
    std::string signalWhenStdoutHas;
    std::string signalWhenFileExists;  // or once this file exists
    int timeoutMs = 120000;
    std::string stdoutPath;  // standard output opened on this file (/dev/full); empty: read into `out`
};

struct RunResult {
    int exitCode = -1;   // -1 when ended by a signal
    int termSignal = 0;  // the signal that ended it, 0 for a normal exit
    bool signalSent = false;
    std::string out;
    std::string err;
};

// A started program whose output is being read.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    RunResult result;
};

// Starts `program` with `args`; standard input is /dev/null.
inline Child Spawn(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {}) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const auto named = [&name](const std::string& other) {
            return other == name || other.starts_with(name + "=");
        };
        if (std::none_of(options.env.begin(), options.env.end(), named) &&
            std::none_of(options.unset.begin(), options.unset.end(), named)) {
            envStrings.push_back(entry);
        }
    }
    envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program starts as from a shell: default signal actions (a test runner may
        // ignore some), nothing blocked.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(outPipe[1], 1);
        if (!options.stdoutPath.empty()) {
            const int out = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (out < 0 || ::dup2(out, 1) != 1) {
                ::_exit(124);
            }
        }
        ::dup2(errPipe[1], 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) {
            ::_exit(125);
        }
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.user) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                ::setuid(*options.user) != 0) {
                ::_exit(126);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    Child child;
    child.pid = pid;
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

// Reads the child's output for at most `ms` milliseconds or until standard output holds
// `text` (when given); true when it does.
inline bool ReadOutput(Child& child, int ms, const std::string& text = {}) {
    const auto start = std::chrono::steady_clock::now();
    while (child.out >= 0 || child.err >= 0) {
        if (!text.empty() && child.result.out.find(text) != std::string::npos) {
            return true;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed >= ms) {
            break;
        }
        pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        ::poll(fds, 2, 2);
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (k == 0 ? child.result.out : child.result.err)
                        .append(buffer, static_cast<std::size_t>(got));
                } else {
                    ::close(fds[k].fd);
                    (k == 0 ? child.out : child.err) = -1;
                }
            }
        }
    }
    return !text.empty() && child.result.out.find(text) != std::string::npos;
}

// Reads everything, sends the signal of `options` when due, and waits for the end.
inline RunResult Collect(Child& child, const RunOptions& options = {}) {
    const auto start = std::chrono::steady_clock::now();
    if (options.signal != 0) {
        if (!options.signalWhenFileExists.empty()) {
            for (int waited = 0;
                 waited < options.timeoutMs && ::access(options.signalWhenFileExists.c_str(), F_OK) != 0;
                 ++waited) {
                ReadOutput(child, 1);
            }
        } else if (options.signalWhenStdoutHas.empty()) {
            ReadOutput(child, options.signalAfterMs);
        } else {
            ReadOutput(child, options.timeoutMs, options.signalWhenStdoutHas);
        }
        child.result.signalSent = ::kill(child.pid, options.signal) == 0;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ReadOutput(child, std::max<int>(0, options.timeoutMs - static_cast<int>(elapsed)));
    if (child.out >= 0 || child.err >= 0) {
        ::kill(child.pid, SIGKILL);
        ReadOutput(child, 5000);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (WIFEXITED(status)) {
        child.result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        child.result.termSignal = WTERMSIG(status);
    }
    return child.result;
}

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
    Child child = Spawn(program, args, options);
    return Collect(child, options);
}

// The unprivileged user tests run a program as when they are root, so that permissions hold.
inline constexpr uid_t kNobody = 65534;

}  // namespace qm::test
