// The real platform against each of the test script's sound servers (PulseAudio, and PipeWire
// through pipewire-pulse, which keeps its volumes as floats): its null sink and the sink's
// monitor are endpoints, their levels are the server's, and closing gives the server back the
// levels found at open. Levels are set only on a sink this test loads for itself, so other
// tests that play into the script's sink are not disturbed; the server's own tool (pactl)
// checks what the server holds.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PrivatePulseServer.h"
#include "SharedLibrary.h"
#include "TestText.h"
#include "common/DeviceGuid.h"
#include "endpointlib/TarviVista.h"

namespace tarvi::test {
namespace {

// The raw volume of the sink's first channel as the server reports it.
long SinkVolume(const std::string& sink) {
    const std::string text = Shell("pactl get-sink-volume " + sink);
    const std::string key = "front-left: ";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// The sink's first channel in dB, from its raw volume on the server's cubic scale.
double SinkDb(const std::string& sink) {
    const double amplitude = std::pow(static_cast<double>(SinkVolume(sink)) / 65536.0, 3.0);
    return 20.0 * std::log10(amplitude);
}

bool SinkMuted(const std::string& sink) {
    return Shell("pactl get-sink-mute " + sink).find("yes") != std::string::npos;
}

// Connections of this process's library to the server.
int TarviClients() {
    const std::string text = Shell("pactl list clients");
    const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    int count = 0;
    std::size_t start = text.find("Client #");
    while (start != std::string::npos) {
        const std::size_t end = text.find("Client #", start + 1);
        const std::string block =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (block.find("\"TarviVista\"") != std::string::npos && block.find(pid) != std::string::npos) {
            ++count;
        }
        start = end;
    }
    return count;
}

class PulseServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER") || !std::getenv("QM_TEST_SINK")) {
            GTEST_SKIP() << "PULSE_SERVER and QM_TEST_SINK are not set: no test sound server "
                            "(scripts/test.sh starts one)";
        }
        testSink = std::getenv("QM_TEST_SINK");
        // The server is named by PULSE_SERVER; keep the user's own folders out of the test.
        setenv("HOME", ::testing::TempDir().c_str(), 1);
        setenv("XDG_CONFIG_HOME", ::testing::TempDir().c_str(), 1);
        ASSERT_TRUE(lib.Loaded()) << dlerror();
        ownSink = "tarvi_test_" + std::to_string(getpid());
        const std::string module = Shell("pactl load-module module-null-sink sink_name=" + ownSink +
                                         " sink_properties=device.description=Tarvi-Test-Sink");
        ASSERT_FALSE(module.empty()) << "could not load a null sink";
        moduleIndex = std::stoi(module);
    }
    void TearDown() override {
        if (lib.Loaded()) {
            lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
        }
        if (moduleIndex >= 0) {
            Shell("pactl unload-module " + std::to_string(moduleIndex));
        }
    }

    // Index of the endpoint whose identifier contains the GUID of `stableName`, or -1.
    int Find(bool capture, const std::string& stableName, std::string& name, std::string& id) {
        auto* count = lib.Get<decltype(GetNumberPlayDevices)>(capture ? "GetNumberRecordDevices"
                                                                      : "GetNumberPlayDevices");
        auto* get = lib.Get<decltype(GetPlayBackDevice)>(capture ? "GetRecordDevice" : "GetPlayBackDevice");
        const std::string guid = qm::DeviceGuid(stableName);
        // Other tests add and remove sinks of the same server meanwhile, which moves the indices
        // between two calls; a few passes find a device that is there.
        for (int pass = 0; pass < 5; ++pass) {
            int32_t n = 0;
            if (count(&n) != 0) {
                return -1;
            }
            for (int32_t i = 0; i < n; ++i) {
                char nameBuffer[255] = {}, idBuffer[255] = {};
                if (get(static_cast<uint32_t>(i), nameBuffer, idBuffer) == 0 &&
                    std::string(idBuffer).find(guid) != std::string::npos) {
                    name = nameBuffer;
                    id = idBuffer;
                    return i;
                }
            }
        }
        return -1;
    }

    SharedLibrary lib;
    std::string testSink;
    std::string ownSink;
    int moduleIndex = -1;
    int32_t status = -1;
};

TEST_F(PulseServer, SinkAndMonitorAreEndpointsWithTheServersDescriptions) {
    std::string name, id;
    EXPECT_GE(Find(false, testSink, name, id), 0);
    EXPECT_GE(Find(true, testSink + ".monitor", name, id), 0);
    ASSERT_GE(Find(false, ownSink, name, id), 0);
    EXPECT_EQ(name, "Tarvi-Test-Sink");
    ASSERT_GE(Find(true, ownSink + ".monitor", name, id), 0);
    EXPECT_NE(name.find("Tarvi-Test-Sink"), std::string::npos) << name;
    // The built-in card comes last (again a few passes, for the same reason as in Find).
    char lastName[255] = {}, lastId[255] = {};
    for (int pass = 0; pass < 5; ++pass) {
        int32_t n = 0;
        lib.Get<decltype(GetNumberPlayDevices)>("GetNumberPlayDevices")(&n);
        if (lib.Get<decltype(GetPlayBackDevice)>("GetPlayBackDevice")(static_cast<uint32_t>(n - 1), lastName,
                                                                      lastId) == 0 &&
            std::string(lastId).find(qm::DeviceGuid(qm::kLoopbackOutputName)) != std::string::npos) {
            break;
        }
    }
    EXPECT_NE(std::string(lastId).find(qm::DeviceGuid(qm::kLoopbackOutputName)), std::string::npos) << lastId;
}

