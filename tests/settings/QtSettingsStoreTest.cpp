// The settings file itself: where it lives, what a damaged file does, and that a write cut
// off by a killed program leaves a whole file.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "../support/FileFaults.h"
#include "TempSettingsFolder.h"
#include "common/UserMessages.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingsWriteGroup.h"

namespace qm::settings {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QByteArray ReadBytes(const std::string& path) {
    QFile file(Q(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(Q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

bool Exists(const std::string& path) {
    return QFileInfo::exists(Q(path));
}

TEST(QtSettingsStore, UserStoreLivesInTheConfigurationFolder) {
    TempSettingsFolder folder;
    const std::string expected = folder.Path("config/") + std::string(kApplicationTitle) + ".ini";
    EXPECT_EQ(QtSettingsStore::UserFilePath(), expected);
    {
        QtSettingsStore store;
        EXPECT_EQ(store.filePath(), expected);
        store.SaveSetting("Settings", "Auto", "0");
        EXPECT_FALSE(store.writeFailed());
    }
    EXPECT_TRUE(ReadBytes(expected).contains("Auto=0"));
    EXPECT_EQ(QtSettingsStore().GetSetting("Settings", "Auto", "1"), "0");

    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(QtSettingsStore::UserFilePath(),
              folder.Path("home/.config/") + std::string(kApplicationTitle) + ".ini");
}

// A relative XDG_CONFIG_HOME is ignored (the XDG rule); without HOME the password database
// gives the home folder, never the root of the file system.
TEST(QtSettingsStore, ConfigurationFolderWithoutUsableEnvironment) {
    TempSettingsFolder folder;
    const std::string name = "/.config/" + std::string(kApplicationTitle) + ".ini";
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(QtSettingsStore::UserFilePath(), folder.Path("home") + name);
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (home == nullptr) {
            unsetenv("HOME");
        } else {
            setenv("HOME", home, 1);
        }
        EXPECT_EQ(QtSettingsStore::HomeFolder(), user->pw_dir);
        EXPECT_EQ(QtSettingsStore::UserFilePath(), std::string(user->pw_dir) + name);
    }
}

TEST(QtSettingsStore, ReadsAloneCreateNoFile) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("new/settings.ini");
    QtSettingsStore store(path);
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "1");
    EXPECT_FALSE(Exists(path));
    store.SaveSetting("Settings", "Auto", "1");
    EXPECT_TRUE(Exists(path)) << "the folder is created with the first write";
}

TEST(QtSettingsStore, DeletedStoreMeansAFirstStart) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    QtSettingsStore(path).SaveSetting("Windows", "frmMain Left", "300");
    ASSERT_TRUE(QFile::remove(Q(path)));
    QtSettingsStore store(path);
    EXPECT_EQ(store.GetSetting("Windows", "frmMain Left", "-1"), "-1");
    EXPECT_EQ(store.damagedFilePath(), "");
}

TEST(QtSettingsStore, HandEditedFileWithCommentsAndCrLfIsRead) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    WriteBytes(path, "; kept by hand\r\n\r\n[Settings]\r\nAuto=0\r\nTHD%200=\" 0.015\"\r\n");
    QtSettingsStore store(path);
    EXPECT_EQ(store.damagedFilePath(), "");
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "0");
    EXPECT_EQ(store.GetSetting("Settings", "THD 0", "0"), " 0.015");
}

struct DamagedCase {
    const char* name;
    QByteArray bytes;
};

