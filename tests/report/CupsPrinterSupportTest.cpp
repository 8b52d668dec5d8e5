// The printer support where no print system answers: nothing is remembered, nothing written.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "report/CupsPrinterSupport.h"

namespace qm::report {
namespace {

TEST(CupsPrinterSupport, WithoutAServerEverythingIsQuiet) {
    // Before any other use of libcups in this program, which keeps the server it found.
    const QTemporaryDir dir;
    setenv("CUPS_SERVER", QDir(dir.path()).filePath("no-server.sock").toLocal8Bit().constData(), 1);
    setenv("CUPS_SERVERROOT", dir.path().toLocal8Bit().constData(), 1);
    setenv("HOME", dir.path().toLocal8Bit().constData(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    EXPECT_EQ(CupsPrinterSupport::DefaultPrinter(), "");
    CupsPrinterSupport support;
    support.SaveDefaultPrinter();
    support.RestoreDefaultPrinter();
    support.SaveDefaultPrinter();
    support.ForgetDefaultPrinter();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace qm::report