TEST_F(PulseServer, OpensTheTestSinkAndItsMonitor) {
    auto* open = lib.Get<decltype(OpenSoundCard)>("OpenSoundCard");
    auto* getMaster = lib.Get<decltype(GetMasterVolume)>("GetMasterVolume");
    auto* getLineRecord = lib.Get<decltype(GetLineRecordVolume)>("GetLineRecordVolume");
    const long before = SinkVolume(testSink);
    ASSERT_EQ(open(qm::DeviceGuid(testSink).c_str(), "", qm::DeviceGuid(testSink + ".monitor").c_str()), 0);
    const int32_t percent = getMaster(&status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(percent, 0);
    getLineRecord(&status);
    EXPECT_EQ(status, 0);
    lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
    if (before == 65536) {
        EXPECT_EQ(SinkVolume(testSink), before);
    }
}

TEST_F(PulseServer, LevelsAreTheServersAndCloseGivesThemBack) {
    Shell("pactl set-sink-volume " + ownSink + " 100%");
    Shell("pactl set-sink-mute " + ownSink + " 0");
    ASSERT_EQ(SinkVolume(ownSink), 65536);
    auto* open = lib.Get<decltype(OpenSoundCard)>("OpenSoundCard");
    auto* close = lib.Get<decltype(CloseSoundCard)>("CloseSoundCard");
    auto* getMaster = lib.Get<decltype(GetMasterVolume)>("GetMasterVolume");
    auto* setMaster = lib.Get<decltype(SetMasterVolume)>("SetMasterVolume");
    auto* getMute = lib.Get<decltype(GetMasterMute)>("GetMasterMute");
    auto* setMute = lib.Get<decltype(SetMasterMute)>("SetMasterMute");

    // The program's identifiers, in lower case.
    const std::string fragment = LowerAscii(qm::DeviceGuid(ownSink));
    ASSERT_EQ(open(fragment.c_str(), qm::DeviceGuid(ownSink + ".monitor").c_str(), ""), 0);
    EXPECT_EQ(TarviClients(), 1);
    EXPECT_EQ(getMaster(&status), 100);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(getMute(&status), 0);

    EXPECT_EQ(setMaster(30, &status), 30);
    EXPECT_EQ(status, 0);
    // 30 % amplitude is the server's cube-root volume scale at 0.3^(1/3).
    EXPECT_NEAR(SinkVolume(ownSink), 65536 * 0.6694, 40);
    // Read back through the server's whole volume steps and truncated: 30 or one less.
    const int32_t readBack = getMaster(&status);
    EXPECT_TRUE(readBack == 30 || readBack == 29) << readBack;
    EXPECT_EQ(setMute(1, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(SinkMuted(ownSink));
    EXPECT_EQ(getMute(&status), 1);

    // A sink without a card has no topology controls.
    double db = 1.0;
    lib.Get<decltype(GetBass)>("GetBass")(&db, &status);
    EXPECT_EQ(status, 1);
    lib.Get<decltype(GetLinePlayBack)>("GetLinePlayBack")(&status);
    EXPECT_EQ(status, 1);
    lib.Get<decltype(GetMicBoost)>("GetMicBoost")(&status);
    EXPECT_EQ(status, 1);
    lib.Get<decltype(GetMicRecordVolume)>("GetMicRecordVolume")(&status);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(close(), 0);
    EXPECT_EQ(SinkVolume(ownSink), 65536);
    EXPECT_FALSE(SinkMuted(ownSink));
    EXPECT_EQ(TarviClients(), 0);
}

TEST_F(PulseServer, SilenceIsTheBottomOfTheRange) {
    Shell("pactl set-sink-volume " + ownSink + " 0");
    auto* open = lib.Get<decltype(OpenSoundCard)>("OpenSoundCard");
    ASSERT_EQ(open(qm::DeviceGuid(ownSink).c_str(), "", ""), 0);
    EXPECT_EQ(lib.Get<decltype(GetMasterVolume)>("GetMasterVolume")(&status), 0);
    lib.Get<decltype(SetMasterVolume)>("SetMasterVolume")(100, &status);
    EXPECT_EQ(SinkVolume(ownSink), 65536);
    lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
    EXPECT_EQ(SinkVolume(ownSink), 0);
}

}  // namespace
}  // namespace tarvi::test

namespace tarvi::test {
namespace {

// The id of the playback endpoint the library marks as the default, or empty.
std::string DefaultPlaybackId(const SharedLibrary& lib) {
    int32_t n = 0;
    lib.Get<decltype(GetNumberPlayDevices)>("GetNumberPlayDevices")(&n);
    for (int32_t i = 0; i < n; ++i) {
        char name[255] = {}, id[255] = {};
        if (lib.Get<decltype(GetPlayBackDevice)>("GetPlayBackDevice")(static_cast<uint32_t>(i), name, id) ==
                0 &&
            std::string(id).find(";default:") != std::string::npos) {
            return id;
        }
    }
    return {};
}

// PipeWire names its default sink "@DEFAULT_SINK@" until its session manager has chosen one:
// the server then has no default, and the built-in card is the library's default. Once
// chosen, the server's default sink is.
TEST(PulseServerDefault, NoneChosenIsTheBuiltInCardAndAChosenOneIsTheServersSink) {
    if (!std::getenv("PULSE_SERVER") || !qm::testing::PrivatePulseServer::TestServerIsPipeWire()) {
        GTEST_SKIP() << "covers PipeWire's unchosen default: runs where registered for PipeWire";
    }
    for (const bool sessionManager : {false, true}) {
        SCOPED_TRACE(sessionManager);
        qm::testing::PrivatePulseServer server(
            "tarvi_default", sessionManager ? qm::testing::ServerKind::kPipeWire
                                            : qm::testing::ServerKind::kPipeWireWithoutSessionManager);
        ASSERT_TRUE(server.running());
        ASSERT_EQ(server.Pactl("get-default-sink"), sessionManager ? "tarvi_default" : "@DEFAULT_SINK@");
        setenv("PULSE_SERVER", server.server().c_str(), 1);
        SharedLibrary lib;
        ASSERT_TRUE(lib.Loaded()) << dlerror();
        const std::string id = DefaultPlaybackId(lib);
        EXPECT_NE(id.find(qm::DeviceGuid(sessionManager ? "tarvi_default" : qm::kLoopbackOutputName)),
                  std::string::npos)
            << id;
        EXPECT_EQ(lib.Get<decltype(OpenDefaultDevices)>("OpenDefaultDevices")(), 0);
        lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
    }
}

// A server that stops answering (paused by SIGSTOP) after the library opened its endpoints:
// the first request waits out the time limit (3 s) and fails, and from then on the connection
// counts as dead, so that reading a dozen levels and the close's give-back fail at once
// instead of each waiting out the limit.
TEST(PulseServerPaused, AServerThatStopsAnsweringCostsOneTimeLimitNotOneALevel) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "PULSE_SERVER is not set: no test sound server";
    }
    qm::testing::PrivatePulseServer server("tarvi_paused");
    ASSERT_TRUE(server.running());
    setenv("PULSE_SERVER", server.server().c_str(), 1);
    setenv("HOME", ::testing::TempDir().c_str(), 1);
    SharedLibrary lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    auto* open = lib.Get<decltype(OpenSoundCard)>("OpenSoundCard");
    auto* getMaster = lib.Get<decltype(GetMasterVolume)>("GetMasterVolume");
    auto* getMute = lib.Get<decltype(GetMasterMute)>("GetMasterMute");
    auto* getLineRecord = lib.Get<decltype(GetLineRecordVolume)>("GetLineRecordVolume");
    ASSERT_EQ(open(qm::DeviceGuid(server.sink()).c_str(), "", qm::DeviceGuid(server.monitor()).c_str()), 0);
    int32_t status = -1;
    getMaster(&status);
    ASSERT_EQ(status, 0);

    server.SignalServer(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    getMaster(&status);
    EXPECT_NE(status, 0);
    for (int i = 0; i < 4; ++i) {
        getMaster(&status);
        EXPECT_NE(status, 0);
        getMute(&status);
        getLineRecord(&status);
    }
    lib.Get<decltype(CloseSoundCard)>("CloseSoundCard")();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.SignalServer(SIGCONT);
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 3.0 + 2.0) << "each request waited out the limit";
}

// Whatever the sink's level before the library opened it (here below -40 dB, between two
// percent steps, and on steps of its own), the close gives that level back to 0.01 dB after
// the program set its own.
TEST_F(PulseServer, CloseGivesBackTheLevelFoundToAHundredthOfADecibel) {
    auto* open = lib.Get<decltype(OpenSoundCard)>("OpenSoundCard");
    auto* close = lib.Get<decltype(CloseSoundCard)>("CloseSoundCard");
    auto* setMaster = lib.Get<decltype(SetMasterVolume)>("SetMasterVolume");
    for (const int percent : {20, 25, 37, 60}) {
        SCOPED_TRACE(percent);
        Shell("pactl set-sink-volume " + ownSink + " " + std::to_string(percent) + "%");
        const double before = SinkDb(ownSink);
        ASSERT_EQ(open(qm::DeviceGuid(ownSink).c_str(), "", ""), 0);
        setMaster(80, &status);
        EXPECT_GT(std::abs(SinkDb(ownSink) - before), 1.0);
        close();
        EXPECT_NEAR(SinkDb(ownSink), before, 0.01);
    }
}

}  // namespace
}  // namespace tarvi::test
