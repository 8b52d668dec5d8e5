/*
 * Checks when two paths count as the same file: by where they lead while the file does not exist
 * yet, and by device and inode once it does.
 */
#include "common/SameFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "../support/FileFaults.h"

namespace qm {
namespace {

using test::FaultFolder;
using test::WriteFile;

// Runs the cases from inside the folder, as a user gives relative paths.
class SameFileTest : public ::testing::Test {
  protected:
    // The working directory belongs to the whole process, so it is saved here for TearDown to
    // restore.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }
    // Runs before the members are destroyed, so the process has left the folder by the time
    // `folder` goes.
    void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

    FaultFolder folder;

  private:
    std::string previous_;
};

TEST_F(SameFileTest, PathsToAFileThatDoesNotExistYet) {
    EXPECT_TRUE(SameFile("o.wav", "./o.wav"));
    EXPECT_TRUE(SameFile("o.wav", "sub/../o.wav"));
    EXPECT_TRUE(SameFile("o.wav", folder / "o.wav"));
    EXPECT_TRUE(SameFile("sub/o.wav", ".//sub/./o.wav"));
    EXPECT_FALSE(SameFile("o.wav", "sub/o.wav"));
    EXPECT_FALSE(SameFile("o.wav", "o.csv"));
    EXPECT_FALSE(SameFile("o.wav", "O.wav"));
    // A folder reached through a link is the folder itself.
    ASSERT_EQ(::symlink("sub", "link"), 0);
    EXPECT_TRUE(SameFile("link/o.wav", "sub/o.wav"));
    // Here even the parent folder is missing.
    EXPECT_TRUE(SameFile("missing/o.wav", "./missing/o.wav"));
}

TEST_F(SameFileTest, ExistingFilesByDeviceAndInode) {
    WriteFile("a.ini", "x");
    WriteFile("b.ini", "x");
    // A hard link shares the inode, while b.ini has equal contents but an inode of its own.
    ASSERT_EQ(::link("a.ini", "hard.ini"), 0);
    ASSERT_EQ(::symlink("a.ini", "soft.ini"), 0);
    EXPECT_TRUE(SameFile("a.ini", "./a.ini"));
    EXPECT_TRUE(SameFile("a.ini", "hard.ini"));
    EXPECT_TRUE(SameFile("soft.ini", "a.ini"));
    EXPECT_FALSE(SameFile("a.ini", "b.ini"));
    EXPECT_FALSE(SameFile("a.ini", "sub/a.ini"));
}

}  // namespace
}  // namespace qm
