/*
 * Turns percent, Boolean and dB requests into calls on the endpoint volumes and topology controls
 * held in the shared LibraryState. The percent, switch and mute accessors are thin: each picks a
 * control out of the state and hands it to a helper above, which tests for a missing control,
 * converts the value, makes the platform calls and sets the status. Flags passed to the helpers
 * carry the differences between controls, such as what 0 percent means or whether a refusal
 * passes. The virtual slot skips the open check. RestoreStartupLevels has to run while the state
 * is open and still holds its controls.
 */
#include "endpointlib/LevelAccessors.h"

#include <cmath>

#include "endpointlib/LevelMapping.h"

namespace tarvi {
namespace {

// The result SetMicPlayBack and SetMicPlayBackMute accept as success: some controls answer a
// write they carried out with it.
constexpr Result kAcceptedRefusal = kInvalidFunction;

// Every channel of a part to `db`; results ignored, as the write-back ignores them.
void RestorePartLevel(LevelControl* control, float db) {
    // The count stays 0 for a missing control or a failed call, so callers can pass a slot without
    // testing it first.
    std::uint32_t channels = 0;
    if (control != nullptr && Succeeded(control->GetChannelCount(channels))) {
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            control->SetLevel(ch, db);
        }
    }
}

// Zero percent means the bottom of the range here, not the -40 dB PercentToDb gives for it. With a
// range of -60 to 0 dB, 0 gives -60, 1 gives -40, 50 gives about -6 and 100 gives 0. The result is
// not clamped: 200 gives about 6 dB above maxDb.
float LevelFromPercent(std::int32_t percent, float minDb, float maxDb) {
    return percent == 0 ? minDb : maxDb + PercentToDb(percent);
}

// Scales channel 0 or the master level against the top of the range: a level at maxDb reads 100,
// one 20 dB below it reads 10. A result of 0 can be a real level or a failure, so only status
// tells the two apart.
std::int32_t GetEndpointLevel(EndpointVolume* volume, bool channelZero, std::int32_t& status) {
    if (!volume) {
        status = kStatusNotFound;
        return 0;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    volume->GetVolumeRange(minDb, maxDb, stepDb);
    float level = 0.0f;
    const Result r = channelZero ? volume->GetChannelLevel(0, level) : volume->GetMasterLevel(level);
    if (!Succeeded(r)) {
        status = kStatusPlatformFailed;
        return 0;
    }
    status = kStatusOk;
    return DbToPercent(level, maxDb);
}

// Sets every channel in turn; the last channel's result decides.
std::int32_t SetEndpointChannels(EndpointVolume* volume, std::int32_t percent, std::int32_t& status) {
    if (!volume) {
        status = kStatusNotFound;
        return 0;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    volume->GetVolumeRange(minDb, maxDb, stepDb);
    const float level = LevelFromPercent(percent, minDb, maxDb);
    std::uint32_t channels = 0;
    Result r = volume->GetChannelCount(channels);
    // An endpoint without channels counts as failed, since nothing would be written. The requested
    // percent is returned even so; SetPartLevel returns 0 in the same case.
    if (!Succeeded(r) || channels == 0) {
        status = kStatusPlatformFailed;
        return percent;
    }
    // All channels get the same level, so a balance between them is lost. A failing channel does
    // not stop the loop.
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        r = volume->SetChannelLevel(ch, level);
    }
    status = Succeeded(r) ? kStatusOk : kStatusPlatformFailed;
    return percent;
}

std::int32_t SetEndpointMaster(EndpointVolume* volume, std::int32_t percent, bool zeroIsBottom,
                               std::int32_t& status) {
    if (!volume) {
        status = kStatusNotFound;
        return 0;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    volume->GetVolumeRange(minDb, maxDb, stepDb);
    // The flag matters only for 0 percent. With a range of -60 to 12 dB, 0 gives -60 when
    // zeroIsBottom is set and 12 - 40 = -28 when it is not; other percentages give the same level
    // either way.
    const float level = zeroIsBottom ? LevelFromPercent(percent, minDb, maxDb) : maxDb + PercentToDb(percent);
    status = Succeeded(volume->SetMasterLevel(level)) ? kStatusOk : kStatusPlatformFailed;
    // The result echoes the request whether or not the write succeeded; status holds the outcome.
    return percent;
}

// False is returned for every failure as well as for an unmuted endpoint, so the result means
// something only with kStatusOk.
bool GetEndpointMute(EndpointVolume* volume, std::int32_t& status) {
    if (!volume) {
        status = kStatusNotFound;
        return false;
    }
    bool muted = false;
    if (!Succeeded(volume->GetMute(muted))) {
        status = kStatusPlatformFailed;
        return false;
    }
    status = kStatusOk;
    return muted;
}

// A refused mute reports "not found", as the level dialogs expect of the endpoint mutes.
std::int32_t SetEndpointMute(EndpointVolume* volume, std::int32_t mute, std::int32_t& status) {
    if (!volume) {
        status = kStatusNotFound;
        return 0;
    }
    // Any non-zero value mutes. The return value is 0 on every path, which leaves status as the
    // sole report.
    status = Succeeded(volume->SetMute(mute != 0)) ? kStatusOk : kStatusNotFound;
    return 0;
}

// Channel 0 stands for the whole control: its range and its level give the percent, and the other
// channels are not read.
std::int32_t GetPartLevel(LevelControl* control, std::int32_t& status) {
    if (!control) {
        status = kStatusNotFound;
        return 0;
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    control->GetLevelRange(0, minDb, maxDb, stepDb);
    float level = 0.0f;
    if (!Succeeded(control->GetLevel(0, level))) {
        status = kStatusPlatformFailed;
        return 0;
    }
    status = kStatusOk;
    return DbToPercent(level, maxDb);
}

// Writes one level to all channels of a topology control. Unlike the endpoint setters it returns 0
// on failure and the percent only on success. acceptRefusal widens what counts as success to
// kAcceptedRefusal.
std::int32_t SetPartLevel(LevelControl* control, std::int32_t percent, bool countFirst, bool acceptRefusal,
                          std::int32_t& status) {
    if (!control) {
        status = kStatusNotFound;
        return 0;
    }
    std::uint32_t channels = 0;
    Result countResult = kOk;
    // countFirst changes only the order in which the control sees the two queries. The count's
    // result is kept and tested after both, so the range is read even when the count failed.
    if (countFirst) {
        countResult = control->GetChannelCount(channels);
    }
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
    control->GetLevelRange(0, minDb, maxDb, stepDb);
    const float level = LevelFromPercent(percent, minDb, maxDb);
    if (!countFirst) {
        countResult = control->GetChannelCount(channels);
    }
    // Zero channels must be caught here: the loop below would not run, and r would keep its
    // initial kOk and pass for a successful write.
    if (!Succeeded(countResult) || channels == 0) {
        status = kStatusPlatformFailed;
        return 0;
    }
    Result r = kOk;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        r = control->SetLevel(ch, level);
    }
    // r holds the last channel's result, so an error or refusal on an earlier channel does not
    // show in status.
    if (Succeeded(r) || (acceptRefusal && r == kAcceptedRefusal)) {
        status = kStatusOk;
        return percent;
    }
    status = kStatusPlatformFailed;
    return 0;
}

// A switch that is off and a switch that could not be read both give false; status separates them.
bool GetSwitch(SwitchControl* control, std::int32_t& status) {
    if (!control) {
        status = kStatusNotFound;
        return false;
    }
    bool on = false;
    if (!Succeeded(control->GetState(on))) {
        status = kStatusPlatformFailed;
        return false;
    }
    status = kStatusOk;
    return on;
}

std::int32_t SetSwitch(SwitchControl* control, bool on, bool acceptRefusal, std::int32_t& status) {
    if (!control) {
        status = kStatusNotFound;
        return 0;
    }
    // As in SetPartLevel, kAcceptedRefusal passes only when the caller asks for it. The return
    // value is 0 in every case.
    const Result r = control->SetState(on);
    status = (Succeeded(r) || (acceptRefusal && r == kAcceptedRefusal)) ? kStatusOk : kStatusPlatformFailed;
    return 0;
}

// The tone helpers work in plain dB, with no percent scale, and return 0 for success and 1 for
// failure. They take the open flag as a parameter because a closed library must give 1 here, where
// the OpenCheck pattern would give 0 or false. db is cleared first, so it reads 0.0 after any
// failure.
std::int32_t GetTone(LevelControl* control, bool open, double& db, std::int32_t& status) {
    db = 0.0;
    if (!open) {
        status = kStatusNotOpen;
        return 1;
    }
    if (!control) {
        status = kStatusNotFound;
        return 1;
    }
    float level = 0.0f;
    if (!Succeeded(control->GetLevel(0, level))) {
        status = kStatusPlatformFailed;
        return 1;
    }
    db = level;
    status = kStatusOk;
    return 0;
}

std::int32_t SetTone(LevelControl* control, bool open, double db, std::int32_t& status) {
    if (!open) {
        status = kStatusNotOpen;
        return 1;
    }
    if (!control) {
        status = kStatusNotFound;
        return 1;
    }
    // With a failed count, r carries that error to the status. With zero channels the count's own
    // success stands, so this reports kStatusOk where SetPartLevel would report a failure.
    std::uint32_t channels = 0;
    Result r = control->GetChannelCount(channels);
    if (Succeeded(r)) {
        const float level = static_cast<float>(db);
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            r = control->SetLevel(ch, level);
        }
    }
    status = Succeeded(r) ? kStatusOk : kStatusPlatformFailed;
    return status == kStatusOk ? 0 : 1;
}

}  // namespace

// Writes status only when the library is closed. On true the caller has to go on to a helper that
// sets it.
bool LevelAccessors::OpenCheck(std::int32_t& status) const {
    if (!state_.isOpen) {
        status = kStatusNotOpen;
        return false;
    }
    return true;
}

std::int32_t LevelAccessors::GetMasterVolume(std::int32_t& status) {
    // Reads channel 0 only, while SetMasterVolume writes all channels; after a successful set the
    // channels agree.
    return OpenCheck(status) ? GetEndpointLevel(state_.playbackVolume.get(), true, status) : 0;
}

std::int32_t LevelAccessors::SetMasterVolume(std::int32_t percent, std::int32_t& status) {
    return OpenCheck(status) ? SetEndpointChannels(state_.playbackVolume.get(), percent, status) : 0;
}

bool LevelAccessors::GetMasterMute(std::int32_t& status) {
    // The && keeps the helper from running when the library is closed, so kStatusNotOpen is not
    // overwritten.
    return OpenCheck(status) && GetEndpointMute(state_.playbackVolume.get(), status);
}

std::int32_t LevelAccessors::SetMasterMute(std::int32_t mute, std::int32_t& status) {
    return OpenCheck(status) ? SetEndpointMute(state_.playbackVolume.get(), mute, status) : 0;
}

std::int32_t LevelAccessors::GetLinePlayBack(std::int32_t& status) {
    return OpenCheck(status) ? GetPartLevel(state_.linePlayLevel.get(), status) : 0;
}

std::int32_t LevelAccessors::SetLinePlayBack(std::int32_t percent, std::int32_t& status) {
    // Line playback reads the range before the channel count and treats a refusal as a failure;
    // microphone playback does the opposite in both.
    return OpenCheck(status) ? SetPartLevel(state_.linePlayLevel.get(), percent, false, false, status) : 0;
}

bool LevelAccessors::GetLinePlayBackMute(std::int32_t& status) {
    return OpenCheck(status) && GetSwitch(state_.linePlayMute.get(), status);
}

std::int32_t LevelAccessors::SetLinePlayBackMute(bool mute, std::int32_t& status) {
    return OpenCheck(status) ? SetSwitch(state_.linePlayMute.get(), mute, false, status) : 0;
}

std::int32_t LevelAccessors::GetMicPlayBack(std::int32_t& status) {
    return OpenCheck(status) ? GetPartLevel(state_.micPlayLevel.get(), status) : 0;
}

std::int32_t LevelAccessors::SetMicPlayBack(std::int32_t percent, std::int32_t& status) {
    return OpenCheck(status) ? SetPartLevel(state_.micPlayLevel.get(), percent, true, true, status) : 0;
}

bool LevelAccessors::GetMicPlayBackMute(std::int32_t& status) {
    return OpenCheck(status) && GetSwitch(state_.micPlayMute.get(), status);
}

std::int32_t LevelAccessors::SetMicPlayBackMute(bool mute, std::int32_t& status) {
    return OpenCheck(status) ? SetSwitch(state_.micPlayMute.get(), mute, true, status) : 0;
}

bool LevelAccessors::GetMicBoost(std::int32_t& status) {
    return OpenCheck(status) && GetSwitch(state_.micBoost.get(), status);
}

std::int32_t LevelAccessors::SetMicBoost(bool on, std::int32_t& status) {
    return OpenCheck(status) ? SetSwitch(state_.micBoost.get(), on, false, status) : 0;
}

std::int32_t LevelAccessors::GetNoMonitor(std::int32_t& status) {
    // Folds the Boolean into 1 or 0; a failed read also gives 0.
    return (OpenCheck(status) && GetSwitch(state_.noMonitor.get(), status)) ? 1 : 0;
}

std::int32_t LevelAccessors::SetNoMonitor(bool on, std::int32_t& status) {
    return OpenCheck(status) ? SetSwitch(state_.noMonitor.get(), on, false, status) : 0;
}

std::int32_t LevelAccessors::GetEQRange(double& minDb, double& maxDb, double& stepDb) {
    minDb = 0.0;
    maxDb = 0.0;
    stepDb = 0.0;
    if (!state_.isOpen) {
        return kStatusNotOpen;
    }
    // One range answers for all three tone controls: the first one present is asked, in the order
    // bass, midrange, treble. With no bass control but a midrange one, the midrange range is
    // returned. Not found means that all three are missing.
    LevelControl* control = state_.bassLevel       ? state_.bassLevel.get()
                            : state_.midrangeLevel ? state_.midrangeLevel.get()
                                                   : state_.trebleLevel.get();
    if (!control) {
        return kStatusNotFound;
    }
    float lo = 0.0f;
    float hi = 0.0f;
    float step = 0.0f;
    // The platform call fills floats, so the values pass through locals before they are widened
    // into the caller's doubles.
    control->GetLevelRange(0, lo, hi, step);
    minDb = lo;
    maxDb = hi;
    stepDb = step;
    return kStatusOk;
}

std::int32_t LevelAccessors::GetBass(double& db, std::int32_t& status) {
    return GetTone(state_.bassLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::SetBass(double db, std::int32_t& status) {
    return SetTone(state_.bassLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::GetMidRange(double& db, std::int32_t& status) {
    return GetTone(state_.midrangeLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::SetMidRange(double db, std::int32_t& status) {
    return SetTone(state_.midrangeLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::GetTreble(double& db, std::int32_t& status) {
    return GetTone(state_.trebleLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::SetTreble(double db, std::int32_t& status) {
    return SetTone(state_.trebleLevel.get(), state_.isOpen, db, status);
}

std::int32_t LevelAccessors::GetMicRecordVolume(std::int32_t& status) {
    // The recording endpoints are read and written through the master level, not channel by
    // channel as playback is.
    return OpenCheck(status) ? GetEndpointLevel(state_.micVolume.get(), false, status) : 0;
}

std::int32_t LevelAccessors::SetMicRecordVolume(std::int32_t percent, std::int32_t& status) {
    return OpenCheck(status) ? SetEndpointMaster(state_.micVolume.get(), percent, true, status) : 0;
}

std::int32_t LevelAccessors::GetLineRecordVolume(std::int32_t& status) {
    return OpenCheck(status) ? GetEndpointLevel(state_.lineVolume.get(), false, status) : 0;
}

std::int32_t LevelAccessors::SetLineRecordVolume(std::int32_t percent, std::int32_t& status) {
    // Passing false makes 0 percent mean 40 dB below the top of the range, where the microphone's
    // setter goes to the bottom.
    return OpenCheck(status) ? SetEndpointMaster(state_.lineVolume.get(), percent, false, status) : 0;
}

std::int32_t LevelAccessors::GetVirtualVolume(std::int32_t& status) {
    // No OpenCheck here or in the three methods below: the slot is independent of isOpen and
    // survives ReleaseControls, so an empty slot is the only precondition tested, giving
    // kStatusNotFound.
    return GetEndpointLevel(state_.virtualVolume.get(), true, status);
}

std::int32_t LevelAccessors::SetVirtualVolume(std::int32_t percent, std::int32_t& status) {
    return SetEndpointChannels(state_.virtualVolume.get(), percent, status);
}

bool LevelAccessors::GetVirtualMute(std::int32_t& status) {
    return GetEndpointMute(state_.virtualVolume.get(), status);
}

std::int32_t LevelAccessors::SetVirtualMute(std::int32_t mute, std::int32_t& status) {
    return SetEndpointMute(state_.virtualVolume.get(), mute, status);
}

// The levels go back as the dB values they were found at, not through the percent mapping,
// which truncates and cannot express anything below -40 dB: a level comes back exactly.
void LevelAccessors::RestoreStartupLevels() {
    // Each control is tested separately, so a missing one does not keep the others from being
    // restored. The virtual slot is left alone, as StartupLevels has no values for it.
    const StartupLevels& s = state_.startup;
    std::int32_t status = 0;
    if (state_.playbackVolume) {
        // Goes through the master level, whereas SetMasterVolume writes channels.
        state_.playbackVolume->SetMasterLevel(s.masterDb);
        state_.playbackVolume->SetMute(s.masterMute != 0);
    }
    RestorePartLevel(state_.linePlayLevel.get(), s.linePlayDb);
    if (state_.linePlayMute) {
        state_.linePlayMute->SetState(s.linePlayMuted != 0);
    }
    RestorePartLevel(state_.micPlayLevel.get(), s.micPlayDb);
    if (state_.micPlayMute) {
        state_.micPlayMute->SetState(s.micPlayMuted != 0);
    }
    if (state_.noMonitor) {
        state_.noMonitor->SetState(s.noMonitorOn != 0);
    }
    if (state_.micBoost) {
        state_.micBoost->SetState(s.boostOn != 0);
    }
    // These go through SetTone, which writes nothing unless isOpen is still true, so a close has
    // to restore before it clears the flag or releases the controls. The float values widen to
    // double and narrow back unchanged. status is only a place for the ignored results.
    SetBass(s.bassDb, status);
    SetMidRange(s.midrangeDb, status);
    SetTreble(s.trebleDb, status);
    if (state_.micVolume) {
        state_.micVolume->SetMasterLevel(s.micRecordDb);
    }
    if (state_.lineVolume) {
        state_.lineVolume->SetMasterLevel(s.lineRecordDb);
    }
}

}  // namespace tarvi
