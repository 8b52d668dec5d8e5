#pragma once
// The level accessors: read and set the controls and endpoint volumes held in the
// LibraryState in whole percent, Booleans or dB, reporting through a status out-parameter
// (0 success, 1 control not found, 2 platform call failed, 3 library not open) on every path.
// RestoreStartupLevels writes the levels found at open back exactly, in dB.

#include <cstdint>

#include "endpointlib/LibraryState.h"

namespace tarvi {

inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusNotFound = 1;
inline constexpr std::int32_t kStatusPlatformFailed = 2;
inline constexpr std::int32_t kStatusNotOpen = 3;

class LevelAccessors {
  public:
    explicit LevelAccessors(LibraryState& state) : state_(state) {}

    std::int32_t GetMasterVolume(std::int32_t& status);
    std::int32_t SetMasterVolume(std::int32_t percent, std::int32_t& status);
    bool GetMasterMute(std::int32_t& status);
    std::int32_t SetMasterMute(std::int32_t mute, std::int32_t& status);

    std::int32_t GetLinePlayBack(std::int32_t& status);
    std::int32_t SetLinePlayBack(std::int32_t percent, std::int32_t& status);
    bool GetLinePlayBackMute(std::int32_t& status);
    std::int32_t SetLinePlayBackMute(bool mute, std::int32_t& status);
    std::int32_t GetMicPlayBack(std::int32_t& status);
    std::int32_t SetMicPlayBack(std::int32_t percent, std::int32_t& status);
    bool GetMicPlayBackMute(std::int32_t& status);
    std::int32_t SetMicPlayBackMute(bool mute, std::int32_t& status);

    bool GetMicBoost(std::int32_t& status);
    std::int32_t SetMicBoost(bool on, std::int32_t& status);
    std::int32_t GetNoMonitor(std::int32_t& status);
    std::int32_t SetNoMonitor(bool on, std::int32_t& status);

    // Tone controls in dB. GetEQRange answers with the status as its result.
    std::int32_t GetEQRange(double& minDb, double& maxDb, double& stepDb);
    std::int32_t GetBass(double& db, std::int32_t& status);
    std::int32_t SetBass(double db, std::int32_t& status);
    std::int32_t GetMidRange(double& db, std::int32_t& status);
    std::int32_t SetMidRange(double db, std::int32_t& status);
    std::int32_t GetTreble(double& db, std::int32_t& status);
    std::int32_t SetTreble(double db, std::int32_t& status);

    std::int32_t GetMicRecordVolume(std::int32_t& status);
    std::int32_t SetMicRecordVolume(std::int32_t percent, std::int32_t& status);
    std::int32_t GetLineRecordVolume(std::int32_t& status);
    std::int32_t SetLineRecordVolume(std::int32_t percent, std::int32_t& status);

    // The virtual slot works whether or not the library is open.
    std::int32_t GetVirtualVolume(std::int32_t& status);
    std::int32_t SetVirtualVolume(std::int32_t percent, std::int32_t& status);
    bool GetVirtualMute(std::int32_t& status);
    std::int32_t SetVirtualMute(std::int32_t mute, std::int32_t& status);

    // Writes StartupLevels back to every control that was found, in dB as they were found,
    // ignoring every result.
    void RestoreStartupLevels();

  private:
    bool OpenCheck(std::int32_t& status) const;

    LibraryState& state_;
};

}  // namespace tarvi
