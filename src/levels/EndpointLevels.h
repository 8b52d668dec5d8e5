#pragma once
// The level accessors of the endpoint library, bound by name from the library the program's
// loader opened (audio::DlopenEndpointLibraryLoader::Handle). Every accessor writes a status: 0
// success, 1 control not found, 2 platform call failed, 3 library not open; while nothing is
// bound (no library, or a library without the call) each reports 3 and returns its failure
// value (0, false or 0 dB). Window thread only, as the library asks.

#include <cstdint>

namespace qm::levels {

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

    std::int32_t GetMasterVolume(std::int32_t& status) const;
    std::int32_t SetMasterVolume(std::int32_t percent, std::int32_t& status) const;
    bool GetMasterMute(std::int32_t& status) const;
    void SetMasterMute(std::int32_t mute, std::int32_t& status) const;
    std::int32_t GetLinePlayBack(std::int32_t& status) const;
    void SetLinePlayBack(std::int32_t percent, std::int32_t& status) const;
    bool GetLinePlayBackMute(std::int32_t& status) const;
    void SetLinePlayBackMute(bool mute, std::int32_t& status) const;
    std::int32_t GetMicPlayBack(std::int32_t& status) const;
    void SetMicPlayBack(std::int32_t percent, std::int32_t& status) const;
    bool GetMicPlayBackMute(std::int32_t& status) const;
    void SetMicPlayBackMute(bool mute, std::int32_t& status) const;
    bool GetMicBoost(std::int32_t& status) const;
    void SetMicBoost(bool on, std::int32_t& status) const;
    bool GetNoMonitor(std::int32_t& status) const;
    void SetNoMonitor(bool on, std::int32_t& status) const;
    // The status is the return value here, as the library gives it.
    std::int32_t GetEQRange(EqRange& range) const;
    double GetBass(std::int32_t& status) const;
    void SetBass(double db, std::int32_t& status) const;
    double GetMidRange(std::int32_t& status) const;
    void SetMidRange(double db, std::int32_t& status) const;
    double GetTreble(std::int32_t& status) const;
    void SetTreble(double db, std::int32_t& status) const;
    std::int32_t GetMicRecordVolume(std::int32_t& status) const;
    void SetMicRecordVolume(std::int32_t percent, std::int32_t& status) const;
    std::int32_t GetLineRecordVolume(std::int32_t& status) const;
    void SetLineRecordVolume(std::int32_t percent, std::int32_t& status) const;

  private:
    using GetInt = std::int32_t (*)(std::int32_t*);
    using SetInt = std::int32_t (*)(std::int32_t, std::int32_t*);
    using SetByte = std::int32_t (*)(std::uint8_t, std::int32_t*);
    using GetDb = std::int32_t (*)(double*, std::int32_t*);
    using SetDb = std::int32_t (*)(double, std::int32_t*);
    using GetRange = std::int32_t (*)(double*, double*, double*);

    GetInt getMasterVolume_ = nullptr;
    SetInt setMasterVolume_ = nullptr;
    GetInt getMasterMute_ = nullptr;
    SetInt setMasterMute_ = nullptr;
    GetInt getLinePlayBack_ = nullptr;
    SetInt setLinePlayBack_ = nullptr;
    GetInt getLinePlayBackMute_ = nullptr;
    SetByte setLinePlayBackMute_ = nullptr;
    GetInt getMicPlayBack_ = nullptr;
    SetInt setMicPlayBack_ = nullptr;
    GetInt getMicPlayBackMute_ = nullptr;
    SetByte setMicPlayBackMute_ = nullptr;
    GetInt getMicBoost_ = nullptr;
    SetByte setMicBoost_ = nullptr;
    GetInt getNoMonitor_ = nullptr;
    SetByte setNoMonitor_ = nullptr;
    GetRange getEqRange_ = nullptr;
    GetDb getBass_ = nullptr;
    SetDb setBass_ = nullptr;
    GetDb getMidRange_ = nullptr;
    SetDb setMidRange_ = nullptr;
    GetDb getTreble_ = nullptr;
    SetDb setTreble_ = nullptr;
    GetInt getMicRecordVolume_ = nullptr;
    SetInt setMicRecordVolume_ = nullptr;
    GetInt getLineRecordVolume_ = nullptr;
    SetInt setLineRecordVolume_ = nullptr;
};

}  // namespace qm::levels
