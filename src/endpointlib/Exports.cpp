// The 41 exports of libTarviVista.so over one process-wide EndpointLibrary on the real
// platform. No exception leaves an export: a failure inside becomes the export's failure
// value and, for the level accessors, status 2. Null pointers from the caller are ignored
// (nothing is read from or written to them).
#include "endpointlib/TarviVista.h"

#include <string_view>

#include "endpointlib/EndpointLibrary.h"
#include "endpointlib/LinuxPlatform.h"

// C linkage keeps the plain function names as symbols, and default visibility exports them even
// when the library is built with hidden visibility.
#define TARVI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Both objects are created on the first call, the platform first because the library refers to it,
// and are destroyed in reverse order. If construction throws, the calling export returns its
// failure value and the next call tries again.
tarvi::EndpointLibrary& Library() {
    static tarvi::LinuxPlatform platform;
    static tarvi::EndpointLibrary library(platform);
    return library;
}

// A std::string_view must not be built from a null pointer, so null becomes an empty text, which
// OpenSoundCard takes as an endpoint not to open.
std::string_view Text(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// Runs `body`; on an exception returns `failure`.
template <typename T, typename F>
T Guard(T failure, F&& body) noexcept {
    // An exception leaving a noexcept function would end the process, so the catch takes every
    // type.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Runs a level accessor with a status that is written back on every path.
template <typename T, typename F>
T Level(int32_t* statusOut, T failure, F&& body) noexcept {
    // An accessor that returns without setting the status thereby reports a failure.
    int32_t status = tarvi::kStatusPlatformFailed;
    T result = failure;
    try {
        result = body(status);
    } catch (...) {
        // `body` may have changed the status before it threw, so it is set again.
        status = tarvi::kStatusPlatformFailed;
        result = failure;
    }
    if (statusOut) {
        *statusOut = status;
    }
    return result;
}

int32_t Bool(bool value) {
    return value ? 1 : 0;
}

}  // namespace

TARVI_EXPORT int32_t OpenSoundCard(const char* playbackId, const char* micId, const char* lineId) {
    // 4 is 1 ^ 3 ^ 6, the value for all three paths failing, so an exception reads that way
    // whichever endpoints were asked for.
    return Guard<int32_t>(
        4, [&] { return Library().OpenSoundCard(Text(playbackId), Text(micId), Text(lineId)); });
}

TARVI_EXPORT int32_t OpenDefaultDevices(void) {
    // An exception gives the same 1 as a default capture endpoint that could not be matched.
    return Guard<int32_t>(1, [] { return Library().OpenDefaultDevices(); });
}

TARVI_EXPORT int32_t CloseSoundCard(void) {
    return Guard<int32_t>(0, [] { return Library().CloseSoundCard(); });
}

TARVI_EXPORT void GetDeviceNames(char* playbackBuffer, char* lineBuffer, char* micBuffer) {
    // Guard needs a value to return, so the lambda supplies a 0 that is then dropped.
    Guard<int>(0, [&] {
        Library().GetDeviceNames(playbackBuffer, lineBuffer, micBuffer);
        return 0;
    });
}

TARVI_EXPORT int32_t GetNumberPlayDevices(int32_t* count) {
    return Guard<int32_t>(1, [&] {
        int32_t n = 0;
        const int32_t r = Library().GetNumberPlayDevices(n);
        // The caller's count is written on success alone, so a failure leaves its old value.
        if (r == 0 && count) {
            *count = n;
        }
        return r;
    });
}

TARVI_EXPORT int32_t GetNumberRecordDevices(int32_t* count) {
    return Guard<int32_t>(1, [&] {
        int32_t n = 0;
        const int32_t r = Library().GetNumberRecordDevices(n);
        if (r == 0 && count) {
            *count = n;
        }
        return r;
    });
}

TARVI_EXPORT int32_t GetPlayBackDevice(uint32_t index, char* name, char* id) {
    return Guard<int32_t>(-1, [&] { return Library().GetPlayBackDevice(index, name, id); });
}

TARVI_EXPORT int32_t GetRecordDevice(uint32_t index, char* name, char* id) {
    // A positive result is the number of active endpoints, given when `index` is past the end;
    // failures, exceptions included, give -1.
    return Guard<int32_t>(-1, [&] { return Library().GetRecordDevice(index, name, id); });
}

TARVI_EXPORT int32_t OpenVirtual_1(const char* idFragment) {
    return Guard<int32_t>(1, [&] { return Library().OpenVirtual_1(Text(idFragment)); });
}

TARVI_EXPORT int32_t CloseVirtual_1(void) {
    return Guard<int32_t>(0, [] { return Library().CloseVirtual_1(); });
}

// Name is both the export and the accessor it calls: TARVI_GET_PERCENT(GetMasterVolume) defines
// GetMasterVolume(status), which calls Levels().GetMasterVolume(s). An exception returns 0, which
// could also be a real value, so the status has to tell them apart.
#define TARVI_GET_PERCENT(Name)                                                                  \
    TARVI_EXPORT int32_t Name(int32_t* status) {                                                 \
        return Level<int32_t>(status, 0, [](int32_t& s) { return Library().Levels().Name(s); }); \
    }
// Passes the number on unchanged. The master and virtual mute setters use this form too, as they
// take their state as an int32_t.
#define TARVI_SET_PERCENT(Name)                                                                            \
    TARVI_EXPORT int32_t Name(int32_t percent, int32_t* status) {                                          \
        return Level<int32_t>(status, 0, [&](int32_t& s) { return Library().Levels().Name(percent, s); }); \
    }
#define TARVI_GET_BOOL(Name)                                                                           \
    TARVI_EXPORT int32_t Name(int32_t* status) {                                                       \
        return Level<int32_t>(status, 0, [](int32_t& s) { return Bool(Library().Levels().Name(s)); }); \
    }
// Any nonzero byte means on: 255 reaches the accessor as true, just as 1 does.
#define TARVI_SET_BYTE_BOOL(Name)                                                                          \
    TARVI_EXPORT int32_t Name(uint8_t on, int32_t* status) {                                               \
        return Level<int32_t>(status, 0, [&](int32_t& s) { return Library().Levels().Name(on != 0, s); }); \
    }
// The output is zeroed first, so an exception leaves 0.0 and not the caller's old value, and the
// export returns 1. When the accessor does return, its value is stored whatever its result, so the
// caller must check the result or status before using it.
#define TARVI_GET_TONE(Name)                                     \
    TARVI_EXPORT int32_t Name(double* db, int32_t* status) {     \
        if (db) {                                                \
            *db = 0.0;                                           \
        }                                                        \
        return Level<int32_t>(status, 1, [&](int32_t& s) {       \
            double value = 0.0;                                  \
            const int32_t r = Library().Levels().Name(value, s); \
            if (db) {                                            \
                *db = value;                                     \
            }                                                    \
            return r;                                            \
        });                                                      \
    }
#define TARVI_SET_TONE(Name)                                                                          \
    TARVI_EXPORT int32_t Name(double db, int32_t* status) {                                           \
        return Level<int32_t>(status, 1, [&](int32_t& s) { return Library().Levels().Name(db, s); }); \
    }

// The macro chosen fixes the parameter types, which C linkage does not put into the symbol: moving
// a setter between the int32_t and uint8_t forms would still link with existing callers but change
// how their argument is read. GetNoMonitor uses the percent form, so its accessor's value is
// passed on without Bool.
TARVI_GET_PERCENT(GetMasterVolume)
TARVI_SET_PERCENT(SetMasterVolume)
TARVI_GET_BOOL(GetMasterMute)
TARVI_SET_PERCENT(SetMasterMute)
TARVI_GET_PERCENT(GetLinePlayBack)
TARVI_SET_PERCENT(SetLinePlayBack)
TARVI_GET_BOOL(GetLinePlayBackMute)
TARVI_SET_BYTE_BOOL(SetLinePlayBackMute)
TARVI_GET_PERCENT(GetMicPlayBack)
TARVI_SET_PERCENT(SetMicPlayBack)
TARVI_GET_BOOL(GetMicPlayBackMute)
TARVI_SET_BYTE_BOOL(SetMicPlayBackMute)
TARVI_GET_BOOL(GetMicBoost)
TARVI_SET_BYTE_BOOL(SetMicBoost)
TARVI_GET_PERCENT(GetNoMonitor)
TARVI_SET_BYTE_BOOL(SetNoMonitor)
TARVI_GET_TONE(GetBass)
TARVI_SET_TONE(SetBass)
TARVI_GET_TONE(GetMidRange)
TARVI_SET_TONE(SetMidRange)
TARVI_GET_TONE(GetTreble)
TARVI_SET_TONE(SetTreble)
TARVI_GET_PERCENT(GetMicRecordVolume)
TARVI_SET_PERCENT(SetMicRecordVolume)
TARVI_GET_PERCENT(GetLineRecordVolume)
TARVI_SET_PERCENT(SetLineRecordVolume)
TARVI_GET_PERCENT(GetVirtualVolume)
TARVI_SET_PERCENT(SetVirtualVolume)
TARVI_GET_BOOL(GetVirtualMute)
TARVI_SET_PERCENT(SetVirtualMute)

TARVI_EXPORT int32_t GetEQRange(double* minDb, double* maxDb, double* stepDb) {
    // Cleared outside the guard, so the outputs hold zeros if the call below throws.
    for (double* out : {minDb, maxDb, stepDb}) {
        if (out) {
            *out = 0.0;
        }
    }
    // This export has no status pointer, so a platform failure code is its return value on an
    // exception.
    return Guard<int32_t>(tarvi::kStatusPlatformFailed, [&] {
        double lo = 0.0;
        double hi = 0.0;
        double step = 0.0;
        const int32_t r = Library().Levels().GetEQRange(lo, hi, step);
        // Each pointer is tested on its own, so a caller can ask for part of the range; the values
        // are stored whatever `r` is.
        if (minDb) {
            *minDb = lo;
        }
        if (maxDb) {
            *maxDb = hi;
        }
        if (stepDb) {
            *stepDb = step;
        }
        return r;
    });
}
