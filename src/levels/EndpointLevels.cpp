/*
 * Turns one table row per level into typed calls on a dynamically loaded library. The constructor
 * looks up the functions by name and keeps them as untyped pointers; Get and Set later pick the
 * call signature from the row's kind or argument. A pointer that was not found ends the call early
 * with status 3, so an object without a library can still be used. Set also notes percent levels
 * together with their read-back.
 */
#include "levels/EndpointLevels.h"

#include <dlfcn.h>

namespace qm::levels {

namespace {

constexpr std::int32_t kNotOpen = 3;

using Getter = std::int32_t (*)(std::int32_t*);
using DbGetter = std::int32_t (*)(double*, std::int32_t*);
using Int32Setter = std::int32_t (*)(std::int32_t, std::int32_t*);
using ByteSetter = std::int32_t (*)(std::uint8_t, std::int32_t*);
using DoubleSetter = std::int32_t (*)(double, std::int32_t*);
using RangeGetter = std::int32_t (*)(double*, double*, double*);

// The cast checks nothing: F has to match the real signature of the exported function, which Get
// and Set infer from the table row.
template <typename F>
F As(void* symbol) {
    return reinterpret_cast<F>(symbol);
}

}  // namespace

// The constructor files pointers under a row's level while AccessorOf finds a row by its position,
// so a misplaced row would pair a function with another row's signature.
const std::array<LevelAccessor, kEndpointLevelCount> kLevelAccessors = {{
    {EndpointLevel::kMaster, LevelKind::kPercent, SetterArgument::kInt32, "GetMasterVolume",
     "SetMasterVolume"},
    {EndpointLevel::kMasterMute, LevelKind::kSwitch, SetterArgument::kInt32, "GetMasterMute",
     "SetMasterMute"},
    {EndpointLevel::kLinePlayBack, LevelKind::kPercent, SetterArgument::kInt32, "GetLinePlayBack",
     "SetLinePlayBack"},
    {EndpointLevel::kLinePlayBackMute, LevelKind::kSwitch, SetterArgument::kByte, "GetLinePlayBackMute",
     "SetLinePlayBackMute"},
    {EndpointLevel::kMicPlayBack, LevelKind::kPercent, SetterArgument::kInt32, "GetMicPlayBack",
     "SetMicPlayBack"},
    {EndpointLevel::kMicPlayBackMute, LevelKind::kSwitch, SetterArgument::kByte, "GetMicPlayBackMute",
     "SetMicPlayBackMute"},
    {EndpointLevel::kMicBoost, LevelKind::kSwitch, SetterArgument::kByte, "GetMicBoost", "SetMicBoost"},
    {EndpointLevel::kNoMonitor, LevelKind::kSwitch, SetterArgument::kByte, "GetNoMonitor", "SetNoMonitor"},
    {EndpointLevel::kBass, LevelKind::kTone, SetterArgument::kDouble, "GetBass", "SetBass"},
    {EndpointLevel::kMidRange, LevelKind::kTone, SetterArgument::kDouble, "GetMidRange", "SetMidRange"},
    {EndpointLevel::kTreble, LevelKind::kTone, SetterArgument::kDouble, "GetTreble", "SetTreble"},
    {EndpointLevel::kMicRecord, LevelKind::kPercent, SetterArgument::kInt32, "GetMicRecordVolume",
     "SetMicRecordVolume"},
    {EndpointLevel::kLineRecord, LevelKind::kPercent, SetterArgument::kInt32, "GetLineRecordVolume",
     "SetLineRecordVolume"},
}};

EndpointLevels::EndpointLevels(void* handle) {
    if (handle == nullptr) {
        return;
    }
    for (const LevelAccessor& a : kLevelAccessors) {
        const auto k = static_cast<std::size_t>(a.level);
        getters_[k] = dlsym(handle, a.getter);
        setters_[k] = dlsym(handle, a.setter);
    }
    getEqRange_ = dlsym(handle, "GetEQRange");
}

double EndpointLevels::Get(EndpointLevel level, std::int32_t& status) const {
    void* getter = getters_[static_cast<std::size_t>(level)];
    if (getter == nullptr) {
        status = kNotOpen;
        return 0.0;
    }
    if (AccessorOf(level).kind == LevelKind::kTone) {
        double db = 0.0;
        As<DbGetter>(getter)(&db, &status);
        // A tone getter's value counts only with status 0; whatever it left in db otherwise is
        // dropped.
        return status == 0 ? db : 0.0;
    }
    const std::int32_t value = As<Getter>(getter)(&status);
    // Any nonzero switch value becomes 1.0; a percent passes unchanged, even with a failing
    // status.
    return AccessorOf(level).kind == LevelKind::kSwitch ? (value != 0 ? 1.0 : 0.0) : value;
}

std::int32_t EndpointLevels::Set(EndpointLevel level, double value, std::int32_t& status) const {
    void* setter = setters_[static_cast<std::size_t>(level)];
    if (setter == nullptr) {
        status = kNotOpen;
        return 0;
    }
    switch (AccessorOf(level).argument) {
        case SetterArgument::kInt32: {
            // The cast drops the fraction, so 47.9 is sent as 47.
            const auto percent = static_cast<std::int32_t>(value);
            const std::int32_t result = As<Int32Setter>(setter)(percent, &status);
            // The master mute also takes an int32, hence the check of the kind: only percent
            // levels enter the record.
            if (record_ != nullptr && status == 0 && AccessorOf(level).kind == LevelKind::kPercent) {
                // A separate status keeps the caller's at the setter's success; when the read-back
                // fails, the earlier entry stays.
                std::int32_t readStatus = 0;
                const std::int32_t readBack = Percent(level, readStatus);
                if (readStatus == 0) {
                    (*record_)[static_cast<std::size_t>(level)] = SetPercent{percent, readBack};
                }
            }
            return result;
        }
        case SetterArgument::kByte:
            return As<ByteSetter>(setter)(static_cast<std::uint8_t>(value != 0.0 ? 1 : 0), &status);
        case SetterArgument::kDouble:
            return As<DoubleSetter>(setter)(value, &status);
    }
    return 0;
}

std::int32_t EndpointLevels::GetEQRange(EqRange& range) const {
    if (getEqRange_ == nullptr) {
        return kNotOpen;
    }
    return As<RangeGetter>(getEqRange_)(&range.minDb, &range.maxDb, &range.stepDb);
}

}  // namespace qm::levels
