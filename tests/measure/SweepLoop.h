#pragma once
// The program's block path closed through the built-in card on a virtual clock: the
// generator's tones leave through the engine's output and the play buffer, pass the card's
// device under test and come back as captured blocks, which the sweep measures. The
// generator plays what the sweep asks, as the window does.

#include <cmath>
#include <memory>

#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "engine/CaptureHandler.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"
#include "measure/SweepRun.h"

namespace qm::measure::testing {

class SweepLoop : public SweepSignal {
  public:
    explicit SweepLoop(const audio::LoopbackModel& model, std::int32_t rate = 48000,
                       SampleFormat format = SampleFormat::kInt16)
        : system(hub, audio::LoopbackClock::kVirtual, model), rate(rate) {
        using namespace audio;
        output = system.DirectSoundCreate(DeviceGuid(kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
        capture = input->CreateCaptureBuffer(MakeBufferDesc(0, engine::kCaptureBufferBytes, rate, format));
        play = output->CreateSoundBuffer(MakeBufferDesc(DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2,
                                                        engine::kPlayBufferBytes, rate, format));
        std::array<EventHandle, 4> handles{};
        NotifyPosition positions[4];
        for (int i = 0; i < 4; ++i) {
            handles[i] = system.CreateEvent(handler);
            positions[i] = {(i + 1) * engine::kBlockBytes - 1, handles[i]};
        }
        capture->SetNotificationPositions(4, positions);
        handler.SetBuffers(capture.get(), play.get());
        handler.SetEventHandles(handles);
        engine.SetupFilter(25, rate / 2 - 100, rate);
        generator.sampleRate = rate;
        capture->Start(1);
    }

    // Runs the card until the sweep ends or `maxBlocks` blocks have passed; the blocks run.
    std::int32_t Run(SweepRun& sweep, std::int32_t maxBlocks = 4000) {
        std::int32_t blocks = 0;
        sweep.Start();
        while (sweep.running() && blocks < maxBlocks) {
            system.Card().Advance(engine::kBlockFrames);
            hub.DispatchPending();
            sweep.OnBlock(handler.inSamples().data());
            ++blocks;
        }
        return blocks;
    }

    void PlayTone(const SweepPoint& point) override {
        auto& r = generator.tones[0];
        r.waveType = 0;
        r.sweeping = false;
        r.frequency = r.startFrequency = r.sweepFrequency = point.frequencyHz;
        r.preparedFrequency = 0;
        generator.toneCount = 1;
        generator.PrepareTones();
        generator.generatorRunning = true;
        SetLevel(point);
        ++tonesPlayed;
    }
    void PlayPair(const SweepPoint& point, const generator::ImdTones& tones) override {
        generator::SetImdTones(generator, tones);
        generator.PrepareTones();
        generator.generatorRunning = true;
        SetLevel(point);
        ++pairsPlayed;
    }
    void SetLevel(const SweepPoint& point) {
        play->SetVolume(static_cast<std::int32_t>(std::lround((point.levelDbfs - kMaxToneDbfs) * 100.0)));
    }
    void EndSweep() override {
        generator.generatorRunning = false;
        ++sweepsEnded;
    }

    audio::NotificationHub hub;
    audio::LoopbackSoundSystem system;
    std::int32_t rate;
    engine::PlainMeterControls controls;  // the meter's output muted
    generator::ToneGenerator generator;
    engine::MeterEngine engine{controls, generator};
    engine::CaptureHandler handler{engine, 6};
    std::unique_ptr<audio::OutputDevice> output;
    std::unique_ptr<audio::CaptureDevice> input;
    std::unique_ptr<audio::CaptureBuffer> capture;
    std::unique_ptr<audio::PlayBuffer> play;
    int tonesPlayed = 0;
    int pairsPlayed = 0;
    int sweepsEnded = 0;
};

}  // namespace qm::measure::testing
