#pragma once
// The sound systems that the contract tests hold to one set of rules: the built-in card on
// its real-time clock, and the backend over a sound server of the test's own (a PulseAudio
// daemon or a PipeWire session, the kind of the server the test is registered for). Each
// names an output and the input that hears it, and a device it can take away while in use.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "PrivatePulseServer.h"
#include "audio/LoopbackSoundSystem.h"
#include "audio/PulseSoundSystem.h"
#include "common/DeviceGuid.h"

namespace qm::testing {

enum class BackendKind { kBuiltInCard, kSoundServer };

inline const char* BackendName(BackendKind kind) {
    return kind == BackendKind::kBuiltInCard ? "BuiltInCard" : "SoundServer";
}
inline void PrintTo(BackendKind kind, std::ostream* out) {
    *out << BackendName(kind);
}

class SoundBackend {
  public:
    virtual ~SoundBackend() = default;
    virtual audio::SoundSystem& System() = 0;
    // An output and the input that captures what it plays.
    virtual std::string OutputGuid() const = 0;
    virtual std::string InputGuid() const = 0;
    // A second output that RemoveDevice takes away (with its monitor); empty where no device
    // can go away.
    virtual std::string RemovableOutputGuid() { return {}; }
    virtual void RemoveDevice() {}
    // Why the backend cannot run here; empty when it can.
    virtual std::string Unavailable() const { return {}; }

    // Delivers the notifications posted until `done` or `seconds`; whether `done` came true.
    template <typename Done>
    bool RunUntil(Done done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            hub.DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Lets `seconds` pass, delivering the notifications meanwhile.
    void RunFor(double seconds) {
        RunUntil([] { return false; }, seconds);
    }

    audio::NotificationHub hub;
};

// The card with a model that changes no sample: what it plays comes back exactly.
class CardBackend : public SoundBackend {
  public:
    CardBackend()
        : system_(hub, audio::LoopbackClock::kRealTime,
                  audio::LoopbackModel{0.0, -400.0, -400.0, -400.0, 0.0, 0.0, 0.0}) {}
    audio::SoundSystem& System() override { return system_; }
    std::string OutputGuid() const override { return DeviceGuid(kLoopbackOutputName); }
    std::string InputGuid() const override { return DeviceGuid(kLoopbackInputName); }

  private:
    audio::LoopbackSoundSystem system_;
};

class ServerBackend : public SoundBackend {
  public:
    ServerBackend() {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            return;
        }
        server_ = std::make_unique<PrivatePulseServer>("qm_contract");
        if (server_->running()) {
            system_ = std::make_unique<audio::PulseSoundSystem>(hub, audio::LoopbackClock::kVirtual,
                                                                audio::LoopbackModel{}, server_->server());
        }
    }
    ~ServerBackend() override {
        system_.reset();  // before its server
    }
    std::string Unavailable() const override {
        if (server_ == nullptr) {
            return "PULSE_SERVER unset: no test sound server (scripts/pulse-session.sh)";
        }
        return system_ == nullptr ? "the test's own sound server did not start" : "";
    }
    audio::SoundSystem& System() override { return *system_; }
    std::string OutputGuid() const override { return DeviceGuid(server_->sink()); }
    std::string InputGuid() const override { return DeviceGuid(server_->monitor()); }
    std::string RemovableOutputGuid() override {
        module_ = server_->Pactl("load-module module-null-sink sink_name=qm_contract_gone");
        return module_.empty() ? std::string() : DeviceGuid("qm_contract_gone");
    }
    void RemoveDevice() override { server_->Pactl("unload-module " + module_); }

  private:
    std::unique_ptr<PrivatePulseServer> server_;
    std::unique_ptr<audio::PulseSoundSystem> system_;
    std::string module_;
};

inline std::unique_ptr<SoundBackend> MakeBackend(BackendKind kind) {
    if (kind == BackendKind::kBuiltInCard) {
        return std::make_unique<CardBackend>();
    }
    return std::make_unique<ServerBackend>();
}

}  // namespace qm::testing
