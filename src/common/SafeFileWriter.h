#pragma once
// SafeFileWriter: writes a file so that others only ever see the old file whole or the new
// file whole. The bytes go to an unnamed temporary file in the target's folder (O_TMPFILE),
// which is synced, linked into the folder and renamed over the target by Commit; a process
// that dies before that leaves nothing behind, not even after SIGKILL. On a file system
// without unnamed files a randomly named file is created with O_EXCL | O_NOFOLLOW instead,
// and removed again by Abandon, the destructor, or the handlers of SIGINT, SIGTERM, SIGHUP
// and SIGQUIT when one of those ends the process. What a writer killed outright (SIGKILL)
// leaves of that form (".NAME.XXXXXX.tmp" beside NAME) is removed by the next writer of the
// same target, once no living writer holds it (each writer keeps its file locked).
//
// A target that exists and is not a regular file (a folder, a device, a FIFO, a socket) is
// refused before anything is created. A symbolic link is followed only when it belongs to
// the user or to root, as the kernel's protected_symlinks rule does in shared folders; the
// file it points to is then the one replaced.
//
// Use: write with Write() or through fd() (libsndfile's sf_open_fd, for example), or let a
// library that wants a path open procPath(); then Commit(). Plain C++; one thread per writer.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qm {

// What went wrong, with the target as the caller named it and the reason in a few words
// ("Permission denied", "is a folder, not a file"). what() is "PATH: REASON".
class SafeFileError : public std::runtime_error {
  public:
    SafeFileError(const std::string& path, const std::string& reason);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string path_;
    std::string reason_;
};

class SafeFileWriter {
  public:
    enum class Method {
        kUnnamed,  // O_TMPFILE, linked into place by Commit
        kNamed,    // a random name beside the target, created exclusively
    };

    // Creates the temporary file; throws SafeFileError when the target is refused or the
    // folder cannot take a file. `preferred` kNamed skips the unnamed file (tests of the
    // fallback).
    explicit SafeFileWriter(std::string targetPath, Method preferred = Method::kUnnamed);
    // Abandons the file unless Commit has succeeded.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Throws SafeFileError when `targetPath` exists and is not a regular file (or a link the
    // writer would not follow). Creates nothing; the constructor makes the same check.
    static void CheckTarget(const std::string& targetPath);
    // Throws SafeFileError as the constructor would: the target is refused, or its folder is
    // missing or cannot take a file. For outputs that are tried before a long run; what it
    // creates to find out is gone when it returns.
    static void CheckWritable(const std::string& targetPath);

    // The open descriptor of the temporary file, for reading and writing; -1 once committed
    // or abandoned. The writer closes it.
    int fd() const { return fd_; }
    // "/proc/self/fd/N": a path to the temporary file for libraries that open a path. What
    // they write there is what Commit puts in place.
    std::string procPath() const;
    Method method() const { return method_; }
    const std::string& targetPath() const { return target_; }

    // Appends `bytes` at the descriptor's position; throws SafeFileError (with the target's
    // name) when they cannot all be written, for example on a full disk.
    void Write(std::string_view bytes);

    // Syncs the file, gives it the old file's permissions (or those of a new file), puts it
    // in the target's place in one rename and syncs the folder. Throws SafeFileError and
    // leaves the old file as it was when any step fails; the temporary file is then gone.
    void Commit();

    // Throws the temporary file away; the target stays as it was. Safe to call twice.
    void Abandon();

  private:
    void OpenUnnamed();
    void OpenNamed();
    [[noreturn]] void Fail(const std::string& reason);

    std::string target_;     // as the caller named it, for messages
    std::string resolved_;   // the file that is replaced (a followed link's target)
    std::string folder_;     // resolved_'s folder
    std::string namedPath_;  // the fallback's file; empty for an unnamed file
    int fd_ = -1;
    int slot_ = -1;      // the fallback's entry in the signal handlers' list
    unsigned mode_ = 0;  // permissions the committed file gets
    Method method_ = Method::kUnnamed;
};

}  // namespace qm
