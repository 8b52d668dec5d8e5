#pragma once
// A 1-based device list held as a table, and the checks of a buffer description that both
// backends apply.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/SoundSystem.h"

namespace qm::audio {

struct DeviceEntry {
    std::string guid;         // brace-enclosed GUID text
    std::string description;  // shown to the user
    std::string name;         // the backend's own stable device name
};

class DeviceTable : public DeviceList {
  public:
    explicit DeviceTable(std::vector<DeviceEntry> entries) : entries_(std::move(entries)) {}
    std::int32_t GetCount() const override { return static_cast<std::int32_t>(entries_.size()); }
    // Index 1..count; others throw SoundError DSERR_INVALIDPARAM.
    std::string GetGuid(std::int32_t index) const override { return At(index).guid; }
    std::string GetDescription(std::int32_t index) const override { return At(index).description; }
    std::string GetName(std::int32_t index) const override { return At(index).name; }
    const std::vector<DeviceEntry>& Entries() const { return entries_; }

  private:
    const DeviceEntry& At(std::int32_t index) const;
    std::vector<DeviceEntry> entries_;
};

// Throws SoundError unless `desc` is 16-bit stereo linear PCM at a rate of 4000..192000 Hz
// with a consistent block alignment and byte rate (DSERR_BADFORMAT), and a size of a whole
// number of frames from 4096 to 1 MiB (DSERR_INVALIDPARAM).
void CheckBufferDesc(const BufferDesc& desc);

// Descriptions of the lists' entry 1, the system's default devices.
inline constexpr const char* kDefaultOutputDescription = "Default Output Device";
inline constexpr const char* kDefaultInputDescription = "Default Input Device";

}  // namespace qm::audio
