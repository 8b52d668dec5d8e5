#pragma once
// A mixer device kept in memory: the built-in loopback card's mixer and the tests' devices.
// Its values start at the layout's defaults (levels at 75 %, switches off) and stay for as
// long as the device lives; both mixer controls of the program share one device of the card.
// A listener hears every write, so that the card can act on its levels. Window thread only.

#include <functional>
#include <map>
#include <tuple>

#include "mixer/MixerDevice.h"

namespace qm::mixer {

class MemoryMixerDevice : public MixerDevice {
  public:
    using Listener = std::function<void(const MixerIndexes& at, const std::vector<std::int32_t>& values)>;
    MemoryMixerDevice(std::string name, MixerLayout layout);

    // The layout of a common codec: playback Wave, Line, Mic and Master with volume and mute
    // (Master with bass and treble), recording Mic (volume, select, boost switch), Line
    // (volume, select) and Capture (volume, mute), each destination's own line last.
    static MixerLayout CodecLayout();

    std::string Name() override { return name_; }
    const MixerLayout& Layout() override { return layout_; }
    std::vector<std::int32_t> Read(const MixerIndexes& at) override;
    void Write(const MixerIndexes& at, const std::vector<std::int32_t>& values) override;

    void SetListener(Listener listener) { listener_ = std::move(listener); }
    // The indexes of a control by names; -1 fields when there is none.
    MixerIndexes Find(const std::string& destination, const std::string& line,
                      const std::string& control) const;

  private:
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    std::string name_;
    MixerLayout layout_;
    std::map<Key, std::vector<std::int32_t>> values_;
    Listener listener_;
};

}  // namespace qm::mixer
