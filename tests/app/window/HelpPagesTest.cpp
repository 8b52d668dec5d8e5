// Where the program finds its help pages: beside itself in the build, in the documentation
// folder under the prefix when installed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/window/HelpPages.h"

namespace qm::app {
namespace {

void WriteContents(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile page(QDir(folder).filePath("index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
}

TEST(HelpPagesTest, InstalledProgramFindsThePagesInTheDocumentationFolder) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // Neither folder holds the pages: the folder beside the program is named.
    EXPECT_EQ(HelpFolderOf(bin), bin + "/help");

    WriteContents(prefix.filePath("share/doc/quillonmeter/html"));
    EXPECT_EQ(HelpFolderOf(bin), prefix.filePath("share/doc/quillonmeter/html"));
    EXPECT_EQ(HelpFolderOf(bin + "/"), prefix.filePath("share/doc/quillonmeter/html"));

    // Pages beside the program (a build folder) come first.
    WriteContents(bin + "/help");
    EXPECT_EQ(HelpFolderOf(bin), bin + "/help");
}

}  // namespace
}  // namespace qm::app
