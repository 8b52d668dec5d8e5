// The single-instance lock: a second holder is refused; a lock that cannot be made at all
// says nothing about another copy and lets the program run.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/program/SingleInstance.h"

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
