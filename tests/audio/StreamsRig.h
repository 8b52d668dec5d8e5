/*
 * Sets up AudioStreams ready for a test, which then moves the card's clock by hand, block by
 * block. StreamsRig owns the parts and passes them to AudioStreams; what the streams ask of their
 * window comes back to RigHost, which notes it or hands it to the real engine and handler.
 * Notifications wait in the shared hub until Block or DoEvents dispatches them, so nothing is
 * handled behind the test's back. StartUp comes first, then Block as often as capture blocks are
 * wanted. The sample rate lives in the rig and the host reads it through a pointer.
 */
#pragma once
// The audio streams with every collaborator real or plain: the built-in card on a virtual
// clock, the real engine and capture handler, an error log in a temporary folder, recorded
// messages, an in-memory mixer and a host that records how the program would end.

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestDoubles.h"
#include "audio/AudioStreams.h"
#include "audio/LoopbackSoundSystem.h"
#include "audio/NotificationHub.h"
#include "audio/PulseSoundSystem.h"
#include "engine/CaptureHandler.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "errorlog/ErrorLog.h"
#include "generator/ToneGenerator.h"
#include "mixer/MixerControl.h"

namespace qm::testing {

// A mixer with named devices only; the level operations are not part of these tests.
class NamedDevicesMixer : public mixer::MixerControl {
  public:
    explicit NamedDevicesMixer(std::vector<std::string> names = {}) : names(std::move(names)) {}
    std::int32_t DeviceCount() override { return static_cast<std::int32_t>(names.size()); }
    void SelectDevice(std::int32_t index) override { selected = index; }
    // Indexes count from 0. With no names, or a selection outside the list, at throws
    // std::out_of_range.
    std::string DeviceName() override { return names.at(static_cast<std::size_t>(selected)); }
    // Calls for lines, controls and levels throw, so a test that strays into them meets a
    // MixerError and not an invented value.
    std::int32_t LineCount() override { throw mixer::MixerError("not in this mixer"); }
    void SelectLine(std::int32_t) override { throw mixer::MixerError("not in this mixer"); }
    std::int32_t ControlCount() override { throw mixer::MixerError("not in this mixer"); }
    void SelectControl(std::int32_t) override { throw mixer::MixerError("not in this mixer"); }
    void SelectByIndexes(const mixer::MixerIndexes&) override {
        throw mixer::MixerError("not in this mixer");
    }
    std::string ControlName() override { throw mixer::MixerError("not in this mixer"); }
    mixer::MixerIndexes SearchByKind(mixer::MixerKind) override {
        throw mixer::MixerError("not in this mixer");
    }
    std::int32_t GetValue(std::int32_t) override { throw mixer::MixerError("not in this mixer"); }
    void SetValue(std::int32_t, std::int32_t) override { throw mixer::MixerError("not in this mixer"); }
    void Apply() override { throw mixer::MixerError("not in this mixer"); }
    void SetRecordSource(std::int32_t) override { throw mixer::MixerError("not in this mixer"); }
    std::string TakeSnapshot() override { throw mixer::MixerError("not in this mixer"); }
    void ApplySnapshot(const std::string&) override { throw mixer::MixerError("not in this mixer"); }
    std::vector<std::string> names;
    std::int32_t selected = 0;
};

class RigHost : public audio::StreamHost {
  public:
    // The members are built in the order they are declared: controls and generator, then the
    // engine that takes them, then the handler that takes the engine. Keep that order. The 5 holds
    // until StreamsRig sets the version of its own.
    RigHost() : engine(controls, generator), handler(engine, 5) {}
    void ShowStreamCaptions(const audio::StreamCaptions& captions) override {
        lblInput = captions.input;
        lblOutput = captions.output;
        lblSampleRate = captions.sampleRate;
        lblSampleFormat = captions.sampleFormat;
    }
    void SetFrequencySlidersMaximum(std::int32_t hz) override { sliderMaximum = hz; }
    void SetWaitCursor(bool wait) override { waitCursor = wait; }
    // Dispatches what has been posted, as a window's message loop would, so code that waits by
    // calling DoEvents sees its notifications arrive.
    void DoEvents() override {
        ++doEvents;
        if (hub != nullptr) {
            hub->DispatchPending();
        }
    }
    // Reads the rate at the moment of the call, so sampleRate must be set by then; StreamsRig does
    // so in its constructor.
    void SetupFilter(std::int32_t low, std::int32_t high) override {
        filterCalls.push_back({low, high});
        engine.SetupFilter(low, high, *sampleRate);
    }
    void ResetPlayRing() override { handler.ResetPlayRing(); }
    // Passes the buffers and their handles on together, so the handler does not match new events
    // against old buffers. The pointers are borrowed.
    void UseBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb,
                    const std::array<audio::EventHandle, 4>& handles) override {
        handler.SetBuffers(dscb, dsb);
        handler.SetEventHandles(handles);
    }
    void UnloadMainWindow() override { ++unloaded; }
    // Notes the code and returns, so the caller runs on after the end; this is why StartUp asks
    // ended() after each step.
    void EndProcess(int exitCode) override { endedWith = exitCode; }

