#include "audio/AudioStreams.h"

#include <algorithm>
#include <cctype>

#include "settings/SettingValues.h"

namespace qm::audio {

namespace {

// The end of a start-up whose capture device could not be opened at all: only that is known
// (the device may be missing, not in use by another copy).
constexpr const char* kNoCaptureDeviceMessage =
    "The input sound device cannot be opened, so the program cannot run.\rSelect another input device.";

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The description of the entry whose identifier is `guid` (entry 1 gives entry 2's); the
// last match wins; `current` when nothing matches or the list cannot be read.
std::string DescriptionOf(const DeviceList* list, const std::string& guid, std::string current) {
    if (list == nullptr) {
        return current;
    }
    try {
        for (std::int32_t i = 1; i <= list->GetCount(); ++i) {
            if (list->GetGuid(i) == guid) {
                current = list->GetDescription(i == 1 ? 2 : i);
            }
        }
    } catch (const SoundError&) {
    }
    return current;
}

// The index of the mixer device whose name begins `description`; the last match wins.
std::int32_t MatchMixer(mixer::MixerControl& mixer, const std::string& description, std::int32_t current) {
    try {
        const std::int32_t count = mixer.DeviceCount();
        for (std::int32_t i = 0; i < count; ++i) {
            mixer.SelectDevice(i);
            const std::string name = mixer.DeviceName();
            if (description.compare(0, name.size(), name) == 0 && name.size() <= description.size()) {
                current = i;
            }
        }
    } catch (const mixer::MixerError&) {
    }
    return current;
}

}  // namespace

std::string LeftText(const std::string& text, std::size_t count) {
    return text.substr(0, count);
}

AudioStreams::AudioStreams(const AudioStreamsParts& parts, std::int32_t osMajorVersion,
                           std::int32_t sampleRate)
    : system_(parts.system),
      settings_(parts.settings),
      inputMixer_(parts.inputMixer),
      outputMixer_(parts.outputMixer),
      messages_(parts.messages),
      errorLog_(parts.errorLog),
      endpointLibrary_(parts.endpointLibrary),
      host_(parts.host),
      receiver_(parts.receiver),
      osMajorVersion_(osMajorVersion),
      sampleRate_(sampleRate) {}

AudioStreams::~AudioStreams() {
    host_.UseBuffers(nullptr, nullptr, {});
    for (EventHandle& handle : eventHandles_) {
        if (handle != 0) {
            system_.DestroyEvent(handle);
            handle = 0;
        }
    }
}

void AudioStreams::Report(const std::string& message, std::int32_t number, const std::string& description) {
    if (newDevicesChosen_) {
        return;  // the devices that failed are being replaced: their other failures do not matter
    }
    errorLog_.WriteErrorLog(message, number, description,
                            SoundErrorSelection{outputGuid_, inputGuid_, osMajorVersion_});
    newDevicesChosen_ = mayChooseAgain_ && StoredDevicesChanged();
}

// Whether the stored devices are no longer the ones this pass opens: the fatal-error window's
// "Select New Sound Devices" stored the system's first devices.
bool AudioStreams::StoredDevicesChanged() const {
    return settings::ReadSetting(settings_, settings::kInput, inputGuid_) != inputGuid_ ||
           settings::ReadSetting(settings_, settings::kOutput, outputGuid_) != outputGuid_;
}

void AudioStreams::ShowSelection() {
    host_.ShowStreamCaptions({std::string(LeftText(inputDescription_, 50)),
                              std::string(LeftText(outputDescription_, 50)), std::to_string(sampleRate_),
                              "Hz, " + std::string(SampleFormatCaption(sampleFormat_))});
}

void AudioStreams::ShowStopped() {
    host_.ShowStreamCaptions({"Stopped", "Stopped", "Stopped", ""});
}

void AudioStreams::StopForDialog() {
    if (dscb_ != nullptr) {
        dscb_->Stop();
    }
    host_.DoEvents();
    if (dsb_ != nullptr) {
        dsb_->Stop();
    }
}

void AudioStreams::ResumeAfterDialog() {
    host_.ResetPlayRing();
    ShowSelection();
    if (dsb_ != nullptr) {
        dsb_->SetCurrentPosition(0);
    }
    if (dscb_ != nullptr) {
        dscb_->Start(1);
    }
}

bool AudioStreams::CreateDevices() {
    // When the user chose new devices in the fatal-error window, the same start goes on with
    // them at once, instead of reporting the other failures of the old ones and needing a new
    // start; a second failure on the new devices is reported as it comes.
    for (int pass = 1;; ++pass) {
        newDevicesChosen_ = false;
        mayChooseAgain_ = pass < kDevicePasses;
        const bool ok = CreateDevicesOnce();
        if (!newDevicesChosen_ || ended_) {
            newDevicesChosen_ = false;
            return ok;
        }
        host_.UseBuffers(nullptr, nullptr, {});
        ReleaseObjects();
    }
}

bool AudioStreams::CreateDevicesOnce() {
    // The root object is the sound system itself: it exists for the program's life.
    eventsArmed_ = false;
    devicesLost_ = false;
    DeviceLists lists;
    if (!ListDevices(lists)) {
        return false;
    }
    ReadStoredDevices(lists);
    OpenDevices();
    DescribeSelection(lists);
    if (!OpenEndpointLibrary()) {
        return false;
    }
    SetPriority();
    CreateCaptureBuffer();
    return CreatePlayBuffer();
}

bool AudioStreams::ListDevices(DeviceLists& lists) {
    std::int32_t number = DSERR_NODRIVER;
    std::string description = "The output device list holds no device";
    try {
        lists.outputs = system_.GetDSEnum();
    } catch (const SoundError& e) {
        number = e.number();
        description = e.what();
    }
    if (lists.outputs == nullptr || lists.outputs->GetCount() < 2) {
        Report(kNoOutputMessage, number, description);
        ended_ = true;
        host_.UnloadMainWindow();
        return false;
    }
    try {
        lists.inputs = system_.GetDSCaptureEnum();
    } catch (const SoundError&) {
        // Reported when the capture device or buffer cannot be made.
    }
    return true;
}

void AudioStreams::ReadStoredDevices(const DeviceLists& lists) {
    // Without an entry 2 the identifier keeps its value.
    try {
        if (lists.inputs != nullptr && lists.inputs->GetCount() >= 2) {
            inputGuid_ = settings::ReadSetting(settings_, settings::kInput, lists.inputs->GetGuid(2));
        }
        outputGuid_ = settings::ReadSetting(settings_, settings::kOutput, lists.outputs->GetGuid(2));
    } catch (const SoundError&) {
    }
    sampleFormat_ = ParseSampleFormat(settings::ReadSetting(settings_, settings::kSampleFormat))
                        .value_or(SampleFormat::kInt16);
}

void AudioStreams::OpenDevices() {
    ds_.reset();
    try {
        ds_ = system_.DirectSoundCreate(outputGuid_);
    } catch (const SoundError& e) {
        Report(kNoOutputMessage, e.number(), e.what());
    }
    dsc_.reset();
    try {
        dsc_ = system_.DirectSoundCaptureCreate(inputGuid_);
    } catch (const SoundError& e) {
        Report(kNoInputMessage, e.number(), e.what());
    }
}

void AudioStreams::DescribeSelection(const DeviceLists& lists) {
    outputDescription_ = DescriptionOf(lists.outputs.get(), outputGuid_, outputDescription_);
    inputDescription_ = DescriptionOf(lists.inputs.get(), inputGuid_, inputDescription_);
    inputMixerIndex_ = MatchMixer(inputMixer_, inputDescription_, inputMixerIndex_);
    outputMixerIndex_ = MatchMixer(outputMixer_, outputDescription_, outputMixerIndex_);
    ShowSelection();
}

bool AudioStreams::OpenEndpointLibrary() {
    if (osMajorVersion_ < 6) {
        return true;
    }
    if (!endpointLibrary_.Load()) {
        messages_.Show(MissingLibraryMessage(kNoEndpointLibraryMessage, endpointLibrary_.Folders()),
                       MessageIcon::kCritical);
        ended_ = true;
        host_.EndProcess(0);
        return false;
    }
    host_.EndpointLibraryClosing();
    endpointLibrary_.CloseSoundCard();
    // The input goes in as the microphone when it names one, else as the line input.
    if (Upper(inputDescription_).find("MIC") != std::string::npos) {
        endpointLibrary_.OpenSoundCard(outputGuid_, inputGuid_, "");
    } else {
        endpointLibrary_.OpenSoundCard(outputGuid_, "", inputGuid_);
    }
    host_.EndpointLibraryOpened();
    return true;
}

void AudioStreams::SetPriority() {
    if (ds_ != nullptr) {
        try {
            // The host stands for the window the device's priority belongs to.
            ds_->SetCooperativeLevel(reinterpret_cast<std::intptr_t>(&host_), 2);
        } catch (const SoundError&) {
        }
    }
}

void AudioStreams::CreateCaptureBuffer() {
    captureDesc_ = MakeBufferDesc(0, kCaptureBytes, sampleRate_, sampleFormat_);
    dscb_.reset();
    try {
        if (dsc_ == nullptr) {
            throw SoundError(DSERR_UNINITIALIZED, "The capture device is not open");
        }
        dscb_ = dsc_->CreateCaptureBuffer(captureDesc_);
    } catch (const SoundError& e) {
        Report(kCaptureBufferMessage, e.number(), e.what());
    }
}

bool AudioStreams::CreatePlayBuffer() {
    // Hardware mixing only with a free hardware buffer, and never for a virtual or cable device.
    playDesc_ = MakeBufferDesc(kPlayFlagsBase, 2 * captureDesc_.bufferBytes, sampleRate_, sampleFormat_);
    dsb_.reset();
    try {
        if (ds_ == nullptr) {
            throw SoundError(DSERR_UNINITIALIZED, "The output device is not open");
        }
        const OutputCaps caps = ds_->GetCaps();
        const bool virtualDevice = outputDescription_.find("Virtual") != std::string::npos ||
                                   outputDescription_.find("Cable") != std::string::npos;
        playDesc_.flags |=
            (!virtualDevice && caps.freeHwMixingAllBuffers >= 1) ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE;
        dsb_ = ds_->CreateSoundBuffer(playDesc_);
    } catch (const SoundError& e) {
        // Only a missing play buffer makes the result false.
        host_.UseBuffers(dscb_.get(), nullptr, {});
        Report(kPlayBufferMessage, e.number(), e.what());
        return false;
    }
    host_.UseBuffers(dscb_.get(), dsb_.get(), {});
    return true;
}

void AudioStreams::SetEvents() {
    eventHandles_[0] = system_.CreateEvent(receiver_);
    if (eventHandles_[0] == 0) {
        ended_ = true;
        host_.EndProcess(0);
        return;
    }
    for (int i = 1; i <= 3; ++i) {
        eventHandles_[i] = system_.CreateEvent(receiver_);
    }
    // Offsets from the capture size, each with the event of its index.
    const std::int32_t size = captureDesc_.bufferBytes;
    const std::int32_t offsets[4] = {size / 4 - 1, size / 2 - 1, (size / 4) * 3 - 1, size - 1};
    for (int i = 0; i < 4; ++i) {
        notifyPositions_[i] = NotifyPosition{offsets[i], eventHandles_[i]};
    }
    // Without a capture buffer the program cannot run.
    if (dscb_ == nullptr) {
        messages_.Show(dsc_ == nullptr ? kNoCaptureDeviceMessage : kMissingCaptureMessage,
                       MessageIcon::kCritical);
        ended_ = true;
        host_.EndProcess(0);
        return;
    }
    dscb_->SetNotificationPositions(4, notifyPositions_.data());
    host_.UseBuffers(dscb_.get(), dsb_.get(),
                     {eventHandles_[0], eventHandles_[1], eventHandles_[2], eventHandles_[3]});
    eventsArmed_ = true;
}

void AudioStreams::StopBuffers() {
    if (dscb_ != nullptr) {
        dscb_->Stop();
    }
    if (dsb_ != nullptr) {
        dsb_->Stop();
    }
}

void AudioStreams::DestroyEvents() {
    // Queued notifications may still run between the destructions.
    for (int slot = 4; slot >= 0; --slot) {
        host_.DoEvents();
        if (eventHandles_[slot] != 0) {
            system_.DestroyEvent(eventHandles_[slot]);
        }
    }
    eventHandles_ = {};
}

void AudioStreams::ReleaseObjects() {
    host_.UseBuffers(nullptr, nullptr, {});
    dsb_.reset();
    dscb_.reset();
    ds_.reset();
}

bool AudioStreams::ReStart() {
    host_.SetWaitCursor(true);
    StopBuffers();
    DestroyEvents();
    ReleaseObjects();
    host_.SetupFilter(20, sampleRate_ / 2 - 100);
    const bool ok = CreateDevices();
    if (ended_) {
        return false;
    }
    if (!ok) {
        host_.SetWaitCursor(false);
        return false;
    }
    SetEvents();
    if (ended_) {
        return false;
    }
    host_.ResetPlayRing();
    host_.SetWaitCursor(false);
    host_.SetFrequencySlidersMaximum(sampleRate_ / 2);
    if (dsb_ != nullptr) {
        dsb_->SetCurrentPosition(0);
    }
    if (dscb_ != nullptr) {
        dscb_->Start(1);
    }
    return true;
}

void AudioStreams::ReportDeviceLost(std::int32_t number, const std::string& description) {
    devicesLost_ = true;
    Report(kDeviceLostMessage, number, description);
    if (!ended_) {
        ShowStopped();
        host_.SoundStopped();
    }
}

void AudioStreams::WatchForDeviceLoss(NotificationHub& hub) {
    hub.SetFailureListener([this](std::int32_t number, const std::string& description) {
        ReportDeviceLost(number, description);
    });
}

void AudioStreams::Release() {
    StopBuffers();
    DestroyEvents();
    ReleaseObjects();
    dsc_.reset();
}

void SelectNewSoundDevices(settings::SettingsStore& settings, SoundSystem& system,
                           std::int32_t osMajorVersion) {
    if (osMajorVersion >= 6) {
        settings::WriteSetting(settings, settings::kInput, "");
        settings::WriteSetting(settings, settings::kLineInput, "");
        settings::WriteSetting(settings, settings::kOutput, "");
    }
    try {
        settings::WriteSetting(settings, settings::kInput, system.GetDSCaptureEnum()->GetGuid(2));
        settings::WriteSetting(settings, settings::kOutput, system.GetDSEnum()->GetGuid(2));
    } catch (const SoundError&) {
    }
}

}  // namespace qm::audio
