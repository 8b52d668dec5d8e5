// The built-in loopback card's real levels: a half-scale sine played through the card on a
// virtual clock comes back at the levels set through the card's mixer device and through
// the endpoint library's loopback endpoints (the real library, loaded into this process as
// the program loads it).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "EndpointRig.h"
#include "audio/LoopbackSoundSystem.h"
#include "mixer/MemoryMixer.h"
#include "support/Int16Samples.h"

namespace qm::levels::test {
namespace {

using audio::LoopbackSoundCard;

class NoReceiver : public audio::EventReceiver {
  public:
    void DirectXEvent8_DXCallback(audio::EventHandle) override {}
};

// dB full scale of the 1031.25 Hz sine in the left (or right) channel of the last block
// captured after four blocks of play.
class CardLoop {
  public:
    CardLoop()
        : system(hub, audio::LoopbackClock::kVirtual, audio::LoopbackModel{0.0, -400.0, -400.0, -100.0}) {
        output = system.DirectSoundCreate(DeviceGuid(kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
    }
    double CapturedDb(int channel = 0) {
        auto capture = input->CreateCaptureBuffer(audio::MakeBufferDesc(0, 32768, kRate));
        auto play = output->CreateSoundBuffer(audio::MakeBufferDesc(0, 65536, kRate));
        std::vector<std::int16_t> ring(32768);
        for (std::size_t k = 0; k < ring.size() / 2; ++k) {
            const auto s = static_cast<std::int16_t>(
                std::lround(16384 * std::sin(2 * std::numbers::pi * kHz * k / kRate)));
            ring[2 * k] = s;
            ring[2 * k + 1] = s;
        }
        qm::testing::WriteInt16(*play, 0, 65536, ring.data());
        capture->Start(1);
        play->Play(1);
        system.Card().Advance(2048 * 4 - 1);
        std::vector<std::int16_t> captured(4096 * 4);
        qm::testing::ReadInt16(*capture, 0, 32768, captured.data());
        double re = 0;
        double im = 0;
        const std::size_t n = 2048;
        for (std::size_t k = 0; k < n; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
            const double x = captured[4096 * 3 + 2 * k + channel] / 32768.0;
            re += w * x * std::cos(2 * std::numbers::pi * kHz * k / kRate);
            im += w * x * std::sin(2 * std::numbers::pi * kHz * k / kRate);
        }
        return 20 * std::log10(std::max(2 * std::hypot(re, im) / (0.5 * n), 1e-12));
    }
    static constexpr double kRate = 48000;
    static constexpr double kHz = 1031.25;
    audio::NotificationHub hub;
    audio::LoopbackSoundSystem system;
    std::unique_ptr<audio::OutputDevice> output;
    std::unique_ptr<audio::CaptureDevice> input;
};

class LoopbackLevels : public ::testing::Test {
  protected:
    void SetUp() override {
        device = LoopbackSoundCard::MixerDevice();
        master = device->Find("Playback", "Master", "Master Volume");
        mute = device->Find("Playback", "Master", "Master Mute");
        capture = device->Find("Capture", "Capture", "Capture Volume");
    }
    void TearDown() override {
        device->Write(master, {65535, 65535});
        device->Write(mute, {0, 0});
        device->Write(capture, {65535, 65535});
    }
    std::shared_ptr<mixer::MemoryMixerDevice> device;
    mixer::MixerIndexes master, mute, capture;
    CardLoop loop;
};

TEST_F(LoopbackLevels, MixerMasterAndMuteActOnWhatThePlayPlays) {
    EXPECT_NEAR(loop.CapturedDb(), -6.02, 0.02);  // unity: the card starts at 100 %
    device->Write(master, {32768, 65535});
    EXPECT_NEAR(loop.CapturedDb(0), -12.04, 0.02);
    EXPECT_NEAR(loop.CapturedDb(1), -6.02, 0.02);
    device->Write(mute, {1, 1});
    EXPECT_LT(loop.CapturedDb(), -100.0);  // only the noise floor is left
}

TEST_F(LoopbackLevels, MixerCaptureLevelActsOnWhatTheCardCaptures) {
    device->Write(capture, {16384, 16384});
    EXPECT_NEAR(loop.CapturedDb(), -6.02 - 12.04, 0.02);
    // The program's mixer controls reach it by the device's name.
    mixer::MemoryMixer input({device});
    input.SelectDevice(0);
    EXPECT_EQ(input.DeviceName(), "Built-in Loopback Card");
    input.SelectByIndexes(capture);
    input.SetValue(65535, 0);
    input.SetValue(65535, 1);
    input.Apply();
    EXPECT_NEAR(loop.CapturedDb(), -6.02, 0.02);
}

TEST_F(LoopbackLevels, EndpointLibraryLevelsActOnTheCardAndAreGivenBackAtClose) {
    EndpointRig rig;
    rig.Open(true);
    std::int32_t status = 0;
    const double full = loop.CapturedDb();
    rig.levels.SetMasterVolume(50, status);
    ASSERT_EQ(status, 0);
    const double half = loop.CapturedDb();
    EXPECT_LT(half, full - 3.0);
    rig.levels.SetMicRecordVolume(50, status);
    EXPECT_LT(loop.CapturedDb(), half - 3.0);
    rig.levels.SetMasterMute(1, status);
    EXPECT_LT(loop.CapturedDb(), -100.0);
    rig.library.CloseSoundCard();  // the library gives the card back its levels
    EXPECT_NEAR(loop.CapturedDb(), full, 0.02);
}

}  // namespace
}  // namespace qm::levels::test
