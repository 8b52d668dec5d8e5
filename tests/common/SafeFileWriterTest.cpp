/*
 * Exercises SafeFileWriter against real files in a FaultFolder, looking at the target path and the
 * folder's listing before and after each step. What is written must stay away from the target
 * until Commit, and a writer that is abandoned, refused or killed must leave the old file whole.
 * The parameterized tests run with both methods, while the plain ones choose a method themselves.
 * Tests that need a resource limit or a killed process fork a child and judge it by its wait
 * status and by what remains in the folder.
 */
#include "common/SafeFileWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "../support/FileFaults.h"

namespace qm {
namespace {

using test::FaultFolder;
using test::ReadFile;
using test::WriteFile;

using Method = SafeFileWriter::Method;

class SafeFileWriterTest : public ::testing::TestWithParam<Method> {
  protected:
    // GoogleTest builds a new fixture object for each test and each parameter, so files from one
    // run cannot satisfy the checks of another.
    FaultFolder folder;
};

TEST_P(SafeFileWriterTest, NewFileAppearsOnlyAtCommitWithTheUsualPermissions) {
    const std::string target = folder / "new.txt";
    {
        SafeFileWriter writer(target, GetParam());
        writer.Write("hello ");
        writer.Write("world");
        // ReadFile's result tests as false when the file is missing, so this differs from finding
        // an empty file.
        EXPECT_FALSE(ReadFile(target));
        writer.Commit();
    }
    EXPECT_EQ(ReadFile(target), "hello world");
    // umask can only be read by setting it, so it is zeroed and put back at once, before anything
    // else creates a file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // With a mask of 022 the expected mode is 0644. Masking with 07777 drops the file type but
    // keeps the setuid, setgid and sticky bits in the comparison.
    EXPECT_EQ(status.st_mode & 07777, 0666U & ~mask);
    // Comparing the whole listing also catches a temporary name left beside the target.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"new.txt"});
}

TEST_P(SafeFileWriterTest, ReplacesTheOldFileKeepingItsPermissions) {
    const std::string target = folder / "old.txt";
    WriteFile(target, "old");
    // 0640 is not what a new file gets under the common mask 022, which gives 0644, so a
    // replacement made with default permissions would fail below.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    SafeFileWriter writer(target, GetParam());
    writer.Write("new");
    EXPECT_EQ(ReadFile(target), "old");
    writer.Commit();
    EXPECT_EQ(ReadFile(target), "new");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"old.txt"});
}

TEST_P(SafeFileWriterTest, AbandonLeavesNothingAndTheOldFileWhole) {
    WriteFile(folder / "old.txt", "old");
    {
        // This writer is never committed or abandoned by hand. The inner scope ends its life
        // before the folder is checked.
        SafeFileWriter replacing(folder / "old.txt", GetParam());
        replacing.Write("half");
        SafeFileWriter creating(folder / "new.txt", GetParam());
        creating.Write("half");
        creating.Abandon();
        // A second Abandon must do no harm.
        creating.Abandon();
    }  // `replacing` is abandoned by its destructor
    EXPECT_EQ(ReadFile(folder / "old.txt"), "old");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"old.txt"});
}

TEST_P(SafeFileWriterTest, LibrariesWriteThroughTheDescriptorOrItsPath) {
    const std::string target = folder / "out.bin";
    SafeFileWriter writer(target, GetParam());
    ASSERT_GE(writer.fd(), 0);
    ASSERT_EQ(::write(writer.fd(), "ab", 2), 2);
    {
        // "r+" opens without truncating, so the "ab" already written survives. The stream starts
        // at offset 0, and without the seek "cd" would overwrite "ab" instead of following it.
        std::FILE* file = std::fopen(writer.procPath().c_str(), "r+");
        ASSERT_NE(file, nullptr);
        std::fseek(file, 2, SEEK_SET);
        std::fputs("cd", file);
        // Closing flushes the buffered "cd" into the file, so it has to come before Commit.
        std::fclose(file);
    }
    writer.Commit();
    EXPECT_EQ(ReadFile(target), "abcd");
    // After Commit the descriptor is no longer available, so a caller must finish with fd() first.
    EXPECT_EQ(writer.fd(), -1);
}

// A library that opens the path afresh and truncates it (a PDF writer given a file name).
TEST_P(SafeFileWriterTest, PathOpenedAfreshForWritingReplacesTheContents) {
    const std::string target = folder / "report.pdf";
    WriteFile(target, "old");
    SafeFileWriter writer(target, GetParam());
    // Longer than "%PDF" on purpose: if the reopening did not truncate, the result would be
    // "%PDFtch".
    writer.Write("scratch");
    {
        std::FILE* file = std::fopen(writer.procPath().c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("%PDF", file);
        std::fclose(file);
    }
    // The truncation through procPath() must hit the pending file, not the target.
    EXPECT_EQ(ReadFile(target), "old");
    writer.Commit();
    EXPECT_EQ(ReadFile(target), "%PDF");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"report.pdf"});
}

