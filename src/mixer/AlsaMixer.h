#pragma once
// The mixer control over the ALSA mixer: a device is a sound card of the ALSA card list
// (index 0 = the first card found). This adapter offers the device operations (count,
// select, name); the level, line, control and snapshot operations are not available yet and
// throw MixerError saying so. Window thread only.

#include <memory>
#include <string>
#include <vector>

#include "mixer/MixerControl.h"

namespace qm::mixer {

class AlsaMixer : public MixerControl {
  public:
    AlsaMixer();
    ~AlsaMixer() override;

    std::int32_t DeviceCount() override;
    // Throws MixerError for an index outside 0..DeviceCount()-1 or a card that cannot be opened.
    void SelectDevice(std::int32_t index) override;
    // The selected card's name (ALSA's name of the card); MixerError when none is selected.
    std::string DeviceName() override;

    std::int32_t LineCount() override;
    void SelectLine(std::int32_t index) override;
    std::int32_t ControlCount() override;
    void SelectControl(std::int32_t index) override;
    void SelectByIndexes(const MixerIndexes& indexes) override;
    std::string ControlName() override;
    MixerIndexes SearchByKind(MixerKind kind) override;
    std::int32_t GetValue(std::int32_t channel) override;
    void SetValue(std::int32_t value, std::int32_t channel) override;
    void Apply() override;
    void SetRecordSource(std::int32_t line) override;
    std::string TakeSnapshot() override;
    void ApplySnapshot(const std::string& snapshot) override;

  private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace qm::mixer