    engine::PlainMeterControls controls;
    generator::ToneGenerator generator;
    engine::MeterEngine engine;
    engine::CaptureHandler handler;
    audio::NotificationHub* hub = nullptr;
    const std::int32_t* sampleRate = nullptr;
    std::string lblInput, lblOutput, lblSampleRate, lblSampleFormat;
    std::int32_t sliderMaximum = 0;
    bool waitCursor = false;
    int doEvents = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> filterCalls;
    int unloaded = 0;
    // Empty until EndProcess is called, which keeps an exit code of 0 apart from no ending.
    std::optional<int> endedWith;
};

struct StreamsRig {
    // `pulseServer` not empty: the streams run over that sound server (its devices and the
    // built-in card) instead of the built-in card alone.
    explicit StreamsRig(std::int32_t osMajorVersion = 5, std::int32_t rate = 44100,
                        std::string endpointFolder = "/nonexistent-qm-folder",
                        const std::string& pulseServer = {})
        : system(hub, audio::LoopbackClock::kVirtual),
          pulseSystem(!pulseServer.empty()
                          ? std::make_unique<audio::PulseSoundSystem>(hub, audio::LoopbackClock::kVirtual,
                                                                      audio::LoopbackModel{}, pulseServer)
                          : nullptr),
          errorLog(settings, Active(), window, desktop.path().toStdString()),
          endpoint(std::move(endpointFolder)),
          sampleRate(rate) {
        // The host points into the rig, so a rig must stay where it was built. Both pointers are
        // set before AudioStreams is made, as it may call the host.
        host.hub = &hub;
        host.sampleRate = &sampleRate;
        host.handler.SetOsMajorVersion(osMajorVersion);
        streams = std::make_unique<audio::AudioStreams>(
            audio::AudioStreamsParts{Active(), settings, inputMixer, outputMixer, messages, errorLog,
                                     endpoint, host, host.handler},
            osMajorVersion, rate);
    }
    void SetRate(std::int32_t rate) {
        // The shared rate changes first, so a SetupFilter that comes back from SetSampleRate
        // already works with the new one.
        sampleRate = rate;
        streams->SetSampleRate(rate);
    }
    // The start-up order of the main window.
    bool StartUp() {
        const bool ok = streams->CreateDevices();
        if (streams->ended()) {
            return false;
        }
        streams->SetEvents();
        if (streams->ended()) {
            return false;
        }
        // The upper edge stays 100 Hz below half the sample rate: 44100 / 2 - 100 = 21950.
        host.SetupFilter(25, sampleRate / 2 - 100);
        host.handler.ResetPlayRing();
        // Without a capture buffer nothing is started, and the result is still that of
        // CreateDevices.
        if (streams->dscb() != nullptr) {
            streams->dscb()->Start(1);
        }
        return ok;
    }
    // One capture block on the card's clock, with its notification handled.
    void Block() {
        // 2048 frames are one chunk of the capture buffer. The dispatch has to follow, since the
        // notification is posted as the card passes the frames.
        system.Card().Advance(2048);
        hub.DispatchPending();
    }
    audio::SoundSystem& Active() {
        // The cast gives both branches the common base type. The constructor calls this while
        // building errorLog, so system and pulseSystem have to be declared before it.
        return pulseSystem != nullptr ? static_cast<audio::SoundSystem&>(*pulseSystem) : system;
    }
    std::string Log() const;
    int Reports() const;

    QTemporaryDir desktop;
    MemorySettingsStore settings;
    RecordingMessages messages;
    RecordedFatalWindow window;
    audio::NotificationHub hub;
    audio::LoopbackSoundSystem system;
    std::unique_ptr<audio::PulseSoundSystem> pulseSystem;
    errorlog::ErrorLog errorLog;
    NamedDevicesMixer inputMixer;
    NamedDevicesMixer outputMixer;
    audio::DlopenEndpointLibraryLoader endpoint;
    RigHost host;
    std::int32_t sampleRate;
    // Declared last and so destroyed first, while the parts it works with still exist.
    std::unique_ptr<audio::AudioStreams> streams;
};

}  // namespace qm::testing
