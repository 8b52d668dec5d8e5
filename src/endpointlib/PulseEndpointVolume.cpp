/*
 * Presents the volume of one named sink or source in dB. No level is cached: reads ask the server
 * for the device, and level changes read its current volumes, alter them and send the full set
 * back. A device that has disappeared or a server that does not answer thus shows up as kFail on
 * the call itself, and changes made by other programs are seen at the next read.
 */
#include "endpointlib/PulseEndpointVolume.h"

#include <pulse/volume.h>

#include <algorithm>

#include "endpointlib/PulseConnection.h"

namespace tarvi {
namespace {

constexpr float kBottomDb = -96.0f;
constexpr float kTopDb = 0.0f;
constexpr float kStepDb = 0.5f;
// Highest level a set accepts. It lies above the reported top of 0 dB, so an amplified device's
// level can be written back.
constexpr float kLimitDb = 11.0f;

// A NaN fails both comparisons and is refused.
bool Settable(float db) {
    return db >= kBottomDb && db <= kLimitDb;
}

}  // namespace

PulseEndpointVolume::PulseEndpointVolume(std::shared_ptr<PulseConnection> connection, bool isSource,
                                         std::string name)
    : connection_(std::move(connection)), isSource_(isSource), name_(std::move(name)) {}

float PulseEndpointVolume::VolumeToDb(std::uint32_t volume) {
    // Zero volume has no finite dB value, so it is shown as the bottom of the range. Very quiet
    // volumes are raised to the same bottom below.
    if (volume == PA_VOLUME_MUTED) {
        return kBottomDb;
    }
    return std::max(kBottomDb, static_cast<float>(pa_sw_volume_to_dB(volume)));
}

std::uint32_t PulseEndpointVolume::DbToVolume(float db) {
    // The counterpart of VolumeToDb: the bottom level means full silence, not merely -96 dB.
    if (db <= kBottomDb) {
        return PA_VOLUME_MUTED;
    }
    return pa_sw_volume_from_dB(static_cast<double>(db));
}

Result PulseEndpointVolume::GetChannelCount(std::uint32_t& count) {
    PulseDeviceInfo info;
    if (!connection_->GetDevice(isSource_, name_, info)) {
        return kFail;
    }
    count = static_cast<std::uint32_t>(info.volume.size());
    return kOk;
}

Result PulseEndpointVolume::GetVolumeRange(float& minDb, float& maxDb, float& stepDb) {
    minDb = kBottomDb;
    maxDb = kTopDb;
    stepDb = kStepDb;
    return kOk;
}

Result PulseEndpointVolume::GetMasterLevel(float& db) {
    PulseDeviceInfo info;
    // The empty test guards the dereference of max_element.
    if (!connection_->GetDevice(isSource_, name_, info) || info.volume.empty()) {
        return kFail;
    }
    db = VolumeToDb(*std::max_element(info.volume.begin(), info.volume.end()));
    return kOk;
}

Result PulseEndpointVolume::SetMasterLevel(float db) {
    if (!Settable(db)) {
        return kInvalidArgument;
    }
    PulseDeviceInfo info;
    if (!connection_->GetDevice(isSource_, name_, info) || info.volume.empty()) {
        return kFail;
    }
    const std::uint64_t target = DbToVolume(db);
    const std::uint64_t loudest = *std::max_element(info.volume.begin(), info.volume.end());
    for (std::uint32_t& v : info.volume) {
        // Scales all channels by one factor, rounded to nearest, which keeps their balance. With
        // 40000 and 20000, setting 0 dB (65536) gives 65536 and 32768. The product needs 64 bits,
        // as 65536 * 65536 already overflows 32. If all channels are silent there is no ratio to
        // keep, so each gets the target; setting the bottom level therefore loses the balance.
        v = static_cast<std::uint32_t>(loudest == 0 ? target : (v * target + loudest / 2) / loudest);
    }
    return connection_->SetVolume(isSource_, name_, info.volume) ? kOk : kFail;
}

Result PulseEndpointVolume::GetChannelLevel(std::uint32_t channel, float& db) {
    PulseDeviceInfo info;
    if (!connection_->GetDevice(isSource_, name_, info)) {
        return kFail;
    }
    if (channel >= info.volume.size()) {
        return kInvalidArgument;
    }
    db = VolumeToDb(info.volume[channel]);
    return kOk;
}

Result PulseEndpointVolume::SetChannelLevel(std::uint32_t channel, float db) {
    if (!Settable(db)) {
        return kInvalidArgument;
    }
    PulseDeviceInfo info;
    if (!connection_->GetDevice(isSource_, name_, info)) {
        return kFail;
    }
    // Can be checked only after the query, because the channel count comes from the server; a
    // missing device thus gives kFail whatever the channel.
    if (channel >= info.volume.size()) {
        return kInvalidArgument;
    }
    // The server call takes a volume for the whole device, so the other channels go back as just
    // read.
    info.volume[channel] = DbToVolume(db);
    return connection_->SetVolume(isSource_, name_, info.volume) ? kOk : kFail;
}

Result PulseEndpointVolume::GetMute(bool& muted) {
    PulseDeviceInfo info;
    if (!connection_->GetDevice(isSource_, name_, info)) {
        return kFail;
    }
    muted = info.muted;
    return kOk;
}

Result PulseEndpointVolume::SetMute(bool muted) {
    return connection_->SetMute(isSource_, name_, muted) ? kOk : kFail;
}

}  // namespace tarvi
