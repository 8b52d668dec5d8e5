/*
 * Builds the loopback card's fixed controls in memory and passes its endpoint levels on to a level
 * block that the rest of the process can read. A set is applied to the endpoint's own memory
 * first, then the resulting levels are copied to the block, which is not read back here. The block
 * is chosen once, when the first endpoint volume is constructed. Tone and monitoring controls stay
 * in memory and do not reach it.
 */
#include "endpointlib/LoopbackCard.h"

#include <dlfcn.h>

namespace tarvi {
namespace {

// The loading program's level block; a block of the library's own when there is none (the
// library used by another program), so that the card behaves the same either way.
qm::LoopbackLevels& ProcessLevels() {
    // Declared ahead of `found`, whose initializer may take its address. Both are initialized
    // once, so the chosen block stays the same for the rest of the process.
    static qm::LoopbackLevels own;
    static qm::LoopbackLevels* const found = [] {
        // Looks the symbol up in the global scope; one of the same name without the expected magic
        // is passed over in favour of `own`.
        auto* block = static_cast<qm::LoopbackLevels*>(dlsym(RTLD_DEFAULT, qm::kLoopbackLevelsSymbol));
        return block != nullptr && block->magic == qm::LoopbackLevels::kMagic ? block : &own;
    }();
    return *found;
}

// An endpoint volume in memory whose every change is written to the level block too.
class BlockedEndpointVolume final : public EndpointVolume {
  public:
    // Mirroring here puts the starting 0 dB into the block before the first set.
    BlockedEndpointVolume(DbRange range, bool output) : memory_(2, range, 0.0f), output_(output) { Mirror(); }
    Result GetChannelCount(std::uint32_t& count) override { return memory_.GetChannelCount(count); }
    Result GetVolumeRange(float& minDb, float& maxDb, float& stepDb) override {
        return memory_.GetVolumeRange(minDb, maxDb, stepDb);
    }
    Result GetMasterLevel(float& db) override { return memory_.GetMasterLevel(db); }
    Result SetMasterLevel(float db) override { return Mirrored(memory_.SetMasterLevel(db)); }
    Result GetChannelLevel(std::uint32_t channel, float& db) override {
        return memory_.GetChannelLevel(channel, db);
    }
    Result SetChannelLevel(std::uint32_t channel, float db) override {
        return Mirrored(memory_.SetChannelLevel(channel, db));
    }
    Result GetMute(bool& muted) override { return memory_.GetMute(muted); }
    Result SetMute(bool muted) override { return Mirrored(memory_.SetMute(muted)); }

  private:
    // The argument is evaluated before this body runs, so Mirror already sees the new level. After
    // a refused set it just writes the old values again.
    Result Mirrored(Result r) {
        Mirror();
        return r;
    }
    void Mirror() {
        qm::LoopbackLevels& levels = ProcessLevels();
        // Output and input fill different arrays, so neither overwrites the other. The stores are
        // relaxed and separate: a reader may briefly see a new left level beside an old right one.
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            float db = 0.0f;
            memory_.GetChannelLevel(ch, db);
            (output_ ? levels.playDb : levels.recordDb)[ch].store(db, std::memory_order_relaxed);
        }
        if (output_) {
            bool muted = false;
            memory_.GetMute(muted);
            levels.playMuted.store(muted, std::memory_order_relaxed);
        }
    }

    MemoryEndpointVolume memory_;
    bool output_;
};

// Ranges that top at 0 dB, so the percent scale's write-back restores every level exactly.
constexpr DbRange kEndpointRange{-96.0f, 0.0f, 0.5f};
// 31 steps of 1.5 dB; the initial -12 dB lies on step 23 from the bottom.
constexpr DbRange kMonitorRange{-46.5f, 0.0f, 1.5f};
constexpr DbRange kToneRange{-12.0f, 12.0f, 1.5f};

}  // namespace

LoopbackCard::LoopbackCard()
    : outputVolume_(std::make_shared<BlockedEndpointVolume>(kEndpointRange, true)),
      inputVolume_(std::make_shared<BlockedEndpointVolume>(kEndpointRange, false)) {
    layout_.bass = std::make_shared<MemoryLevelControl>(2, kToneRange, 0.0f);
    layout_.treble = std::make_shared<MemoryLevelControl>(2, kToneRange, 0.0f);
    layout_.midrange = std::make_shared<MemoryLevelControl>(2, kToneRange, 0.0f);

    CardInput line;
    line.name = u"Line";
    line.playbackVolume = std::make_shared<MemoryLevelControl>(2, kMonitorRange, -12.0f);
    line.playbackMute = std::make_shared<MemorySwitchControl>(true);
    CardInput mic;
    mic.name = u"Mic";
    mic.isMicrophone = true;
    mic.playbackVolume = std::make_shared<MemoryLevelControl>(2, kMonitorRange, -12.0f);
    mic.playbackMute = std::make_shared<MemorySwitchControl>(true);
    mic.boost = std::make_shared<MemorySwitchControl>(false);
    // The list holds copies of both structs, but the copies point to the same control objects.
    layout_.inputs = {line, mic};
    layout_.noMonitor = std::make_shared<MemorySwitchControl>(true);
}

}  // namespace tarvi
