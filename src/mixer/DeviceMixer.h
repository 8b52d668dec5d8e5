#pragma once
// The mixer control over a list of mixer devices: selection, search by kind, values held
// until Apply, the record source and the snapshots. The device list is read again at every
// DeviceCount (the cards present now) and at the first selection.

#include <functional>
#include <memory>
#include <vector>

#include "mixer/MixerDevice.h"

namespace qm::mixer {

class DeviceMixer : public MixerControl {
  public:
    using DeviceList = std::function<std::vector<std::shared_ptr<MixerDevice>>()>;
    explicit DeviceMixer(DeviceList list);

    std::int32_t DeviceCount() override;
    void SelectDevice(std::int32_t index) override;
    std::string DeviceName() override;
    std::int32_t DestinationCount() override;
    void SelectDestination(std::int32_t index) override;
    MixerIndexes Selected() override;
    std::int32_t LineCount() override;
    void SelectLine(std::int32_t index) override;
    std::int32_t ControlCount() override;
    void SelectControl(std::int32_t index) override;
    void SelectByIndexes(const MixerIndexes& indexes) override;
    std::string ControlName() override;
    bool ControlIsSwitch() override;
    MixerIndexes SearchByKind(MixerKind kind) override;
    std::int32_t GetValue(std::int32_t channel) override;
    void SetValue(std::int32_t value, std::int32_t channel) override;
    void Apply() override;
    void SetRecordSource(std::int32_t line) override;
    std::string TakeSnapshot() override;
    void ApplySnapshot(const std::string& snapshot) override;

  private:
    MixerDevice& Device();
    const MixerDestinationInfo& Destination();
    const MixerLineInfo& Line();
    const MixerControlInfo& Control();
    void Select(MixerIndexes indexes);

    DeviceList list_;
    std::vector<std::shared_ptr<MixerDevice>> devices_;
    bool listed_ = false;
    std::shared_ptr<MixerDevice> device_;
    MixerIndexes selected_;
    std::vector<std::int32_t> pending_;  // values set and not yet applied; empty when none
};

}  // namespace qm::mixer