TEST(QtSettingsStore, DamagedFileIsKeptAsideAndTheStoreStartsAfresh) {
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    const DamagedCase cases[] = {
        {"binary noise", noise},
        {"unclosed section header", "[Settings\nAuto=0\n"},
        {"line that is no entry", "[Settings]\nAuto=0\ngarbage line\n"},
        {"not UTF-8", "[Settings]\nAuto=\xff\xfe\n"},
        {"NUL bytes", QByteArray("[Settings]\nAuto=0\0\0\0\n", 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettingsFolder folder;
        const std::string path = folder.Path("settings.ini");
        WriteBytes(path, c.bytes);

        QtSettingsStore store(path);
        EXPECT_EQ(store.damagedFilePath(), path + ".damaged");
        EXPECT_EQ(ReadBytes(path + ".damaged"), c.bytes);
        EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "1") << "a first start";
        store.SaveSetting("Settings", "Auto", "0");
        EXPECT_FALSE(store.writeFailed());
        EXPECT_EQ(ReadBytes(path + ".damaged"), c.bytes) << "the damaged file is never overwritten";
        EXPECT_EQ(QtSettingsStore(path).GetSetting("Settings", "Auto", "1"), "0");
    }
}

// A link is followed: a damaged target is moved aside (the link stays and points at the new
// file), a sound one is read and written through the link.
TEST(QtSettingsStore, LinkIsFollowedToItsTarget) {
    TempSettingsFolder folder;
    const std::string target = folder.Path("real.ini");
    const std::string link = folder.Path("link.ini");
    ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
    WriteBytes(target, "not a settings file\n");
    {
        QtSettingsStore store(link);
        EXPECT_EQ(store.damagedFilePath(), target + ".damaged");
        EXPECT_EQ(ReadBytes(target + ".damaged"), "not a settings file\n");
        store.SaveSetting("Settings", "Auto", "0");
        EXPECT_FALSE(store.writeFailed());
    }
    EXPECT_TRUE(QFileInfo(Q(link)).isSymLink()) << "the link is kept";
    EXPECT_FALSE(Exists(link + ".damaged"));
    EXPECT_EQ(QtSettingsStore(target).GetSetting("Settings", "Auto", "1"), "0");
    QtSettingsStore(link).SaveSetting("Settings", "Auto", "22");  // another length, for QSettings's cache
    EXPECT_TRUE(QFileInfo(Q(link)).isSymLink());
    EXPECT_EQ(QtSettingsStore(target).GetSetting("Settings", "Auto", "1"), "22");
}

// A path the user names in a folder that is missing is refused; the store's own folder below
// the configuration folder is made with its first write.
TEST(QtSettingsStore, NamedPathInAMissingFolderIsRefused) {
    TempSettingsFolder folder;
    const std::string missing = folder.Path("missing/settings.ini");
    EXPECT_EQ(QtSettingsStore::UnusableReason(missing, true), "is in a folder that does not exist");
    EXPECT_EQ(QtSettingsStore::UnusableReason(missing), "");
    EXPECT_EQ(QtSettingsStore::UnusableReason(folder.Path("settings.ini"), true), "");
    EXPECT_FALSE(Exists(folder.Path("missing")));
}

// A write that changes nothing leaves the file alone: the same values saved again, read
// back at opening or just written, neither rename nor rewrite it.
TEST(QtSettingsStore, UnchangedValuesAreNotWrittenAgain) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    {
        QtSettingsStore store(path);
        store.SaveSetting("Settings", "Auto", "0");
        store.SaveSetting("Windows", "frmMain Left", "300");
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        QtSettingsStore store(path);
        for (int n = 0; n < 21; ++n) {
            store.SaveSetting("Settings", "Auto", "0");
            store.SaveSetting("Windows", "frmMain Left", "300");
        }
        store.DeleteSetting("No such section");
        struct stat same {};
        ASSERT_EQ(::stat(path.c_str(), &same), 0);
        EXPECT_EQ(same.st_ino, before.st_ino) << "not replaced";
        // A value of another length: QSettings's cache of the file, read again below, goes by
        // its size and time, which a rewrite within the same moment may leave alike.
        store.SaveSetting("Windows", "frmMain Left", "3010");
        struct stat changed {};
        ASSERT_EQ(::stat(path.c_str(), &changed), 0);
        EXPECT_NE(changed.st_ino, before.st_ino) << "a change is written at once";
    }
    EXPECT_EQ(QtSettingsStore(path).GetSetting("Windows", "frmMain Left", ""), "3010");
}

