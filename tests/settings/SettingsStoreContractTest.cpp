// One contract for every settings store: values come back exactly, reads create nothing,
// a section is deleted as a whole and alone. The file store is also checked after a restart
// (a second store object reading the file afresh).

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "TempSettingsFolder.h"
#include "settings/MemorySettingsStore.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingsWriteGroup.h"

namespace qm::settings {
namespace {

// A store under test and a way to see its contents as the next start of the program would.
class StoreUnderTest {
  public:
    // Subjects are deleted through a StoreUnderTest pointer, so the destructor has to be virtual.
    virtual ~StoreUnderTest() = default;
    virtual SettingsStore& store() = 0;
    // The store as a restarted program sees it; the memory store has no restart.
    virtual SettingsStore& Restarted() = 0;
};

// Both accessors return the same object, so for this kind the checks after a restart simply repeat
// the live ones.
class MemoryStoreUnderTest final : public StoreUnderTest {
  public:
    SettingsStore& store() override { return store_; }
    SettingsStore& Restarted() override { return store_; }

  private:
    MemorySettingsStore store_;
};

// Keeps a live store on one file and opens a second store on a copy of that file for each restart.
// The folder is declared before the stores, so it exists when the constructor asks it for a path
// and outlives both stores on destruction.
class FileStoreUnderTest final : public StoreUnderTest {
  public:
    FileStoreUnderTest() : store_(std::make_unique<QtSettingsStore>(folder_.Path("store.ini"))) {}
    SettingsStore& store() override { return *store_; }
    SettingsStore& Restarted() override {
        // A copy under a new name: its contents can only come from parsing the file, not from
        // anything QSettings keeps in memory about the original name.
        const std::string copy = folder_.Path("restart" + std::to_string(++restarts_) + ".ini");
        // QFile::copy does not overwrite an existing target, which is why the number rises with
        // each call: restart1.ini, then restart2.ini. The copy holds what has reached the disk by
        // now, so a write still held in memory shows up as a missing value.
        QFile::copy(QString::fromStdString(store_->filePath()), QString::fromStdString(copy));
        // This destroys the store of the previous restart, so a reference from an earlier call
        // must not be used after a new one.
        restarted_ = std::make_unique<QtSettingsStore>(copy);
        EXPECT_EQ(restarted_->damagedFilePath(), "");
        return *restarted_;
    }

  private:
    TempSettingsFolder folder_;
    std::unique_ptr<QtSettingsStore> store_;
    std::unique_ptr<QtSettingsStore> restarted_;
    int restarts_ = 0;
};

// Carries a factory instead of a store, because test parameters are created once and shared, while
// each test needs a store of its own.
struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<StoreUnderTest>()> make;
};

// GoogleTest finds this function through the namespace of StoreKind and uses it to print the
// parameter; without it the output would be the raw bytes of the struct.
void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}

class SettingsStoreContract : public testing::TestWithParam<StoreKind> {
  protected:
    // GoogleTest makes a new fixture for each test, so a test starts with a newly made subject and
    // cannot depend on entries left by another.
    void SetUp() override { subject_ = GetParam().make(); }
    SettingsStore& store() { return subject_->store(); }
    SettingsStore& Restarted() { return subject_->Restarted(); }

  private:
    std::unique_ptr<StoreUnderTest> subject_;
};

// The texts collide with INI syntax, with the "@" notation of QSettings, or with trimming and text
// encoding. The one with an embedded NUL needs its length spelled out, 3 + 1 + 6 = 10, since
// construction from a plain literal would stop at the NUL.
const std::string kAwkwardValues[] = {
    " 1",
    " 0",
    "trailing ",
    "  ",
    "",
    "a,b",
    "a, b ,c",
    ",",
    "\"quoted\"",
    "\"",
    "it's",
    "x\ry",
    "x\r\ny\n",
    "\t tab",
    "Grüße ÄÖÜ µs 日本",
    "@ByteArray(x)",
    "@Invalid()",
    "@",
    "; not a comment",
    "#x",
    "[Section]",
    "key=value",
    "back\\slash\\",
    "%20%",
    "\xff\xfe not UTF-8 \xe9",
    std::string("nul\0inside", 10),
    std::string(20000, 'w'),
};

TEST_P(SettingsStoreContract, AwkwardValuesComeBackExactly) {
    for (std::size_t i = 0; i < std::size(kAwkwardValues); ++i) {
        store().SaveSetting("Settings", "THD " + std::to_string(i), kAwkwardValues[i]);
    }
    // Restarted() is called here, after the loop of saves, so its copy contains the whole set.
    for (SettingsStore* reader : {&store(), &Restarted()}) {
        for (std::size_t i = 0; i < std::size(kAwkwardValues); ++i) {
            SCOPED_TRACE(i);
            // The default "missing" tells a lost entry from the empty text, which is itself one of
            // the stored values.
            EXPECT_EQ(reader->GetSetting("Settings", "THD " + std::to_string(i), "missing"),
                      kAwkwardValues[i]);
        }
    }
}

