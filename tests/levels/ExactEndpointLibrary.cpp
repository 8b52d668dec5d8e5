// A stand-in libTarviVista.so for the text tests: every level accessor present, each value
// kept exactly as set (the real library reads percentages back through the card's dB steps,
// so some values come back one lower). Built into bin/exactlib.
#include <cstdint>

namespace {
int32_t percent[8] = {};   // master, line play, mic play, mic record, line record
int32_t switches[8] = {};  // master mute, line mute, mic mute, boost, no monitor
double tone[3] = {};       // bass, midrange, treble
}  // namespace

#define EXACT extern "C" __attribute__((visibility("default")))
#define EXACT_PERCENT(Get, Set, i)                      \
    EXACT int32_t Get(int32_t* status) {                \
        *status = 0;                                    \
        return percent[i];                              \
    }                                                   \
    EXACT int32_t Set(int32_t value, int32_t* status) { \
        *status = 0;                                    \
        return percent[i] = value;                      \
    }
#define EXACT_SWITCH(Get, Set, Type, i)              \
    EXACT int32_t Get(int32_t* status) {             \
        *status = 0;                                 \
        return switches[i];                          \
    }                                                \
    EXACT int32_t Set(Type value, int32_t* status) { \
        *status = 0;                                 \
        switches[i] = value != 0;                    \
        return 0;                                    \
    }
#define EXACT_TONE(Get, Set, i)                      \
    EXACT int32_t Get(double* db, int32_t* status) { \
        *status = 0;                                 \
        *db = tone[i];                               \
        return 0;                                    \
    }                                                \
    EXACT int32_t Set(double db, int32_t* status) {  \
        *status = 0;                                 \
        tone[i] = db;                                \
        return 0;                                    \
    }

EXACT_PERCENT(GetMasterVolume, SetMasterVolume, 0)
EXACT_PERCENT(GetLinePlayBack, SetLinePlayBack, 1)
EXACT_PERCENT(GetMicPlayBack, SetMicPlayBack, 2)
EXACT_PERCENT(GetMicRecordVolume, SetMicRecordVolume, 3)
EXACT_PERCENT(GetLineRecordVolume, SetLineRecordVolume, 4)
EXACT_SWITCH(GetMasterMute, SetMasterMute, int32_t, 0)
EXACT_SWITCH(GetLinePlayBackMute, SetLinePlayBackMute, uint8_t, 1)
EXACT_SWITCH(GetMicPlayBackMute, SetMicPlayBackMute, uint8_t, 2)
EXACT_SWITCH(GetMicBoost, SetMicBoost, uint8_t, 3)
EXACT_SWITCH(GetNoMonitor, SetNoMonitor, uint8_t, 4)
EXACT_TONE(GetBass, SetBass, 0)
EXACT_TONE(GetMidRange, SetMidRange, 1)
EXACT_TONE(GetTreble, SetTreble, 2)
EXACT int32_t GetEQRange(double* minDb, double* maxDb, double* stepDb) {
    *minDb = -12;
    *maxDb = 12;
    *stepDb = 1.5;
    return 0;
}
EXACT int32_t CloseSoundCard() {
    return 0;
}
EXACT int32_t OpenSoundCard(const char*, const char*, const char*) {
    return 0;
}
