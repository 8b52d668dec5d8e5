#pragma once
// The generator session on its own, for the tests: a page without widgets that keeps what it
// is shown, the session with its generator and arbiter, and the measures of rendered output.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "session/GeneratorSession.h"

namespace qm::session::test {

using measure::ToneRequest;

// A page without widgets: it keeps what it is shown and a memory of stored signals.
class RecordingView : public GeneratorView {
  public:
    void ShowTones(const std::vector<ToneRequest>& tones, bool playing) override {
        shownTones = tones;
        shownPlaying = playing;
    }
    void ShowMemory(const std::vector<std::int32_t>& entries, bool playing) override {
        shownEntries = entries;
        shownPlaying = playing;
    }
    void ShowTwoTone(const generator::ImdTones& tones) override {
        shownPair = tones;
        shownPlaying = true;
    }
    void ShowStopped() override { shownPlaying = false; }
    void ShowLevel(std::int32_t centiDb) override { level = centiDb; }
    void ShowDither(bool on) override { dither = on; }
    void ShowMeterBins(bool on) override { meterBins = on; }
    ToneRequest CurrentSignal() const override { return current; }
    std::vector<StoredSignal> MemoryEntries() const override { return entries; }
    void ClearMemory() override { entries.clear(); }

    std::vector<ToneRequest> shownTones;
    std::vector<std::int32_t> shownEntries;
    std::optional<generator::ImdTones> shownPair;
    bool shownPlaying = false;
    std::int32_t level = 0;
    bool dither = false;
    bool meterBins = false;
    ToneRequest current;
    std::vector<StoredSignal> entries;
};

inline ToneRequest Tone(double startHz, std::int32_t sweepMs = 0, double endHz = 0.0) {
    ToneRequest tone;
    tone.startHz = startHz;
    tone.endHz = sweepMs != 0 ? endHz : startHz;
    tone.sweepMs = sweepMs;
    return tone;
}

inline measure::GeneratorRequest Running(bool on) {
    measure::GeneratorRequest request;
    request.running = on;
    return request;
}

inline measure::GeneratorRequest Playing(std::vector<ToneRequest> tones) {
    measure::GeneratorRequest request;
    request.tones = std::move(tones);
    request.running = true;
    return request;
}

struct Rig {
    generator::ToneGenerator generator;
    InstrumentArbiter arbiter;
    RecordingView view;
    GeneratorSession session{generator, arbiter};
    std::int32_t outputChanges = 0;
    Rig() {
        session.SetView(&view);
        session.SetOutputChanged([this] { ++outputChanges; });
    }

    // `frames` of the generator's output, left channel.
    std::vector<double> Render(std::int32_t frames) {
        std::vector<double> left(static_cast<std::size_t>(frames), 0.0);
        std::vector<double> right(left.size(), 0.0);
        for (std::int32_t at = 0; at < frames; at += 2048) {
            const std::int32_t count = std::min(2048, frames - at);
            generator.AddGeneratorTones(right.data() + at, left.data() + at, count);
        }
        return left;
    }
};

// The frequency of a sine from its rising zero crossings, each placed between its two samples
// by linear interpolation: periods counted over the time between the first and the last.
inline double RisingCrossingFrequency(const std::vector<double>& samples, double sampleRate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0 && samples[i] >= 0.0) {
            const double t = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    return (crossings - 1) * sampleRate / (last - first);
}

}  // namespace qm::session::test
