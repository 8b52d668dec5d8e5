#pragma once
// The built-in loopback card's levels, one block per process: the levels of its two faces
// (the endpoint library's loopback endpoints, in dB, and its mixer device, in mixer units
// 0..65535) that its clock applies, the output's to what it plays and the input's to what it
// captures. The program owns the block (the symbol kLoopbackLevelsSymbol, exported by the
// executable); the endpoint library, loaded into the same process, finds it by that name and
// writes its endpoint levels there. Atomics, so the card's clock thread reads what the
// window's thread wrote without a lock; safe to read from a real-time thread.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace qm {

inline constexpr const char* kLoopbackLevelsSymbol = "qm_loopback_levels";

struct LoopbackLevels {
    static constexpr std::uint32_t kMagic = 0x514D4C31;  // "QML1": this layout
    std::uint32_t magic = kMagic;

    // The endpoint library's output and input endpoints, per channel, dB (0 = unity).
    std::array<std::atomic<float>, 2> playDb{};
    std::atomic<bool> playMuted{false};
    std::array<std::atomic<float>, 2> recordDb{};
    // The mixer device's master and capture levels, per channel, 0..65535 (65535 = unity).
    std::array<std::atomic<std::int32_t>, 2> mixerPlay{65535, 65535};
    std::array<std::atomic<bool>, 2> mixerPlayMuted{};
    std::array<std::atomic<std::int32_t>, 2> mixerRecord{65535, 65535};

    // Amplitude factors of channel `ch`.
    double PlayGain(int ch) const {
        if (playMuted.load(std::memory_order_relaxed) || mixerPlayMuted[ch].load(std::memory_order_relaxed)) {
            return 0.0;
        }
        return Factor(playDb[ch].load(std::memory_order_relaxed),
                      mixerPlay[ch].load(std::memory_order_relaxed));
    }
    double RecordGain(int ch) const {
        return Factor(recordDb[ch].load(std::memory_order_relaxed),
                      mixerRecord[ch].load(std::memory_order_relaxed));
    }

  private:
    // Exact 1 at unity, so that an untouched card passes samples unchanged.
    static double Factor(float db, std::int32_t mixer) {
        const double endpoint = db == 0.0f ? 1.0 : std::pow(10.0, db / 20.0);
        return mixer >= 65535 ? endpoint : endpoint * (mixer <= 0 ? 0.0 : mixer / 65535.0);
    }
};

}  // namespace qm
