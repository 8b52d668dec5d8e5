#pragma once
// The level accessors of the endpoint library, bound by name from the library the program's
// loader opened (audio::DlopenEndpointLibraryLoader::Handle). Every accessor writes a status: 0
// success, 1 control not found, 2 platform call failed, 3 library not open; while nothing is
// bound (no library, or a library without the call) each reports 3 and returns its failure
// value (0, false or 0 dB). Window thread only, as the library asks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm::levels {

// The thirteen levels of the endpoint path, in the order of the endpoint level text.
enum class EndpointLevel {
    kMaster,
    kMasterMute,
    kLinePlayBack,
    kLinePlayBackMute,
    kMicPlayBack,
    kMicPlayBackMute,
    kMicBoost,
    kNoMonitor,
    kBass,
    kMidRange,
    kTreble,
    kMicRecord,
    kLineRecord,
};
inline constexpr int kEndpointLevelCount = 13;

// What a level's value is: whole percent, a switch (0 or 1) or dB.
enum class LevelKind { kPercent, kSwitch, kTone };

// How a setter takes its value at the library's interface.
enum class SetterArgument { kInt32, kByte, kDouble };

// One level with the library's getter and setter of it.
struct LevelAccessor {
    EndpointLevel level;
    LevelKind kind;
    SetterArgument argument;
    const char* getter;
    const char* setter;
};

// Every level, in the order of the endpoint level text; entry k is EndpointLevel k.
extern const std::array<LevelAccessor, kEndpointLevelCount> kLevelAccessors;

inline const LevelAccessor& AccessorOf(EndpointLevel level) {
    return kLevelAccessors[static_cast<std::size_t>(level)];
}

// A percent level the program set and what the library read back right after it: the
// percent scale truncates, so 48 set may read back 47.
struct SetPercent {
    std::int32_t set = 0;
    std::int32_t readBack = 0;
};
// The percent levels the program set, by EndpointLevel; kept by their owner across rebindings.
using SetLevels = std::array<std::optional<SetPercent>, kEndpointLevelCount>;

// Tone controls' range in dB.
struct EqRange {
    double minDb = 0.0;
    double maxDb = 0.0;
    double stepDb = 0.0;
};

class EndpointLevels {
  public:
    EndpointLevels() = default;
    // Binds the accessors of the library `handle` (a dlopen handle; null unbinds them).
    explicit EndpointLevels(void* handle);

    // Any level through the table: percent, 0 or 1, or dB. A failing getter gives its
    // failure value (0, false, 0 dB).
    double Get(EndpointLevel level, std::int32_t& status) const;
    // The setter's own answer (SetMasterVolume's is the percent it set, 0 when it could not).
    // A percent level set is noted in the record, when there is one.
    std::int32_t Set(EndpointLevel level, double value, std::int32_t& status) const;
    // Notes every percent level set from now on in `record` (null: none); it outlives this.
    void RecordSetsIn(SetLevels* record) { record_ = record; }

    std::int32_t GetMasterVolume(std::int32_t& status) const {
        return Percent(EndpointLevel::kMaster, status);
    }
    std::int32_t SetMasterVolume(std::int32_t percent, std::int32_t& status) const {
        return Set(EndpointLevel::kMaster, percent, status);
    }
    bool GetMasterMute(std::int32_t& status) const { return Get(EndpointLevel::kMasterMute, status) != 0.0; }
    void SetMasterMute(std::int32_t mute, std::int32_t& status) const {
        Set(EndpointLevel::kMasterMute, mute, status);
    }
    std::int32_t GetLinePlayBack(std::int32_t& status) const {
        return Percent(EndpointLevel::kLinePlayBack, status);
    }
    void SetLinePlayBack(std::int32_t percent, std::int32_t& status) const {
        Set(EndpointLevel::kLinePlayBack, percent, status);
    }
    bool GetLinePlayBackMute(std::int32_t& status) const {
        return Get(EndpointLevel::kLinePlayBackMute, status) != 0.0;
    }
    void SetLinePlayBackMute(bool mute, std::int32_t& status) const {
        Set(EndpointLevel::kLinePlayBackMute, mute ? 1 : 0, status);
    }
    std::int32_t GetMicPlayBack(std::int32_t& status) const {
        return Percent(EndpointLevel::kMicPlayBack, status);
    }
    void SetMicPlayBack(std::int32_t percent, std::int32_t& status) const {
        Set(EndpointLevel::kMicPlayBack, percent, status);
    }
    bool GetMicPlayBackMute(std::int32_t& status) const {
        return Get(EndpointLevel::kMicPlayBackMute, status) != 0.0;
    }
    void SetMicPlayBackMute(bool mute, std::int32_t& status) const {
        Set(EndpointLevel::kMicPlayBackMute, mute ? 1 : 0, status);
    }
    bool GetMicBoost(std::int32_t& status) const { return Get(EndpointLevel::kMicBoost, status) != 0.0; }
    void SetMicBoost(bool on, std::int32_t& status) const {
        Set(EndpointLevel::kMicBoost, on ? 1 : 0, status);
    }
    bool GetNoMonitor(std::int32_t& status) const { return Get(EndpointLevel::kNoMonitor, status) != 0.0; }
    void SetNoMonitor(bool on, std::int32_t& status) const {
        Set(EndpointLevel::kNoMonitor, on ? 1 : 0, status);
    }
    // The status is the return value here, as the library gives it.
    std::int32_t GetEQRange(EqRange& range) const;
    double GetBass(std::int32_t& status) const { return Get(EndpointLevel::kBass, status); }
    void SetBass(double db, std::int32_t& status) const { Set(EndpointLevel::kBass, db, status); }
    double GetMidRange(std::int32_t& status) const { return Get(EndpointLevel::kMidRange, status); }
    void SetMidRange(double db, std::int32_t& status) const { Set(EndpointLevel::kMidRange, db, status); }
    double GetTreble(std::int32_t& status) const { return Get(EndpointLevel::kTreble, status); }
    void SetTreble(double db, std::int32_t& status) const { Set(EndpointLevel::kTreble, db, status); }
    std::int32_t GetMicRecordVolume(std::int32_t& status) const {
        return Percent(EndpointLevel::kMicRecord, status);
    }
    void SetMicRecordVolume(std::int32_t percent, std::int32_t& status) const {
        Set(EndpointLevel::kMicRecord, percent, status);
    }
    std::int32_t GetLineRecordVolume(std::int32_t& status) const {
        return Percent(EndpointLevel::kLineRecord, status);
    }
    void SetLineRecordVolume(std::int32_t percent, std::int32_t& status) const {
        Set(EndpointLevel::kLineRecord, percent, status);
    }

  private:
    std::int32_t Percent(EndpointLevel level, std::int32_t& status) const {
        return static_cast<std::int32_t>(Get(level, status));
    }

    // The bound exports, by EndpointLevel; null where the library lacks one.
    std::array<void*, kEndpointLevelCount> getters_{};
    std::array<void*, kEndpointLevelCount> setters_{};
    void* getEqRange_ = nullptr;
    SetLevels* record_ = nullptr;
};

}  // namespace qm::levels