TEST_P(SafeFileWriterTest, FollowsTheUsersOwnLinkAndKeepsIt) {
    WriteFile(folder / "real.ini", "old");
    // The link's text is relative, so it resolves against the folder that holds the link, not the
    // working directory of the test.
    ASSERT_EQ(::symlink("real.ini", (folder / "link.ini").c_str()), 0);
    SafeFileWriter writer(folder / "link.ini", GetParam());
    writer.Write("new");
    writer.Commit();
    EXPECT_EQ(ReadFile(folder / "real.ini"), "new");
    // Replacing the link itself with a regular file would also make "new" readable through it, so
    // the type of the link's own entry is checked.
    EXPECT_EQ(test::IdentityOf(folder / "link.ini").mode & S_IFMT, static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"link.ini", "real.ini"}));
}

INSTANTIATE_TEST_SUITE_P(BothMethods, SafeFileWriterTest, ::testing::Values(Method::kUnnamed, Method::kNamed),
                         [](const auto& info) {
                             // The returned text becomes the suffix of the test's name, where
                             // GoogleTest accepts only letters, digits and underscores.
                             return info.param == Method::kUnnamed ? "Unnamed" : "Named";
                         });

TEST(SafeFileWriter, UsesAnUnnamedFileWhereTheFileSystemHasOne) {
    FaultFolder folder;
    // With no method given the writer picks one itself, so the result depends on the file system
    // that holds the folder.
    SafeFileWriter writer(folder / "x");
    EXPECT_EQ(writer.method(), Method::kUnnamed);
    EXPECT_TRUE(folder.Names().empty());
}

// Targets that are not regular files are refused before anything is created.
TEST(SafeFileWriter, RefusesTargetsThatAreNotRegularFiles) {
    FaultFolder folder;
    // If either step fails, only the device case is dropped. The other cases still run, and the
    // skip at the end reports the gap.
    const bool device = folder.MakePrivateMount() && test::MakeDeviceNode(folder / "device");
    ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0755), 0);
    ASSERT_TRUE(test::MakeFifo(folder / "fifo"));
    ASSERT_TRUE(test::MakeSocket(folder / "socket"));
    ASSERT_EQ(::symlink("folder", (folder / "link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (folder / "dangling").c_str()), 0);
    struct Case {
        const char* name;
        const char* reason;
    };
    // Each reason need only occur somewhere in the error's text. The last case has no parent
    // folder at all, so its reason is the system's own message.
    std::vector<Case> cases = {{"folder", "is a folder, not a file"},
                               {"fifo", "is a FIFO, not a regular file"},
                               {"socket", "is a socket, not a regular file"},
                               {"link-to-folder", "is a folder, not a file"},
                               {"dangling", "is a symbolic link to a file that cannot be reached"},
                               {"missing-folder/file", "No such file or directory"}};
    if (device) {
        cases.push_back({"device", "is a device, not a regular file"});
    }
    // Taken once all the odd targets exist, so any later difference comes from the writers.
    const std::set<std::string> before = folder.Names();
    for (const Case& c : cases) {
        for (Method method : {Method::kUnnamed, Method::kNamed}) {
            const std::string target = folder / c.name;
            const test::Identity identity = test::IdentityOf(target);
            try {
                SafeFileWriter writer(target, method);
                // Reached only if the constructor did not throw. The failure is not fatal, so the
                // remaining cases still run.
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const SafeFileError& e) {
                // The error carries the path as the caller gave it, even where that path is a
                // link.
                EXPECT_EQ(e.path(), target);
                EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.name << ": " << e.reason();
            }
            EXPECT_EQ(test::IdentityOf(target), identity) << c.name;
        }
    }
    EXPECT_EQ(folder.Names(), before);
    if (!device) {
        GTEST_SKIP() << "no private mount namespace here: the device node case did not run";
    }
}

// Another user's link in a shared folder (the sticky, world-writable /tmp) is not followed.
TEST(SafeFileWriter, RefusesAnotherUsersLink) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a link as another user needs root";
    }
    FaultFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    WriteFile(folder / "victim", "precious");
    ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "report.txt").c_str()), 0);
    // lchown changes the link itself. Plain chown would follow it and give away "victim", leaving
    // the link with its old owner.
    ASSERT_EQ(::lchown((folder / "report.txt").c_str(), test::kNobody, test::kNobody), 0);
    EXPECT_THROW(SafeFileWriter(folder / "report.txt"), SafeFileError);
    EXPECT_EQ(ReadFile(folder / "victim"), "precious");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"report.txt", "victim"}));
}