TEST(QtSettingsStore, SecondDamagedFileDoesNotReplaceTheFirst) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    WriteBytes(path, "first damage\n");
    { QtSettingsStore store(path); }
    WriteBytes(path, "second damage\n");
    QtSettingsStore store(path);
    EXPECT_EQ(store.damagedFilePath(), path + ".damaged.2");
    EXPECT_EQ(ReadBytes(path + ".damaged"), "first damage\n");
    EXPECT_EQ(ReadBytes(path + ".damaged.2"), "second damage\n");
}

// A path that is not a regular file is never renamed, replaced or written: the run keeps its
// values in memory and says so once.
TEST(QtSettingsStore, PathThatIsNotARegularFileIsLeftAlone) {
    test::FaultFolder folder;
    const bool device = folder.MakePrivateMount() && test::MakeDeviceNode(folder / "device.ini");
    ASSERT_TRUE(QDir().mkpath(Q(folder / "folder.ini")));
    ASSERT_TRUE(test::MakeFifo(folder / "fifo.ini"));
    ASSERT_TRUE(test::MakeSocket(folder / "socket.ini"));
    std::vector<std::string> names = {"folder.ini", "fifo.ini", "socket.ini"};
    if (device) {
        names.push_back("device.ini");
    }
    const std::set<std::string> before = folder.Names();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        const test::Identity identity = test::IdentityOf(path);
        EXPECT_NE(QtSettingsStore::UnusableReason(path), "");
        QtSettingsStore store(path);
        EXPECT_EQ(store.damagedFilePath(), "");
        store.SaveSetting("Settings", "Auto", "0");
        EXPECT_TRUE(store.writeFailed());
        EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "0") << "kept for this run";
        EXPECT_EQ(test::IdentityOf(path), identity);
    }
    EXPECT_EQ(folder.Names(), before);
    if (!device) {
        GTEST_SKIP() << "no private mount namespace here: the device node case did not run";
    }
}

// A file that cannot be read is not damaged: it stays where it is, untouched.
TEST(QtSettingsStore, FileWithoutReadPermissionIsReportedAndLeftAlone) {
    test::FaultFolder folder;
    const std::string path = folder / "settings.ini";
    test::WriteFile(path, "[Settings]\nAuto=0\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // File permissions bind root only after it has become another user.
        if (geteuid() == 0 && (setgid(test::kNobody) != 0 || setuid(test::kNobody) != 0)) {
            _exit(10);
        }
        QtSettingsStore store(path);
        if (store.damagedFilePath() != "" || store.GetSetting("Settings", "Auto", "1") != "1") {
            _exit(11);
        }
        store.SaveSetting("Settings", "Auto", "1");
        _exit(store.writeFailed() ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"settings.ini"});
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(test::ReadFile(path), "[Settings]\nAuto=0\n");
}

TEST(QtSettingsStore, FileWithAByteOrderMarkIsReadAndWrittenWithoutWarning) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    WriteBytes(path, "\xEF\xBB\xBF[Settings]\r\nAuto=0\r\n");
    QtSettingsStore store(path);
    EXPECT_EQ(store.damagedFilePath(), "");
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "0");
    store.SaveSetting("Settings", "Baseline", "1");
    EXPECT_FALSE(store.writeFailed());
    QtSettingsStore again(path);
    EXPECT_EQ(again.GetSetting("Settings", "Auto", "1"), "0");
    EXPECT_EQ(again.GetSetting("Settings", "Baseline", "0"), "1");
}

