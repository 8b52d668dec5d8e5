// Where the program finds its help pages: beside itself in the build, in the documentation
// folder under the prefix when installed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include "app/window/HelpPages.h"
#include "audio/frmDevices.h"
#include "errorlog/frmError.h"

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

QString ReadPage(const QString& name) {
    QFile file(QDir(QM_SOURCE_HELP_DIR).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

bool HasAnchor(const QString& page, const QString& anchor) {
    return ReadPage(page).contains(QString("id=\"%1\"").arg(anchor));
}

// The windows send their own help context numbers; each opens the page that documents the
// window, at an anchor that page has.
TEST(HelpPagesTest, EveryWindowsHelpContextOpensItsPageAtAnAnchorOfIt) {
    const struct {
        int context;
        const char* page;
    } cases[] = {{audio::kDeviceDialogHelpContext, "devices.html"},
                 {errorlog::kFatalErrorHelpContext, "error.html"}};
    for (const auto& c : cases) {
        const QUrl url(HelpContextUrl(c.context));
        EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), c.page) << c.context;
        EXPECT_FALSE(url.fragment().isEmpty()) << c.context;
        EXPECT_TRUE(HasAnchor(c.page, url.fragment()))
            << c.page << " has no #" << url.fragment().toStdString();
    }
    EXPECT_EQ(QFileInfo(QUrl(HelpContextUrl(kHelpContents)).toLocalFile()).fileName(), "index.html");
    EXPECT_TRUE(QUrl(HelpContextUrl(kHelpContents)).fragment().isEmpty());
}

// Every page's navigation bar leads to every page, and every link between the pages lands on
// a page and an anchor that exist.
TEST(HelpPagesTest, NavigationReachesEveryPageAndNoLinkIsBroken) {
    const QStringList pages = QDir(QM_SOURCE_HELP_DIR).entryList({"*.html"}, QDir::Files);
    ASSERT_GE(pages.size(), 10);
    const QSet<QString> all(pages.begin(), pages.end());
    const QRegularExpression nav("<nav>(.*?)</nav>", QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression href("href=\"([^\"#:]*)(?:#([^\"]*))?\"");
    for (const QString& page : pages) {
        const QString text = ReadPage(page);
        const QRegularExpressionMatch bar = nav.match(text);
        ASSERT_TRUE(bar.hasMatch()) << page.toStdString() << " has no navigation bar";
        QSet<QString> reached;
        for (auto it = href.globalMatch(bar.captured(1)); it.hasNext();) {
            reached.insert(it.next().captured(1));
        }
        EXPECT_EQ(reached, all) << page.toStdString() << "'s navigation bar";
        for (auto it = href.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch link = it.next();
            const QString target = link.captured(1).isEmpty() ? page : link.captured(1);
            if (target.endsWith(".css")) {
                continue;
            }
            ASSERT_TRUE(all.contains(target)) << page.toStdString() << " links to " << target.toStdString();
            if (!link.captured(2).isEmpty()) {
                EXPECT_TRUE(HasAnchor(target, link.captured(2)))
                    << page.toStdString() << " links to " << target.toStdString() << "#"
                    << link.captured(2).toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace qm::app
