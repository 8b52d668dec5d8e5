#include "endpointlib/LoopbackCard.h"

namespace tarvi {
namespace {

// Ranges that top at 0 dB, so the percent scale's write-back restores every level exactly.
constexpr DbRange kEndpointRange{-96.0f, 0.0f, 0.5f};
constexpr DbRange kMonitorRange{-46.5f, 0.0f, 1.5f};
constexpr DbRange kToneRange{-12.0f, 12.0f, 1.5f};

}  // namespace

LoopbackCard::LoopbackCard()
    : outputVolume_(std::make_shared<MemoryEndpointVolume>(2, kEndpointRange, 0.0f)),
      inputVolume_(std::make_shared<MemoryEndpointVolume>(2, kEndpointRange, 0.0f)) {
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
    layout_.inputs = {line, mic};
    layout_.noMonitor = std::make_shared<MemorySwitchControl>(true);
}

}  // namespace tarvi