// A damaged file that cannot be moved aside (here: marked immutable) is left exactly as it is;
// the program runs on defaults and keeps its changes for this run only.
TEST(QtSettingsStore, DamagedFileThatCannotBeMovedIsLeftAlone) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    const QByteArray damaged = "garbage line\n[Settings]\nAuto=0\n";
    WriteBytes(path, damaged);
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mark a file immutable here";
    }
    {
        QtSettingsStore store(path);
        EXPECT_EQ(store.damagedFilePath(), "");
        EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "1");
        store.SaveSetting("Settings", "Auto", "0");
        EXPECT_TRUE(store.writeFailed());
        EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "0");
        store.DeleteSetting("Settings");
        EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "1");
    }
    EXPECT_EQ(std::system(("chattr -i '" + path + "'").c_str()), 0);
    EXPECT_EQ(ReadBytes(path), damaged);
    EXPECT_FALSE(Exists(path + ".damaged"));
}

TEST(QtSettingsStore, FailedWriteKeepsTheValueForThisRunAndSaysSo) {
    TempSettingsFolder folder;
    WriteBytes(folder.Path("not-a-folder"), "x");
    QtSettingsStore store(folder.Path("not-a-folder/settings.ini"));
    store.SaveSetting("Settings", "Auto", "0");
    EXPECT_TRUE(store.writeFailed());
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "0");
}

// Writes leave nothing beside the file: no lock, no temporary file, also where one was left
// by an older version of the program.
TEST(QtSettingsStore, WritesLeaveNoOtherFile) {
    test::FaultFolder folder;
    const std::string path = folder / "settings.ini";
    {
        QtSettingsStore store(path);
        for (int n = 0; n < 20; ++n) {
            store.SaveSetting("Settings", "Auto", std::to_string(n));
        }
        SettingsWriteGroup group(store);
        store.DeleteSetting("Settings");
        store.SaveSetting("Settings", "Auto", "done");
    }
    EXPECT_EQ(folder.Names(), std::set<std::string>{"settings.ini"});
    EXPECT_EQ(QtSettingsStore(path).GetSetting("Settings", "Auto", ""), "done");
}

// The store writes the file and QSettings reads it: random texts and bytes, astral
// characters and escapes next to hex digits come back as they went.
TEST(QtSettingsStore, RandomValuesSurviveTheFileForm) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    const std::string pieces[] = {"\\x",      "\x01",
                                  "a",        "F",
                                  "9",        "\0",
                                  " ",        ",",
                                  ";",        "=",
                                  "\"",       "\\",
                                  "@",        "\xF0\x9F\x8E\xB5",
                                  "\xC3\xA9", "\xE6\x97\xA5",
                                  "\n",       "\r",
                                  "%"};
    std::vector<std::string> values;
    {
        QtSettingsStore store(path);
        SettingsWriteGroup group(store);
        for (int i = 0; i < 300; ++i) {
            std::string value;
            const std::uint32_t length = next() % 12;
            for (std::uint32_t k = 0; k < length; ++k) {
                if (i % 3 == 0) {
                    value += static_cast<char>(next() & 0xFF);
                } else {
                    const std::string& piece = pieces[next() % std::size(pieces)];
                    value += piece.empty() ? std::string(1, '\0') : piece;
                }
            }
            values.push_back(value);
            store.SaveSetting("Random", "v" + std::to_string(i), value);
        }
    }
    QtSettingsStore after(path);
    EXPECT_EQ(after.damagedFilePath(), "");
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(after.GetSetting("Random", "v" + std::to_string(i), "missing"), values[i]) << i;
    }
}

// A value whose write takes tens of milliseconds, so that the writing child spends nearly all
// its time inside a write, and whose every character tells which write it belongs to, so
// that a half-written value would show.
constexpr std::size_t kBigLength = 500'000;

std::string Generation(int n) {
    return std::string(kBigLength, static_cast<char>('A' + n % 26)) + "#" + std::to_string(n);
}

bool IsWholeGeneration(const std::string& value) {
    const std::size_t hash = value.rfind('#');
    if (hash != kBigLength) {
        return false;
    }
    const int n = std::atoi(value.c_str() + hash + 1);
    return value == Generation(n);
}

