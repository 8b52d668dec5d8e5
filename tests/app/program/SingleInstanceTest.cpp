// The single-instance locks: a second holder is refused; a lock that cannot be made at all
// says nothing about another copy and lets the program run. One lock per settings file, one
// per sound device open.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "app/program/SingleInstance.h"
#include "common/DeviceGuid.h"

namespace qm::app {
namespace {

TEST(SingleInstance, ASecondCopyIsRefusedWhileTheFirstHoldsTheLock) {
    QTemporaryDir folder;
    const QString path = folder.filePath("quillon-meter.lock");
    auto first = std::make_unique<SingleInstance>(path);
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->Acquire());  // held already
    SingleInstance second(path);
    EXPECT_FALSE(second.Acquire());
    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstance, ALockThatCannotBeMadeDoesNotClaimAnotherCopy) {
    SingleInstance nowhere("/nonexistent-qm-folder/quillon-meter.lock");
    EXPECT_TRUE(nowhere.Acquire());
}

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

// Every name of one settings file gives one lock; other files give others.
TEST(SingleInstance, EveryNameOfOneSettingsFileGivesOneLock) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    ASSERT_TRUE(QDir().mkpath(folder.filePath("sub")));
    QFile file(folder.filePath("a.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(folder.filePath("a.ini"), folder.filePath("link.ini")));
    const QString lock = SingleInstance::SettingsLockPath(base + "/a.ini", folder.path());
    EXPECT_TRUE(QFileInfo(lock).fileName().startsWith("quillon-meter-settings-")) << lock.toStdString();
    EXPECT_EQ(QFileInfo(lock).absolutePath(), folder.path());
    for (const std::string& name : {base + "/sub/../a.ini", base + "/./a.ini", base + "/link.ini"}) {
        EXPECT_EQ(SingleInstance::SettingsLockPath(name, folder.path()), lock) << name;
    }
    for (const std::string& name : {base + "/b.ini", base + "/sub/a.ini", base + "/new/a.ini"}) {
        EXPECT_NE(SingleInstance::SettingsLockPath(name, folder.path()), lock) << name;
    }
}

// A device open in one copy is refused to another; the built-in card (private to each run)
// takes no lock; a new set of devices gives back the old ones, and a refused set leaves the
// locks as they were.
TEST(DeviceLocks, ADeviceOpenInOneCopyIsRefusedToAnother) {
    QTemporaryDir folder;
    const std::string builtInOut = DeviceGuid(kLoopbackOutputName);
    const std::string builtInIn = DeviceGuid(kLoopbackInputName);
    const std::string sink = DeviceGuid("alsa_output.usb-card.analog-stereo");
    const std::string source = DeviceGuid("alsa_input.usb-card.analog-stereo");
    const std::string other = DeviceGuid("alsa_output.pci.hdmi-stereo");
    DeviceLocks first(folder.path());
    DeviceLocks second(folder.path());
    ASSERT_TRUE(first.Hold({builtInOut, builtInIn}));
    EXPECT_TRUE(second.Hold({builtInOut, builtInIn})) << "the built-in card is every run's own";
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "no lock for it";

    ASSERT_TRUE(first.Hold({sink, source}));
    EXPECT_FALSE(second.Hold({other, source})) << "the input is open in the first";
    EXPECT_FALSE(QFileInfo::exists(DeviceLocks::DeviceLockPath(other, folder.path())))
        << "a refused set takes nothing";
    EXPECT_FALSE(second.Hold({sink, builtInIn}));
    ASSERT_TRUE(second.Hold({other, builtInIn}));
    EXPECT_FALSE(first.Hold({other, source})) << "refused: the first keeps what it held";
    EXPECT_FALSE(second.Hold({sink, builtInIn})) << "the first still holds its output";

    ASSERT_TRUE(first.Hold({builtInOut, source}));  // the output given back
    EXPECT_TRUE(second.Hold({sink, builtInIn}));
    EXPECT_FALSE(second.Hold({source}));
}

}  // namespace
}  // namespace qm::app