TEST(SafeFileWriter, FullDiskFailsTheWriteAndKeepsTheOldFile) {
    FaultFolder folder;
    WriteFile(folder / "old", "old");
    // The size limit and the ignored signal belong to the process, so a child takes them and the
    // test runner stays unaffected.
    const pid_t child = ::fork();
    if (child == 0) {
        // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
        // write fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit status carries the result: 0 for the expected error, 1 if Write did not throw,
        // 2 for another reason. _exit keeps the child from running the rest of the test program.
        try {
            SafeFileWriter writer(folder / "old");
            // Twice the 4096-byte limit, so at most the first half can be stored, and a short
            // write must not pass for success.
            writer.Write(std::string(8192, 'x'));
            ::_exit(1);
        } catch (const SafeFileError& e) {
            ::_exit(e.reason() == "File too large" ? 0 : 2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(folder / "old"), "old");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"old"});
}

// A process ended by a signal while writing leaves nothing: the unnamed file dies with it,
// the named one is removed by the handlers (which leave other handlers in charge).
TEST(SafeFileWriter, TerminationSignalsLeaveNoFileBehind) {
    for (Method method : {Method::kUnnamed, Method::kNamed}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            if (method == Method::kNamed && sig == SIGKILL) {
                continue;  // nothing can remove a named file after SIGKILL
            }
            FaultFolder folder;
            WriteFile(folder / "old", "old");
            // The child sends one byte after its Write, so the signal arrives while unfinished
            // output exists.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                SafeFileWriter writer(folder / "old", method);
                writer.Write("partial");
                [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
                // pause returns after a handled signal, so the loop keeps the child from running
                // on into the parent's checks.
                for (;;) {
                    ::pause();
                }
            }
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::close(ready[0]);
            ::close(ready[1]);
            ::kill(child, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Cleaning up must not hide the cause of death: the parent has to see the process
            // ended by that same signal, not by a normal exit.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
            EXPECT_EQ(ReadFile(folder / "old"), "old");
            EXPECT_EQ(folder.Names(), std::set<std::string>{"old"}) << "signal " << sig;
        }
    }
}

// The named form's file that SIGKILL leaves is removed by the next writer of the same target;
// a living writer's file, another target's and names of other forms stay.
TEST(SafeFileWriter, NextWriterRemovesWhatAKilledWriterLeft) {
    FaultFolder folder;
    WriteFile(folder / "old", "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SafeFileWriter writer(folder / "old", Method::kNamed);
        writer.Write("partial");
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
        for (;;) {
            ::pause();
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::set<std::string> left = folder.Names();
    ASSERT_EQ(left.size(), 2U) << "the killed writer left its file";

    // Near misses of the pattern ".old." + six characters + ".tmp": another target, too few
    // characters, a further suffix and no leading dot.
    const std::set<std::string> others = {"old", ".other.abcdef.tmp", ".old.abc.tmp", ".old.abcdef.tmp.keep",
                                          "old.abcdef.tmp"};
    for (const std::string& name : others) {
        if (name != "old") {
            WriteFile(folder / name, "not ours");
        }
    }
    // Created before `next`, so its file is already there when `next` clears leftovers and must
    // survive that.
    SafeFileWriter living(folder / "old", Method::kNamed);
    living.Write("living");
    SafeFileWriter next(folder / "old", Method::kNamed);
    std::set<std::string> expected = others;
    for (const std::string& name : folder.Names()) {
        // The length is 5 + 6 + 4 = 15, which keeps out ".old.abc.tmp" with its 12 characters.
        if (name.starts_with(".old.") && name.size() == 15 && name.ends_with(".tmp")) {
            expected.insert(name);  // the two living writers' files
        }
    }
    EXPECT_EQ(folder.Names(), expected);
    // A leftover of the killed writer would match the pattern too and slip into `expected`, so the
    // comparison above cannot catch it. The count of 5 + 2 = 7 can.
    EXPECT_EQ(expected.size(), others.size() + 2);
    for (const std::string& name : left) {
        if (name != "old") {
            EXPECT_EQ(expected.count(name), 0U) << name << " was not removed";
        }
    }
    next.Abandon();
    // Succeeds only if the file of `living` outlasted both the start and the abandoning of `next`.
    living.Commit();
    EXPECT_EQ(ReadFile(folder / "old"), "living");
}

}  // namespace
}  // namespace qm
