#include "levels/EndpointLevels.h"

#include <dlfcn.h>

namespace qm::levels {
namespace {

constexpr std::int32_t kNotOpen = 3;

template <typename F>
void Bind(void* handle, const char* name, F& function) {
    function = handle == nullptr ? nullptr : reinterpret_cast<F>(dlsym(handle, name));
}

template <typename F, typename... Args>
std::int32_t Call(F function, std::int32_t& status, Args... args) {
    if (function == nullptr) {
        status = kNotOpen;
        return 0;
    }
    return function(args..., &status);
}

double CallDb(std::int32_t (*function)(double*, std::int32_t*), std::int32_t& status) {
    double db = 0.0;
    if (function == nullptr) {
        status = kNotOpen;
        return 0.0;
    }
    function(&db, &status);
    return status == 0 ? db : 0.0;
}

}  // namespace

EndpointLevels::EndpointLevels(void* handle) {
    Bind(handle, "GetMasterVolume", getMasterVolume_);
    Bind(handle, "SetMasterVolume", setMasterVolume_);
    Bind(handle, "GetMasterMute", getMasterMute_);
    Bind(handle, "SetMasterMute", setMasterMute_);
    Bind(handle, "GetLinePlayBack", getLinePlayBack_);
    Bind(handle, "SetLinePlayBack", setLinePlayBack_);
    Bind(handle, "GetLinePlayBackMute", getLinePlayBackMute_);
    Bind(handle, "SetLinePlayBackMute", setLinePlayBackMute_);
    Bind(handle, "GetMicPlayBack", getMicPlayBack_);
    Bind(handle, "SetMicPlayBack", setMicPlayBack_);
    Bind(handle, "GetMicPlayBackMute", getMicPlayBackMute_);
    Bind(handle, "SetMicPlayBackMute", setMicPlayBackMute_);
    Bind(handle, "GetMicBoost", getMicBoost_);
    Bind(handle, "SetMicBoost", setMicBoost_);
    Bind(handle, "GetNoMonitor", getNoMonitor_);
    Bind(handle, "SetNoMonitor", setNoMonitor_);
    Bind(handle, "GetEQRange", getEqRange_);
    Bind(handle, "GetBass", getBass_);
    Bind(handle, "SetBass", setBass_);
    Bind(handle, "GetMidRange", getMidRange_);
    Bind(handle, "SetMidRange", setMidRange_);
    Bind(handle, "GetTreble", getTreble_);
    Bind(handle, "SetTreble", setTreble_);
    Bind(handle, "GetMicRecordVolume", getMicRecordVolume_);
    Bind(handle, "SetMicRecordVolume", setMicRecordVolume_);
    Bind(handle, "GetLineRecordVolume", getLineRecordVolume_);
    Bind(handle, "SetLineRecordVolume", setLineRecordVolume_);
}

std::int32_t EndpointLevels::GetMasterVolume(std::int32_t& status) const {
    return Call(getMasterVolume_, status);
}
std::int32_t EndpointLevels::SetMasterVolume(std::int32_t percent, std::int32_t& status) const {
    return Call(setMasterVolume_, status, percent);
}
bool EndpointLevels::GetMasterMute(std::int32_t& status) const {
    return Call(getMasterMute_, status) != 0;
}
void EndpointLevels::SetMasterMute(std::int32_t mute, std::int32_t& status) const {
    Call(setMasterMute_, status, mute);
}
std::int32_t EndpointLevels::GetLinePlayBack(std::int32_t& status) const {
    return Call(getLinePlayBack_, status);
}
void EndpointLevels::SetLinePlayBack(std::int32_t percent, std::int32_t& status) const {
    Call(setLinePlayBack_, status, percent);
}
bool EndpointLevels::GetLinePlayBackMute(std::int32_t& status) const {
    return Call(getLinePlayBackMute_, status) != 0;
}
void EndpointLevels::SetLinePlayBackMute(bool mute, std::int32_t& status) const {
    Call(setLinePlayBackMute_, status, static_cast<std::uint8_t>(mute ? 1 : 0));
}
std::int32_t EndpointLevels::GetMicPlayBack(std::int32_t& status) const {
    return Call(getMicPlayBack_, status);
}
void EndpointLevels::SetMicPlayBack(std::int32_t percent, std::int32_t& status) const {
    Call(setMicPlayBack_, status, percent);
}
bool EndpointLevels::GetMicPlayBackMute(std::int32_t& status) const {
    return Call(getMicPlayBackMute_, status) != 0;
}
void EndpointLevels::SetMicPlayBackMute(bool mute, std::int32_t& status) const {
    Call(setMicPlayBackMute_, status, static_cast<std::uint8_t>(mute ? 1 : 0));
}
bool EndpointLevels::GetMicBoost(std::int32_t& status) const {
    return Call(getMicBoost_, status) != 0;
}
void EndpointLevels::SetMicBoost(bool on, std::int32_t& status) const {
    Call(setMicBoost_, status, static_cast<std::uint8_t>(on ? 1 : 0));
}
bool EndpointLevels::GetNoMonitor(std::int32_t& status) const {
    return Call(getNoMonitor_, status) != 0;
}
void EndpointLevels::SetNoMonitor(bool on, std::int32_t& status) const {
    Call(setNoMonitor_, status, static_cast<std::uint8_t>(on ? 1 : 0));
}
std::int32_t EndpointLevels::GetEQRange(EqRange& range) const {
    if (getEqRange_ == nullptr) {
        return kNotOpen;
    }
    return getEqRange_(&range.minDb, &range.maxDb, &range.stepDb);
}
double EndpointLevels::GetBass(std::int32_t& status) const {
    return CallDb(getBass_, status);
}
void EndpointLevels::SetBass(double db, std::int32_t& status) const {
    Call(setBass_, status, db);
}
double EndpointLevels::GetMidRange(std::int32_t& status) const {
    return CallDb(getMidRange_, status);
}
void EndpointLevels::SetMidRange(double db, std::int32_t& status) const {
    Call(setMidRange_, status, db);
}
double EndpointLevels::GetTreble(std::int32_t& status) const {
    return CallDb(getTreble_, status);
}
void EndpointLevels::SetTreble(double db, std::int32_t& status) const {
    Call(setTreble_, status, db);
}
std::int32_t EndpointLevels::GetMicRecordVolume(std::int32_t& status) const {
    return Call(getMicRecordVolume_, status);
}
void EndpointLevels::SetMicRecordVolume(std::int32_t percent, std::int32_t& status) const {
    Call(setMicRecordVolume_, status, percent);
}
std::int32_t EndpointLevels::GetLineRecordVolume(std::int32_t& status) const {
    return Call(getLineRecordVolume_, status);
}
void EndpointLevels::SetLineRecordVolume(std::int32_t percent, std::int32_t& status) const {
    Call(setLineRecordVolume_, status, percent);
}

}  // namespace qm::levels
