// The settings file itself: where it lives, what a damaged file does, and that a write cut
// off by a killed program leaves a whole file.

#include <gtest/gtest.h>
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
#include <cstdlib>
#include <string>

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

TEST(QtSettingsStore, UnreadableFileIsKeptAside) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    // Something that cannot be read as a file at all: a folder in its place.
    ASSERT_TRUE(QDir().mkpath(Q(path)));
    QtSettingsStore store(path);
    EXPECT_EQ(store.damagedFilePath(), path + ".damaged");
    EXPECT_TRUE(QFileInfo(Q(path + ".damaged")).isDir());
    store.SaveSetting("Settings", "Auto", "0");
    EXPECT_FALSE(store.writeFailed());
    EXPECT_EQ(QtSettingsStore(path).GetSetting("Settings", "Auto", "1"), "0");
}

TEST(QtSettingsStore, FileWithoutReadPermissionIsKeptAside) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not hold for root";
    }
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    WriteBytes(path, "[Settings]\nAuto=0\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    QtSettingsStore store(path);
    EXPECT_EQ(store.damagedFilePath(), path + ".damaged");
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "1"), "1");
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

// A program killed while taking the file's lock leaves an empty lock file behind; the next
// write clears it instead of waiting for it to age.
TEST(QtSettingsStore, EmptyLockLeftByAKilledWriterIsCleared) {
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    QtSettingsStore(path).SaveSetting("Settings", "Auto", "1");
    WriteBytes(path + ".lock", "");
    QFile lock(Q(path + ".lock"));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        lock.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
    lock.close();

    QElapsedTimer timer;
    timer.start();
    QtSettingsStore store(path);
    store.SaveSetting("Settings", "Auto", "0");
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(store.writeFailed());
    EXPECT_FALSE(Exists(path + ".lock"));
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
