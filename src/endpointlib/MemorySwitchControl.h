#pragma once
// An on/off control kept in memory: the built-in loopback card's mutes and switches.

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

class MemorySwitchControl : public SwitchControl {
  public:
    explicit MemorySwitchControl(bool initial) : on_(initial) {}
    Result GetState(bool& on) override {
        on = on_;
        return kOk;
    }
    Result SetState(bool on) override {
        on_ = on;
        return kOk;
    }

  private:
    bool on_;
};

}  // namespace tarvi