TEST_P(SettingsStoreContract, AwkwardSectionsAndKeysAreTheirOwnEntries) {
    // The names are chosen to run together if separators are not escaped: "a/b" with "c" and "a"
    // with "b/c" both join to "a/b/c". Others differ in case, in blanks or in an escape written
    // out literally.
    const std::pair<std::string, std::string> names[] = {
        {"Windows", "frmMain Left"},
        {"Signal Generator", "Memory Signal Start1"},
        {"General", "key"},
        {"a/b", "c"},
        {"a", "b/c"},
        {"a", "b\\c"},
        {"a", "b%2Fc"},
        {"a", "B/C"},
        {"Ünïcode", "schlüssel"},
        {"a", "key=x"},
        {"a", "[k]"},
        {"a", ";k"},
        {"a", " padded "},
        {"a", "padded"},
    };
    // Everything is saved before anything is read. If entries 3 and 4 shared a place, entry 3
    // would read back as "4".
    for (std::size_t i = 0; i < std::size(names); ++i) {
        store().SaveSetting(names[i].first, names[i].second, std::to_string(i));
    }
    for (SettingsStore* reader : {&store(), &Restarted()}) {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            SCOPED_TRACE(names[i].first + " / " + names[i].second);
            EXPECT_EQ(reader->GetSetting(names[i].first, names[i].second, "missing"), std::to_string(i));
        }
    }
}

TEST_P(SettingsStoreContract, AReadNeverCreatesAKey) {
    EXPECT_EQ(store().GetSetting("Settings", "Auto", "1"), "1");
    // The different default is the point: had the first read stored its "1", this one would return
    // "1".
    EXPECT_EQ(store().GetSetting("Settings", "Auto", "0"), "0");
    // Reading under an empty key is allowed and gives the default, although saving under one
    // throws.
    EXPECT_EQ(store().GetSetting("Settings", "", "d"), "d");
    store().SaveSetting("Settings", "Other", "x");
    EXPECT_EQ(Restarted().GetSetting("Settings", "Auto", "default"), "default");
}

TEST_P(SettingsStoreContract, LaterWriteReplacesTheValue) {
    store().SaveSetting("Settings", "Baseline", " 1");
    store().SaveSetting("Settings", "Baseline", " 0");
    EXPECT_EQ(store().GetSetting("Settings", "Baseline", "d"), " 0");
    EXPECT_EQ(Restarted().GetSetting("Settings", "Baseline", "d"), " 0");
}

TEST_P(SettingsStoreContract, DeletingASectionRemovesItsKeysAndNothingElse) {
    store().SaveSetting("Signal Generator", "Level", "-20");
    store().SaveSetting("Signal Generator", "NumberOfTones", "2");
    // The entries marked "kept" have names that a prefix match would also catch: a shorter
    // section, a longer one, one nested below by a slash, and a key called like the deleted
    // section.
    store().SaveSetting("Signal", "Level", "kept");
    store().SaveSetting("Signal Generator 2", "Level", "kept");
    store().SaveSetting("Signal Generator/x", "Level", "kept");
    store().SaveSetting("Settings", "Signal Generator", "kept");
    store().DeleteSetting("Signal Generator");
    // Deleting a section that does not exist must neither fail nor disturb the others.
    store().DeleteSetting("No Such Section");
    for (SettingsStore* reader : {&store(), &Restarted()}) {
        EXPECT_EQ(reader->GetSetting("Signal Generator", "Level", "gone"), "gone");
        EXPECT_EQ(reader->GetSetting("Signal Generator", "NumberOfTones", "gone"), "gone");
        EXPECT_EQ(reader->GetSetting("Signal", "Level", "gone"), "kept");
        EXPECT_EQ(reader->GetSetting("Signal Generator 2", "Level", "gone"), "kept");
        EXPECT_EQ(reader->GetSetting("Signal Generator/x", "Level", "gone"), "kept");
        EXPECT_EQ(reader->GetSetting("Settings", "Signal Generator", "gone"), "kept");
    }
    // A deleted section can be filled again, and the new value must survive a restart.
    store().SaveSetting("Signal Generator", "Level", "-30");
    EXPECT_EQ(Restarted().GetSetting("Signal Generator", "Level", "gone"), "-30");
}

TEST_P(SettingsStoreContract, WritesOfAGroupAreSeenAtOnceAndKeptAfterIt) {
    store().SaveSetting("Signal Generator", "Level", "-20");
    {
        // The group lasts until the end of this block, and the restart is checked after it has
        // closed. Reads inside the block must already see the deletion and the later writes.
        SettingsWriteGroup group(store());
        store().DeleteSetting("Signal Generator");
        EXPECT_EQ(store().GetSetting("Signal Generator", "Level", "gone"), "gone");
        {
            // This nested group closes while the outer one is still open, so the write that
            // follows it still belongs to a group.
            SettingsWriteGroup inner(store());
            store().SaveSetting("Signal Generator", "NumberOfTones", "3");
        }
        store().SaveSetting("Signal Generator", "Level", "-40");
        EXPECT_EQ(store().GetSetting("Signal Generator", "Level", "gone"), "-40");
    }
    EXPECT_EQ(Restarted().GetSetting("Signal Generator", "Level", "gone"), "-40");
    EXPECT_EQ(Restarted().GetSetting("Signal Generator", "NumberOfTones", "gone"), "3");
}

TEST_P(SettingsStoreContract, EmptySectionOrKeyIsRefused) {
    EXPECT_THROW(store().SaveSetting("", "Auto", "1"), std::invalid_argument);
    EXPECT_THROW(store().SaveSetting("Settings", "", "1"), std::invalid_argument);
}

// The lambda at the end supplies the test name suffix. GoogleTest requires these to be unique and
// made of letters, digits and underscores, so a new kind needs such a name.
INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsStoreContract,
    testing::Values(StoreKind{"Memory", [] { return std::make_unique<MemoryStoreUnderTest>(); }},
                    StoreKind{"File", [] { return std::make_unique<FileStoreUnderTest>(); }}),
    [](const testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::settings
