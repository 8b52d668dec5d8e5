// The built shared library through its C interface, with no sound server: the built-in
// loopback card is the one endpoint of each kind.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "SharedLibrary.h"
#include "TestText.h"
#include "common/DeviceGuid.h"
#include "endpointlib/TarviVista.h"

namespace tarvi::test {
namespace {

// Compared for equality with the symbol table, so a missing name and an extra one both fail. A
// function added to the C interface must be added here too.
const std::set<std::string> kExports = {"OpenSoundCard",
                                        "OpenDefaultDevices",
                                        "CloseSoundCard",
                                        "GetDeviceNames",
                                        "GetNumberPlayDevices",
                                        "GetNumberRecordDevices",
                                        "GetPlayBackDevice",
                                        "GetRecordDevice",
                                        "OpenVirtual_1",
                                        "CloseVirtual_1",
                                        "GetMasterVolume",
                                        "SetMasterVolume",
                                        "GetMasterMute",
                                        "SetMasterMute",
                                        "GetLinePlayBack",
                                        "SetLinePlayBack",
                                        "GetLinePlayBackMute",
                                        "SetLinePlayBackMute",
                                        "GetMicPlayBack",
                                        "SetMicPlayBack",
                                        "GetMicPlayBackMute",
                                        "SetMicPlayBackMute",
                                        "GetMicBoost",
                                        "SetMicBoost",
                                        "GetNoMonitor",
                                        "SetNoMonitor",
                                        "GetEQRange",
                                        "GetBass",
                                        "SetBass",
                                        "GetMidRange",
                                        "SetMidRange",
                                        "GetTreble",
                                        "SetTreble",
                                        "GetMicRecordVolume",
                                        "SetMicRecordVolume",
                                        "GetLineRecordVolume",
                                        "SetLineRecordVolume",
                                        "GetVirtualVolume",
                                        "SetVirtualVolume",
                                        "GetVirtualMute",
                                        "SetVirtualMute"};

// Every defined global or weak symbol of the file's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
    // A file that cannot be opened reads as no bytes, fails the size check below and gives an
    // empty set, which then shows up as a mismatch with the expected names.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    Elf64_Ehdr header;
    // Copied out rather than read through a cast pointer, because a char buffer gives no promise
    // of the alignment or object type that the ELF structures need. Symbols are copied the same
    // way below.
    std::memcpy(&header, bytes.data(), sizeof header);
    // The structures used here are the 64-bit ones, so a 32-bit ELF file is turned away together
    // with files that are not ELF at all.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return names;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sizeof(Elf64_Shdr) * header.e_shnum);
    // The symbols are found through the section headers, so a library without a section table
    // would give an empty set.
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        // For a dynamic symbol section, sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr& strings = sections[section.sh_link];
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Leaves out what the library imports (undefined section index), local symbols, and
            // entries with no name, such as the null entry that opens each symbol table.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                symbol.st_name == 0) {
                continue;
            }
            // st_name is a byte offset into the string table, where the name ends at a zero byte.
            // The set keeps a name once, even if several entries carry it.
            names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

class Exports : public ::testing::Test {
  protected:
    // GoogleTest runs this once before it builds the first fixture object, so the variables are
    // set before the lib member exists and before any code of the library can read them.
    static void SetUpTestSuite() {
        // No sound server: only the built-in card is there.
        setenv("PULSE_SERVER", "unix:/nonexistent/tarvi-test/native", 1);
        // The PulseAudio client looks for its configuration, cookie and runtime socket under these
        // directories. Pointing them at the temporary directory keeps the settings of whoever runs
        // the tests out of the result; the last argument 1 overwrites values already set.
        setenv("HOME", ::testing::TempDir().c_str(), 1);
        setenv("XDG_CONFIG_HOME", ::testing::TempDir().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
    }
    // Looks up an export and gives it the type declared in the public header, as a C symbol
    // carries no signature of its own. A missing symbol is recorded as a failure that does not
    // stop the test, and null is returned, so callers must check for failures before they call
    // through the pointer.
    template <typename Signature>
    Signature* Fn(const char* name) {
        auto* f = lib.Get<Signature>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    SharedLibrary lib;
    int32_t status = -1;
};

TEST_F(Exports, ExactlyTheFortyOneFunctionsAreExported) {
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    EXPECT_EQ(DefinedDynamicSymbols(TARVI_LIBRARY_PATH), kExports);
    // The check above reads the file; this one asks the loaded library, so each name must also
    // resolve at run time.
    for (const std::string& name : kExports) {
        EXPECT_NE(lib.Symbol(name.c_str()), nullptr) << name;
    }
    // This is the mangled name of the C++ method EndpointLibrary::OpenSoundCard, which takes three
    // string views. It must not resolve: the C functions are the whole surface, and the classes
    // behind them stay hidden.
    EXPECT_EQ(
        lib.Symbol(
            "_ZN5tarvi15EndpointLibrary13OpenSoundCardESt17basic_string_viewIcSt11char_traitsIcEES4_S4_"),
        nullptr);
}

TEST_F(Exports, LoopbackCardThroughTheCInterface) {
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    auto* getNumberPlay = Fn<decltype(GetNumberPlayDevices)>("GetNumberPlayDevices");
    auto* getPlayBack = Fn<decltype(GetPlayBackDevice)>("GetPlayBackDevice");
    auto* getRecord = Fn<decltype(GetRecordDevice)>("GetRecordDevice");
    auto* open = Fn<decltype(OpenSoundCard)>("OpenSoundCard");
    auto* close = Fn<decltype(CloseSoundCard)>("CloseSoundCard");
    auto* names = Fn<decltype(GetDeviceNames)>("GetDeviceNames");
    auto* getMaster = Fn<decltype(GetMasterVolume)>("GetMasterVolume");
    auto* setMaster = Fn<decltype(SetMasterVolume)>("SetMasterVolume");
    auto* getMute = Fn<decltype(GetMasterMute)>("GetMasterMute");
    auto* setMute = Fn<decltype(SetMasterMute)>("SetMasterMute");
    auto* getBass = Fn<decltype(GetBass)>("GetBass");
    auto* setBass = Fn<decltype(SetBass)>("SetBass");
    auto* eqRange = Fn<decltype(GetEQRange)>("GetEQRange");
    auto* getBoost = Fn<decltype(GetMicBoost)>("GetMicBoost");
    auto* setBoost = Fn<decltype(SetMicBoost)>("SetMicBoost");
    auto* getMicPlayMute = Fn<decltype(GetMicPlayBackMute)>("GetMicPlayBackMute");
    auto* getLinePlay = Fn<decltype(GetLinePlayBack)>("GetLinePlayBack");
    auto* setLinePlay = Fn<decltype(SetLinePlayBack)>("SetLinePlayBack");
    auto* getNoMonitor = Fn<decltype(GetNoMonitor)>("GetNoMonitor");
    auto* setMicRecord = Fn<decltype(SetMicRecordVolume)>("SetMicRecordVolume");
    auto* getMicRecord = Fn<decltype(GetMicRecordVolume)>("GetMicRecordVolume");
    auto* getLineRecord = Fn<decltype(GetLineRecordVolume)>("GetLineRecordVolume");
    auto* openDefault = Fn<decltype(OpenDefaultDevices)>("OpenDefaultDevices");
    auto* openVirtual = Fn<decltype(OpenVirtual_1)>("OpenVirtual_1");
    auto* setVirtual = Fn<decltype(SetVirtualVolume)>("SetVirtualVolume");
    auto* getVirtual = Fn<decltype(GetVirtualVolume)>("GetVirtualVolume");
    auto* closeVirtual = Fn<decltype(CloseVirtual_1)>("CloseVirtual_1");
    // The lookups above record failures without stopping, so this line ends the test before a null
    // pointer could be called. It must stay ahead of the first call.
    ASSERT_FALSE(HasFailure());

    const std::string outputGuid = qm::DeviceGuid(qm::kLoopbackOutputName);
    const std::string inputGuid = qm::DeviceGuid(qm::kLoopbackInputName);

    int32_t count = -1;
    EXPECT_EQ(getNumberPlay(&count), 0);
    EXPECT_EQ(count, 1);
    char name[255] = {}, id[255] = {};
    ASSERT_EQ(getPlayBack(0, name, id), 0);
    EXPECT_EQ(std::string(name), qm::kLoopbackOutputDescription);
    EXPECT_NE(std::string(id).find(outputGuid), std::string::npos) << id;
    // The identifier contains the GUID of the default output name as well as that of the loopback
    // output, so a program that holds either one finds this endpoint by containment.
    EXPECT_NE(std::string(id).find(qm::DeviceGuid(qm::kDefaultOutputName)), std::string::npos) << id;
    // With one device of each kind, index 1 is already past the end; the record call answers 1 and
    // the playback call -1.
    EXPECT_EQ(getRecord(1, name, id), 1);
    EXPECT_EQ(getPlayBack(1, name, id), -1);

    // Before any open the return value is 0, which could also be a real level, so just the status
    // of 3 tells that nothing is open. The next call shows that a null status pointer is accepted.
    EXPECT_EQ(getMaster(&status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(getMaster(nullptr), 0);

    // The program passes its own identifiers, which may differ in letter case.
    const std::string lowerInput = LowerAscii(inputGuid);
    // The input goes in as microphone and the line fragment is empty, so the line name buffer must
    // keep its old text and the line controls must be absent later on.
    ASSERT_EQ(open(outputGuid.c_str(), lowerInput.c_str(), ""), 0);
    char playbackName[255] = {}, lineName[255] = "unset", micName[255] = {};
    names(playbackName, lineName, micName);
    EXPECT_EQ(std::string(playbackName), qm::kLoopbackOutputDescription);
    EXPECT_EQ(std::string(micName), qm::kLoopbackInputDescription);
    EXPECT_STREQ(lineName, "unset");

    EXPECT_EQ(getMaster(&status), 100);
    EXPECT_EQ(status, 0);
    // The setter answers with the 48 it was asked for, while the getter reports what the control
    // now holds, 47. The two need not agree for each percentage.
    EXPECT_EQ(setMaster(48, &status), 48);
    EXPECT_EQ(getMaster(&status), 47);
    // The setter returns 0 for success, not the new state; the getter returns the state, here 1.
    EXPECT_EQ(setMute(1, &status), 0);
    EXPECT_EQ(getMute(&status), 1);
    double lo = 0, hi = 0, step = 0;
    EXPECT_EQ(eqRange(&lo, &hi, &step), 0);
    EXPECT_EQ(lo, -12.0);
    EXPECT_EQ(hi, 12.0);
    EXPECT_EQ(setBass(4.5, &status), 0);
    double bass = 0;
    EXPECT_EQ(getBass(&bass, &status), 0);
    EXPECT_EQ(bass, 4.5);
    // Off and absent both read as 0; status 0 shows that the boost exists and is off.
    EXPECT_EQ(getBoost(&status), 0);
    EXPECT_EQ(status, 0);
    setBoost(1, &status);
    EXPECT_EQ(getBoost(&status), 1);
    EXPECT_EQ(getMicPlayMute(&status), 1);
    EXPECT_EQ(setLinePlay(50, &status), 50);
    EXPECT_EQ(getLinePlay(&status), 50);
    getNoMonitor(&status);
    EXPECT_EQ(status, 1);  // the input was opened as microphone, not as line
    EXPECT_EQ(setMicRecord(0, &status), 0);
    EXPECT_EQ(getMicRecord(&status), 0);
    getLineRecord(&status);
    EXPECT_EQ(status, 1);

    EXPECT_EQ(close(), 0);
    getMaster(&status);
    EXPECT_EQ(status, 3);

    // The built-in card kept what it was given back at close.
    ASSERT_EQ(open(outputGuid.c_str(), "", inputGuid.c_str()), 0);
    // Same output as before, now back at its earlier values: master from 47 to 100, mute from 1 to
    // 0, bass from 4.5 to 0.0 and line playback from 50 to 25.
    EXPECT_EQ(getMaster(&status), 100);
    EXPECT_EQ(getMute(&status), 0);
    EXPECT_EQ(getBass(&bass, &status), 0);
    EXPECT_EQ(bass, 0.0);
    EXPECT_EQ(getLinePlay(&status), 25);
    // The input is now open as line, so the no-monitor switch that gave status 1 before can be
    // read and is on.
    EXPECT_EQ(getNoMonitor(&status), 1);
    EXPECT_EQ(status, 0);
    // This is the same input whose level was set to 0 through the mic path. Reading 100 shows that
    // the first close restored it.
    EXPECT_EQ(getLineRecord(&status), 100);
    close();

    EXPECT_EQ(openDefault(), 0);
    names(playbackName, lineName, micName);
    // The default input's name does not mark it as a microphone, so it is opened as the line, and
    // its description lands in the line buffer.
    EXPECT_EQ(std::string(lineName), qm::kLoopbackInputDescription);
    close();

    EXPECT_EQ(openVirtual(outputGuid.c_str()), 0);
    // Closes the card while the virtual slot is open; the calls that follow must still reach the
    // output and report status 0.
    close();
    EXPECT_EQ(setVirtual(25, &status), 25);
    EXPECT_EQ(getVirtual(&status), 25);
    EXPECT_EQ(status, 0);
    // Sets the output to 100 again, the level the first open read, before the slot is let go.
    // After that the virtual calls report status 1.
    EXPECT_EQ(setVirtual(100, &status), 100);
    EXPECT_EQ(closeVirtual(), 0);
    getVirtual(&status);
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace tarvi::test
