// The remote interface's token file: 128 random bits in hex, written in a folder only the user
// may enter as a file only the user may read; a folder that is a link, or a link at the file's
// place, is refused.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "app/remote/RemoteToken.h"

namespace qm::app {
namespace {

mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(RemoteToken, IsNewHexOfAHundredAndTwentyEightBitsEachTime) {
    const std::string first = NewRemoteToken();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(NewRemoteToken(), first);
}

TEST(RemoteToken, TheFileIsTheUsersAloneAndReplacesAnOlderOne) {
    QTemporaryDir root;
    const std::string folder = root.filePath("cache/quillonmeter").toStdString();
    const std::string path = folder + "/api-token";
    std::string error;
    ASSERT_TRUE(WriteRemoteToken(path, "aaaa", error)) << error;  // the cache folder is made too
    ASSERT_TRUE(WriteRemoteToken(path, "bbbb", error)) << error;
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    std::string text;
    std::ifstream(path) >> text;
    EXPECT_EQ(text, "bbbb");
    // A folder others may enter is made the user's alone.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WriteRemoteToken(path, "cccc", error)) << error;
    EXPECT_EQ(Mode(folder), 0700u);
}

TEST(RemoteToken, AFolderThatIsALinkIsRefused) {
    QTemporaryDir root;
    const std::string elsewhere = root.filePath("elsewhere").toStdString();
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string folder = root.filePath("quillonmeter").toStdString();
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteRemoteToken(folder + "/api-token", "aaaa", error));
    EXPECT_NE(error.find("not a folder of this user"), std::string::npos) << error;
    EXPECT_NE(::access((elsewhere + "/api-token").c_str(), F_OK), 0);
}

// A link planted at the file's place, to a file of the user, to a missing file or to a folder:
// refused, and what it points to is left as it was.
TEST(RemoteToken, ALinkAtTheFilesPlaceIsRefusedAndItsTargetKept) {
    QTemporaryDir root;
    const std::string folder = root.filePath("quillonmeter").toStdString();
    const std::string path = folder + "/api-token";
    const std::string precious = root.filePath("precious.txt").toStdString();
    const std::string missing = root.filePath("missing.txt").toStdString();
    const std::string elsewhere = root.filePath("elsewhere").toStdString();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    std::ofstream(precious) << "keep me\n";
    for (const std::string& target : {precious, missing, elsewhere}) {
        SCOPED_TRACE(target);
        ::unlink(path.c_str());
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        std::string error;
        EXPECT_FALSE(WriteRemoteToken(path, "aaaa", error));
        EXPECT_NE(error.find("is a link"), std::string::npos) << error;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));  // left as it is
    }
    std::string text;
    std::getline(std::ifstream(precious), text);
    EXPECT_EQ(text, "keep me");
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
    EXPECT_NE(::access((elsewhere + "/api-token").c_str(), F_OK), 0);
    // Nothing else is left in the folder: only the link.
    std::size_t entries = 0;
    for (QDir dir(QString::fromStdString(folder));
         const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        ++entries;
        EXPECT_EQ(entry, "api-token");
    }
    EXPECT_EQ(entries, 1u);
    // A folder at the place is refused too.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    std::string error;
    EXPECT_FALSE(WriteRemoteToken(path, "aaaa", error));
    EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
}

TEST(RemoteToken, ThePathFollowsTheRuntimeFolderElseTheCache) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(RemoteTokenPath(), "/run/user/1000/quillonmeter/api-token");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", "/home/u/.cache");
    EXPECT_EQ(RemoteTokenPath(), "/home/u/.cache/quillonmeter/api-token");
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cache);
}

}  // namespace
}  // namespace qm::app
