#pragma once
/* The C interface of libTarviVista.so: 41 plain functions with undecorated names. Strings are
 * NUL-terminated 8-bit strings: identifiers and identifier fragments in UTF-8; endpoint names
 * narrowed to the low byte of each UTF-16 unit (so Latin-1 for the first 256 code points).
 * Output buffers belong to the caller and hold at least 255 bytes. Level accessors write a
 * status into their last argument on every path: 0 success, 1 control not found, 2 platform
 * call failed, 3 library not open. Booleans are 1 and 0. Call from one thread; calls must not
 * overlap. Nothing is allocated for the caller. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t OpenSoundCard(const char* playbackId, const char* micId, const char* lineId);
int32_t OpenDefaultDevices(void);
int32_t CloseSoundCard(void);
void GetDeviceNames(char* playbackBuffer, char* lineBuffer, char* micBuffer);
int32_t GetNumberPlayDevices(int32_t* count);
int32_t GetNumberRecordDevices(int32_t* count);
int32_t GetPlayBackDevice(uint32_t index, char* name, char* id);
int32_t GetRecordDevice(uint32_t index, char* name, char* id);
int32_t OpenVirtual_1(const char* idFragment);
int32_t CloseVirtual_1(void);

int32_t GetMasterVolume(int32_t* status);
int32_t SetMasterVolume(int32_t percent, int32_t* status);
int32_t GetMasterMute(int32_t* status);
int32_t SetMasterMute(int32_t mute, int32_t* status);
int32_t GetLinePlayBack(int32_t* status);
int32_t SetLinePlayBack(int32_t percent, int32_t* status);
int32_t GetLinePlayBackMute(int32_t* status);
int32_t SetLinePlayBackMute(uint8_t mute, int32_t* status);
int32_t GetMicPlayBack(int32_t* status);
int32_t SetMicPlayBack(int32_t percent, int32_t* status);
int32_t GetMicPlayBackMute(int32_t* status);
int32_t SetMicPlayBackMute(uint8_t mute, int32_t* status);
int32_t GetMicBoost(int32_t* status);
int32_t SetMicBoost(uint8_t on, int32_t* status);
int32_t GetNoMonitor(int32_t* status);
int32_t SetNoMonitor(uint8_t on, int32_t* status);
int32_t GetEQRange(double* minDb, double* maxDb, double* stepDb);
int32_t GetBass(double* db, int32_t* status);
int32_t SetBass(double db, int32_t* status);
int32_t GetMidRange(double* db, int32_t* status);
int32_t SetMidRange(double db, int32_t* status);
int32_t GetTreble(double* db, int32_t* status);
int32_t SetTreble(double db, int32_t* status);
int32_t GetMicRecordVolume(int32_t* status);
int32_t SetMicRecordVolume(int32_t percent, int32_t* status);
int32_t GetLineRecordVolume(int32_t* status);
int32_t SetLineRecordVolume(int32_t percent, int32_t* status);
int32_t GetVirtualVolume(int32_t* status);
int32_t SetVirtualVolume(int32_t percent, int32_t* status);
int32_t GetVirtualMute(int32_t* status);
int32_t SetVirtualMute(int32_t mute, int32_t* status);

#ifdef __cplusplus
}
#endif
