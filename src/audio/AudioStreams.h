#pragma once
// The program's audio streams: the output device with its looping play buffer, the capture
// device with its looping capture buffer and the four capture notifications. CreateDevices
// opens the devices chosen in the settings and creates both buffers, SetEvents arms the
// notifications, ReStart tears everything down and builds it again. The main window owns
// one; its collaborators come as interfaces. Window thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/EndpointLibraryLoader.h"
#include "audio/NotificationHub.h"
#include "audio/SoundErrorSink.h"
#include "audio/SoundSystem.h"
#include "audio/StreamHost.h"
#include "common/UserMessages.h"
#include "mixer/MixerControl.h"
#include "settings/SettingsStore.h"

namespace qm::audio {

inline constexpr std::int32_t kCaptureBytes = 32768;           // 4 chunks of 8192 bytes
inline constexpr std::int32_t kPlayBytes = 2 * kCaptureBytes;  // 8 chunks
inline constexpr std::int32_t kPlayFlagsBase =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;

// The messages of the streams.
inline constexpr const char* kNoOutputMessage =
    "Unable to find Output Sound Card and/or DirectX. Check proper sound card installation";
inline constexpr const char* kNoInputMessage =
    "Unable to find Inpout Sound Card and/or DirectX. Check proper sound card installation";
inline constexpr const char* kCaptureBufferMessage =
    "Error Creating Input Capture Device\ror sound card is in use.";
inline constexpr const char* kPlayBufferMessage = "Error Creating Output Sound Device";
inline constexpr const char* kNoEndpointLibraryMessage =
    "Unable to find 'libTarviVista.so' in applications folder.";
inline constexpr const char* kMissingCaptureMessage =
    "Only one instance of the Tarvi Quillon Meter can be launched\ror sound card is in use.";
inline constexpr const char* kDeviceLostMessage =
    "The sound device stopped working\ror the sound server has ended. Select new sound devices.";

struct AudioStreamsParts {
    SoundSystem& system;
    settings::SettingsStore& settings;
    mixer::MixerControl& inputMixer;   // InputMixer
    mixer::MixerControl& outputMixer;  // OutputMixer
    UserMessages& messages;
    SoundErrorSink& errorLog;  // the error log
    EndpointLibraryLoader& endpointLibrary;
    StreamHost& host;
    EventReceiver& receiver;  // the capture handler: receives the four notifications
};

class AudioStreams {
  public:
    // Every part outlives the streams.
    explicit AudioStreams(const AudioStreamsParts& parts, std::int32_t osMajorVersion,
                          std::int32_t sampleRate);
    ~AudioStreams();
    AudioStreams(const AudioStreams&) = delete;
    AudioStreams& operator=(const AudioStreams&) = delete;

    bool CreateDevices();
    void SetEvents();
    bool ReStart();

    // A device failed while running (reported by the backend once): the report goes to the
    // error log; the streams stay as they are until the devices are chosen again.
    void ReportDeviceLost(std::int32_t number, const std::string& description);
    // True once a device was reported lost, until the devices are made again: their levels can
    // no longer be read (a failed read gives zeros) nor given back.
    bool devicesLost() const { return devicesLost_; }
    // Makes the hub's failures (a backend losing its device) reach ReportDeviceLost. The
    // streams must outlive the hub's use of the listener.
    void WatchForDeviceLoss(NotificationHub& hub);

    // Shutdown: stops both buffers, destroys the events (letting queued notifications run
    // first) and releases the devices and buffers. Failures are ignored.
    void Release();

    void SetSampleRate(std::int32_t sampleRate) { sampleRate_ = sampleRate; }
    std::int32_t sampleRate() const { return sampleRate_; }
    // The streams' sample format, read from the settings by every CreateDevices.
    SampleFormat sampleFormat() const { return sampleFormat_; }
    std::int32_t osMajorVersion() const { return osMajorVersion_; }
    bool eventsArmed() const { return eventsArmed_; }
    // True once an action of the streams has ended the program (the end is the host's).
    bool ended() const { return ended_; }