TEST(QtSettingsStore, KilledWriteLeavesTheOldOrTheNewFileWhole) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    {
        QtSettingsStore store(path);
        store.SaveSetting("Settings", "Kept", "kept");
        store.SaveSetting("Settings", "Big", Generation(0));
    }
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // never outlives a broken test
            QtSettingsStore store(path);
            for (int n = 1;; ++n) {
                store.SaveSetting("Settings", "Big", Generation(round * 1000 + n));
                if (n == 1 && write(ready[1], "x", 1) != 1) {
                    _exit(1);
                }
            }
        }
        close(ready[1]);
        char signal = 0;
        ASSERT_EQ(read(ready[0], &signal, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(1000 + round * 5000));  // at different points of a write
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        // Read the file under a new name, so that its content comes from the disk alone.
        const std::string copy = folder.Path("after" + std::to_string(round) + ".ini");
        ASSERT_TRUE(QFile::copy(Q(path), Q(copy)));
        QtSettingsStore after(copy);
        EXPECT_EQ(after.damagedFilePath(), "");
        EXPECT_EQ(after.GetSetting("Settings", "Kept", "lost"), "kept");
        EXPECT_TRUE(IsWholeGeneration(after.GetSetting("Settings", "Big", "lost")));
    }
    QtSettingsStore store(path);
    store.SaveSetting("Settings", "Kept", "still writable");
    EXPECT_FALSE(store.writeFailed());
    EXPECT_EQ(QtSettingsStore(path).GetSetting("Settings", "Kept", "lost"), "still writable");
}

// The same, with the write cut off at a known point: the file-size limit ends the writing
// process (SIGXFSZ) once part of the new file's bytes are written.
TEST(QtSettingsStore, WriteCutOffHalfWayLeavesTheOldFileWhole) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    {
        QtSettingsStore store(path);
        store.SaveSetting("Settings", "Kept", "kept");
        store.SaveSetting("Settings", "Big", Generation(0));
    }
    const QByteArray before = ReadBytes(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        const rlimit limit{kBigLength / 4, kBigLength / 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        QtSettingsStore store(path);
        store.SaveSetting("Settings", "Big", Generation(1));
        _exit(3);  // the write was not cut off
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadBytes(path), before);
    const std::string copy = folder.Path("after.ini");
    ASSERT_TRUE(QFile::copy(Q(path), Q(copy)));
    EXPECT_EQ(QtSettingsStore(copy).GetSetting("Settings", "Big", "lost"), Generation(0));
}

// A section rewritten in one write group (delete, then every key again) is on disk whole or
// not at all.
TEST(QtSettingsStore, WriteGroupReachesTheDiskWholeAtItsEnd) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    {
        QtSettingsStore store(path);
        store.SaveSetting("Signal Generator", "Level", "-20");
        store.SaveSetting("Signal Generator", "NumberOfTones", "2");
    }
    const QByteArray before = ReadBytes(path);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QtSettingsStore store(path);
        SettingsWriteGroup group(store);
        store.DeleteSetting("Signal Generator");
        store.SaveSetting("Signal Generator", "Level", "-40");
        raise(SIGKILL);  // dies half-way through the save
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(path), before);

    QtSettingsStore store(path);
    {
        SettingsWriteGroup group(store);
        store.DeleteSetting("Signal Generator");
        store.SaveSetting("Signal Generator", "Level", "-40");
        EXPECT_EQ(ReadBytes(path), before) << "nothing on disk before the group ends";
    }
    EXPECT_FALSE(store.writeFailed());
    const std::string copy = folder.Path("after.ini");
    ASSERT_TRUE(QFile::copy(Q(path), Q(copy)));
    QtSettingsStore after(copy);
    EXPECT_EQ(after.GetSetting("Signal Generator", "Level", "gone"), "-40");
    EXPECT_EQ(after.GetSetting("Signal Generator", "NumberOfTones", "gone"), "gone");
}

}  // namespace
}  // namespace qm::settings