    const std::string& inputGuid() const { return inputGuid_; }
    const std::string& outputGuid() const { return outputGuid_; }
    const std::string& inputDescription() const { return inputDescription_; }
    const std::string& outputDescription() const { return outputDescription_; }
    std::int32_t inputMixerIndex() const { return inputMixerIndex_; }
    std::int32_t outputMixerIndex() const { return outputMixerIndex_; }
    const std::array<EventHandle, 5>& eventHandles() const { return eventHandles_; }
    const BufferDesc& captureDesc() const { return captureDesc_; }
    const BufferDesc& playDesc() const { return playDesc_; }
    const std::array<NotifyPosition, 5>& notifyPositions() const { return notifyPositions_; }

    SoundSystem& dx() { return system_; }
    OutputDevice* ds() { return ds_.get(); }
    CaptureDevice* dsc() { return dsc_.get(); }
    PlayBuffer* dsb() { return dsb_.get(); }
    CaptureBuffer* dscb() { return dscb_.get(); }

    // The labels of the selection: descriptions cut to 50 characters and the rate.
    void ShowSelection();
    // The three labels read "Stopped" (before the device dialog opens from the menu).
    void ShowStopped();
    // The device dialog's stop while it is open: capture, pending events, playback.
    void StopForDialog();
    // The device dialog's closing with armed notifications: play-ring restart, the labels,
    // play position 0 and capture started; playback follows seven blocks later.
    void ResumeAfterDialog();

  private:
    // The steps of CreateDevices, in its order. A step that returns false has ended the
    // program (or failed the play buffer) and CreateDevices returns false with it.
    struct DeviceLists {
        std::unique_ptr<DeviceList> outputs;
        std::unique_ptr<DeviceList> inputs;
    };
    bool ListDevices(DeviceLists& lists);
    void ReadStoredDevices(const DeviceLists& lists);
    void OpenDevices();
    void DescribeSelection(const DeviceLists& lists);  // descriptions, mixers, the labels
    bool OpenEndpointLibrary();
    void SetPriority();
    void CreateCaptureBuffer();
    bool CreatePlayBuffer();

    static constexpr int kDevicePasses = 2;  // the stored devices, then those chosen in the error window
    bool CreateDevicesOnce();
    void Report(const std::string& message, std::int32_t number, const std::string& description);
    bool StoredDevicesChanged() const;
    void StopBuffers();
    void DestroyEvents();
    void ReleaseObjects();

    SoundSystem& system_;
    settings::SettingsStore& settings_;
    mixer::MixerControl& inputMixer_;
    mixer::MixerControl& outputMixer_;
    UserMessages& messages_;
    SoundErrorSink& errorLog_;
    EndpointLibraryLoader& endpointLibrary_;
    StreamHost& host_;
    EventReceiver& receiver_;

    std::int32_t osMajorVersion_;
    std::int32_t sampleRate_;
    SampleFormat sampleFormat_ = SampleFormat::kInt16;
    bool eventsArmed_ = false;
    bool ended_ = false;
    // Set when the fatal-error window stored new devices during this pass of CreateDevices.
    bool newDevicesChosen_ = false;
    bool mayChooseAgain_ = false;
    bool devicesLost_ = false;

    std::unique_ptr<OutputDevice> ds_;
    std::unique_ptr<CaptureDevice> dsc_;
    std::unique_ptr<PlayBuffer> dsb_;
    std::unique_ptr<CaptureBuffer> dscb_;
    std::array<EventHandle, 5> eventHandles_{};
    std::array<NotifyPosition, 5> notifyPositions_{};
    BufferDesc captureDesc_;
    BufferDesc playDesc_;

    std::string inputGuid_;
    std::string outputGuid_;
    std::string inputDescription_;
    std::string outputDescription_;
    std::int32_t inputMixerIndex_ = 0;
    std::int32_t outputMixerIndex_ = 0;
};

// "Select New Sound Devices" of the fatal-error window: the stored devices become the lists'
// entry 2 (the system's first devices); on major version 6 or above "Input", "LineInput" and
// "Output" are emptied first. Failures to read the lists are ignored.
void SelectNewSoundDevices(settings::SettingsStore& settings, SoundSystem& system,
                           std::int32_t osMajorVersion);

// The first `count` characters of a text (a label's caption).
std::string LeftText(const std::string& text, std::size_t count);

}  // namespace qm::audio
